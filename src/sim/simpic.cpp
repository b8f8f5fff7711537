/*
 * Simulates the programming side of a microcontroller at pin level, through ICSP and Enhanced
 * ICSP. cbusChanged turns pin states into reset and clock edges; the key clocked in during reset
 * selects the mode, and later clocks build instructions for execute or command words for
 * execProcess. Both work on the device's flash, and drivenLevels gives what the chip puts on the
 * data pin. Time exists only as the t of the calls: a flash operation started by instructions gets
 * an end time and changes the flash when a later call reaches it. Mistakes of the host are
 * collected by violation.
 */
#include "sim/simpic.h"
#include "utLib/fmt.h"

namespace {

constexpr quint32 IcspKey = 0x4D434851;
// The two keys differ only in the last bit clocked in.
constexpr quint32 EicspKey = 0x4D434850;

// A pin's level bit is in the low nibble and its direction bit four places higher; a set direction
// bit means the host drives the pin.
constexpr quint8 BitMclr = 0x01, BitPgc = 0x02, BitPgd = 0x04;
constexpr quint8 DirMclr = 0x10, DirPgc = 0x20, DirPgd = 0x40;

constexpr quint16 NvmWr = 0x8000, NvmWren = 0x4000, NvmWrerr = 0x2000;

// NOPs the pipeline needs after an instruction before the next one may use its result.
constexpr int NopsAfterTableRead = 5;
constexpr int NopsAfterTableWrite = 2;

// Program memory the executive reads: user flash, executive memory, configuration.
bool readable(quint32 addr, quint32 words)
{
    // words must not be 0, since words - 1 would wrap; the callers test that first. Four words
    // from 0x100 have their last at 0x106.
    const quint32 last = addr + 2 * (words - 1);
    // The block must lie in one region as a whole; one that runs past the end of its region is
    // refused.
    auto inOne = [&](quint32 lo, quint32 hi) { return addr >= lo && last < hi; };
    return !(addr & 1) && (inOne(0, TSimFlash::UserEnd) || inOne(TSimFlash::ExecBase, TSimFlash::ExecEnd)
                           || inOne(TSimFlash::ConfigBase, TSimFlash::ConfigEnd));
}

// n words from addr in the executive's packed format: LSW0, MSB1:MSB0, LSW1 per pair; an odd
// last word gives its LSW and its MSB alone.
QVector<quint16> packedWords(const TSimFlash& flash, quint32 addr, quint32 n)
{
    QVector<quint16> out;
    // 0x123456 and 0xABCDEF become 0x3456, 0xAB12, 0xCDEF. An odd last word 0x123456 gives 0x3456
    // and 0x0012.
    for (quint32 i = 0; i < n; i += 2) {
        const quint32 a = flash.read(addr + 2 * i);
        const quint32 b = i + 1 < n ? flash.read(addr + 2 * i + 2) : 0;
        out << quint16(a & 0xFFFF) << quint16(((b >> 8) & 0xFF00) | ((a >> 16) & 0xFF));
        if (i + 1 < n)
            out << quint16(b & 0xFFFF);
    }
    return out;
}

// CRC-CCITT (polynomial 0x1021, seed 0xFFFF, most significant bit first) over the packed words,
// each low byte first, as the executive computes it.
quint16 crcOfPacked(const QVector<quint16>& words)
{
    quint16 crc = 0xFFFF;
    auto feed = [&](quint8 byte) {
        crc ^= quint16(byte << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    };
    for (quint16 w : words) {
        feed(quint8(w & 0xFF));
        feed(quint8(w >> 8));
    }
    return crc;
}


} // namespace

// The RAM is kept as 16-bit words, so a byte address is shifted right by one to index it.
TSimPic::TSimPic(const TSimPicConfig& cfg)
    : config(cfg), ram(0x8000, 0), latches(LatchCount, TSimFlash::Erased)
{
}

void TSimPic::violation(const QString& what)
{
    // The cap keeps a host that has lost step from piling up a report for every clock.
    if (faults.size() < 200)
        faults << what;
}

// ---------------------------------------------------------------------------------------------
// Pins

void TSimPic::cbusChanged(TSimDevice& dev, quint8 value, qint64 t)
{
    const quint8 before = lastBus;
    lastBus = value;
    if (!config.chipPresent)
        return;
    // An operation whose time is up is finished before the pins act, so whatever this edge starts
    // meets the result.
    settleNvm(dev, t);
    // Must run before mclrLow, pgcHigh and the mode are updated, because it judges the change
    // against the old state.
    checkHandOver(before, value, t);

    // RES level 1 on a driven line pulls MCLR low; an undriven line is pulled up.
    const bool low = (value & DirMclr) && (value & BitMclr);
    // Reset is handled before the clock: when one byte changes both pins, the clock edge belongs
    // to the new mode.
    if (low != mclrLow) {
        mclrLow = low;
        if (low)
            enterReset(dev, t);
        else
            leaveReset(dev, t);
    }

    // An undriven PGC counts as low, so letting go of a high clock is a falling edge.
    const bool pgc = (value & DirPgc) && (value & BitPgc);
    if (pgc == pgcHigh)
        return;
    pgcHigh = pgc;
    if (pgc) {
        // A PGD the host does not drive carries what the controller drives, or the pull-up.
        const bool pgd = (value & DirPgd) ? (value & BitPgd) != 0 : (drivenLevels(t) & BitPgd) != 0;
        risingEdge(dev, pgd, t);
    } else {
        fallingEdge(dev, t);
    }
}

// Who drives the programming pins when: the host keeps PGC and PGD undriven while the
// application runs, leaves PGD to the controller from a REGOUT's output until the next rising
// PGC edge, and to the executive from the end of a command until its answer is clocked out.
void TSimPic::checkHandOver(quint8 before, quint8 value, qint64 t)
{
    const bool pgdDriven = value & DirPgd;
    const bool pgcRises = (value & DirPgc) && (value & BitPgc) && !pgcHigh;
    const bool progDriven = value & (DirPgc | DirPgd);
    const bool mclrLowNow = (value & DirMclr) && (value & BitMclr);
    // Reported at the step from undriven to driven, not again for every byte while the pins stay
    // driven.
    if (mode == Mode::Running && !mclrLowNow && progDriven && !(before & (DirPgc | DirPgd)))
        violation(QStringLiteral("PGC or PGD driven while the application runs (MCLR high)"));
    // The byte that raises PGC may also take over PGD, because the controller lets go at that
    // edge.
    if (mode == Mode::Icsp && chipDrivesPgd && pgdDriven && !pgcRises && !mclrLowNow)
        violation(QStringLiteral("PGD driven while the controller drives it after a REGOUT (level %1 against %2)")
                      .arg((value & BitPgd) ? 1 : 0).arg(chipPgd ? 1 : 0));
    // The state in before lasted until t, so that is the one tested. execBusyNs already includes
    // the turn-around, which is added back to report the time since the last clock.
    if (mode == Mode::Eicsp && execAlive && execPhase == ExecPhase::Respond && (before & DirPgd) && t > execBusyNs)
        violation(QStringLiteral("PGD still driven %1 us after the executive command's last clock")
                      .arg((t - execBusyNs + TSimPicTimes::ExecTurnaround) / 1000));
}

quint8 TSimPic::drivenLevels(qint64 t) const
{
    // All pins start high, as if pulled up; PGD is the only one the chip pulls low here.
    quint8 levels = 0x0F;
    if (!config.chipPresent)
        return levels;
    if (mode == Mode::Icsp && chipDrivesPgd && !chipPgd)
        levels &= ~BitPgd;
    if (mode == Mode::Eicsp && execAlive) {
        bool level = true;
        if (execPhase == ExecPhase::Busy || execPhase == ExecPhase::Respond) {
            if (t < execBusyNs)
                level = true;                       // turn-around: nobody drives, pull-up
            else if (t < execReadyNs)
                level = true;                       // busy
            else {
                // The highest bit of a word goes first: outIndex 17 is bit 14 of the second word.
                const int word = outIndex / 16, bit = 15 - outIndex % 16;
                level = word < response.size() ? ((response[word] >> bit) & 1) : true;
            }
        }
        if (!level)
            levels &= ~BitPgd;
    }
    return levels;
}

// Ends the session and clears the key, so each reset needs a new one. RAM, latches and a running
// NVM operation stay as they are.
void TSimPic::enterReset(TSimDevice& dev, qint64 t)
{
    mode = Mode::Reset;
    dev.hold();
    mclrLowNs = t;
    key = 0;
    keyBits = 0;
    keyTooEarly = false;
    chipDrivesPgd = false;
    execAlive = false;
    commandComplete = false;
}

void TSimPic::leaveReset(TSimDevice& dev, qint64 t)
{
    if (mode != Mode::Reset)
        return;
    // Exactly 32 bits are needed: one clock more and the key is refused.
    if (keyBits == 32 && key == IcspKey && !keyTooEarly) {
        mode = Mode::Icsp;
        // Clocks before this time are reported and their bits are lost.
        readyNs = t + TSimPicTimes::EntryToData;
        phase = Phase::Control;
        bitCount = 0;
        bitsNeeded = 9;              // the first command after entry is a forced SIX of 9 bits
        shift = 0;
        atResetVector = true;
        resetVectorNops = 0;
        // Only a new entry gets the controller out of the broken state.
        broken = false;
        gotoPending = false;
        nopsOwed = 0;
        unlock = 0;
        unlockArmed = false;
        return;
    }
    if (keyBits == 32 && key == EicspKey && !keyTooEarly) {
        mode = Mode::Eicsp;
        readyNs = t + TSimPicTimes::EntryToData;
        // Tested once per entry. Without an executive the mode is still entered, but clocks are
        // ignored and PGD stays high.
        execAlive = executiveRuns(dev);
        execPhase = ExecPhase::Receive;
        packet.clear();
        packetLen = 0;
        bitCount = 0;
        shift = 0;
        return;
    }
    // A reset without any key bits is an ordinary one and is not reported. In both cases the
    // application starts.
    if (keyBits != 0)
        violation(QStringLiteral("entry key %1 (%2 bits)%3 not accepted")
                      .arg(FMT_Hex0x(key, 8)).arg(keyBits)
                      .arg(keyTooEarly ? QStringLiteral(", clocked too soon after MCLR low") : QString()));
    mode = Mode::Running;
    dev.reset(t);
}

void TSimPic::risingEdge(TSimDevice& dev, bool pgd, qint64 t)
{
    switch (mode) {
    case Mode::Running:
        return;
    case Mode::Reset:
        // One early bit spoils the whole key until the next reset.
        if (t - mclrLowNs < TSimPicTimes::MclrLowToKey)
            keyTooEarly = true;
        key = (key << 1) | (pgd ? 1 : 0);
        // Counting stops at 64, which is enough to know that the length is wrong.
        if (keyBits < 64)
            ++keyBits;
        return;
    case Mode::Icsp:
        break;
    case Mode::Eicsp:
        if (!execAlive)
            return;
        if (t < readyNs) {
            violation(QStringLiteral("Enhanced ICSP clock before the executive is ready"));
            return;
        }
        if (execPhase == ExecPhase::Receive) {
            shift = (shift << 1) | (pgd ? 1 : 0);
            if (++bitCount == 16) {
                bitCount = 0;
                execWord(quint16(shift));
                shift = 0;
            }
        } else if (t < execReadyNs + TSimPicTimes::ExecReadyToClock) {
            // Clocked while the executive is still busy: the host reads the busy level and the
            // executive does not move on, so the answer the host assembles is garbage.
            respStarted = false;
        } else {
            // fallingEdge moves on to the next bit only after a clock accepted here.
            respStarted = true;
        }
        return;
    }

    if (t < readyNs) {
        violation(QStringLiteral("ICSP clock %1 us after entry, before the controller is ready")
                      .arg((t - (readyNs - TSimPicTimes::EntryToData)) / 1000));
        return;
    }
    if (phase == Phase::RegoutOut) {
        return;   // the host samples; the chip changes PGD on the falling edge
    }
    // Counts the idle clocks between the REGOUT command and its data; fallingEdge starts the
    // output after eight.
    if (phase == Phase::RegoutIdle) {
        ++bitCount;
        return;
    }
    if (phase == Phase::Control) {
        // The chip stops driving once the next command starts.
        chipDrivesPgd = false;
    }
    // ICSP sends the lowest bit first, unlike the key and the executive's words.
    shift |= quint32(pgd ? 1 : 0) << bitCount;
    ++bitCount;
    if (bitCount < bitsNeeded)
        return;
    if (phase == Phase::Control) {
        // The nine bits after entry count as a SIX whatever their value; later commands have four
        // bits.
        const quint32 command = bitsNeeded == 9 ? 0 : (shift & 0xF);
        bitCount = 0;
        bitsNeeded = 24;
        shift = 0;
        if (command == 0) {
            phase = Phase::SixData;
        } else if (command == 1) {
            // This is only reported; the REGOUT goes ahead.
            if (nopsOwed > 0)
                violation(QStringLiteral("REGOUT %1 NOP(s) too soon after a table operation").arg(nopsOwed));
            phase = Phase::RegoutIdle;
            bitsNeeded = 8;
        } else {
            violation(QStringLiteral("unknown ICSP command %1").arg(command));
            // The next 24 bits are then taken as an instruction and executed.
            phase = Phase::SixData;
        }
        return;
    }
    // SIX: 24 instruction bits complete
    const quint32 op = shift & 0xFFFFFF;
    phase = Phase::Control;
    bitCount = 0;
    bitsNeeded = 4;
    shift = 0;
    execute(dev, op, t);
}

void TSimPic::fallingEdge(TSimDevice& dev, qint64 t)
{
    // commandComplete was set on the rising edge of the last bit. Waiting for the falling edge
    // makes the turn-around time count from the end of that clock.
    if (mode == Mode::Eicsp && commandComplete) {
        // The executive starts on a command once its last bit has been clocked.
        commandComplete = false;
        execProcess(dev, t);
        return;
    }
    if (mode == Mode::Icsp) {
        if (phase == Phase::RegoutIdle && bitCount >= 8) {
            phase = Phase::RegoutOut;
            // VISI is copied once, when the output starts. Bit 0 is on the pin from here, before
            // the first of the sixteen data clocks.
            visiOut = ram[VISI >> 1];
            outIndex = 0;
            chipDrivesPgd = true;
            chipPgd = visiOut & 1;
        } else if (phase == Phase::RegoutOut) {
            ++outIndex;
            if (outIndex >= 16) {
                phase = Phase::Control;
                bitCount = 0;
                bitsNeeded = 4;
                shift = 0;
                // keeps driving the last bit until the next rising edge
            } else {
                chipPgd = (visiOut >> outIndex) & 1;
            }
        }
        return;
    }
    // A clock during the busy time leaves respStarted false, so it uses up no bit of the answer.
    if (mode == Mode::Eicsp && execAlive && execPhase == ExecPhase::Respond && respStarted) {
        ++outIndex;
        respStarted = false;
        // Once the last bit has been clocked out, the next clock begins a new command.
        if (outIndex >= 16 * response.size()) {
            execPhase = ExecPhase::Receive;
            packet.clear();
            packetLen = 0;
            bitCount = 0;
            shift = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Instructions

void TSimPic::execute(TSimDevice& dev, quint32 op, qint64 t)
{
    // The count includes NOPs and the instructions ignored while broken.
    ++executed;
    if (broken)
        return;

    const bool isNop = op == 0;
    // The unlock lasts for one instruction; even a NOP between the 0xAA write and the BSET uses it
    // up.
    const bool armed = unlockArmed;
    unlockArmed = false;

    if (gotoPending) {
        gotoPending = false;
        // The second word of a GOTO may carry only the low seven bits. The target is not used, as
        // no code runs from it here.
        if ((op & 0xFFFF80) != 0)
            violation(QStringLiteral("GOTO second word %1 is not an address extension").arg(FMT_Hex0x(op, 6)));
        if (atResetVector) {
            atResetVector = false;
        }
        return;
    }

    if (atResetVector) {
        if (isNop) {
            ++resetVectorNops;
            return;
        }
        // Exactly three NOPs are accepted before the GOTO; a fourth breaks the session just as a
        // missing one does.
        if ((op & 0xFF0000) == 0x040000 && resetVectorNops == 3) {
            gotoPending = true;
            return;
        }
        violation(QStringLiteral("reset vector left with %1 NOP(s) and %2: the controller resets")
                      .arg(resetVectorNops).arg(FMT_Hex0x(op, 6)));
        broken = true;
        return;
    }

    if (isNop) {
        if (nopsOwed > 0)
            --nopsOwed;
        return;
    }
    if (nopsOwed > 0) {
        violation(QStringLiteral("%1 executed %2 NOP(s) too soon after a table operation").arg(FMT_Hex0x(op, 6)).arg(nopsOwed));
        // Cleared so that one missing wait is reported once; the instruction itself still runs.
        nopsOwed = 0;
    }

    if ((op & 0xF00000) == 0x200000) {                     // MOV #k16, Wd
        // For example, 0x200550 loads 0x0055 into W0.
        w(op & 0xF) = quint16((op >> 4) & 0xFFFF);
    } else if ((op & 0xF80000) == 0x880000) {              // MOV Ws, f
        // The address field counts words: 0x883B00 writes W0 to byte address 0x760.
        writeData(dev, quint16(((op >> 4) & 0x7FFF) << 1), w(op & 0xF), t);
    } else if ((op & 0xF80000) == 0x800000) {              // MOV f, Wd
        w(op & 0xF) = readData(dev, quint16(((op >> 4) & 0x7FFF) << 1), t);
    } else if ((op & 0xFF0000) == 0xA80000) {              // BSET.B f, #b
        const int bit = (op >> 13) & 7;
        const quint16 f = op & 0x1FFF;
        // WR is bit 15 of NVMCON, hence bit 7 of the byte at the odd address.
        if (f == NVMCON + 1 && bit == 7) {
            // An operation that has already run its time must not count as busy.
            settleNvm(dev, t);
            if (nvmBusy) {
                violation(QStringLiteral("WR set while an NVM operation is running"));
            } else if (!armed) {
                violation(QStringLiteral("WR set without the NVMKEY unlock immediately before it"));
                // The attempt only sets WRERR; no operation starts.
                ram[NVMCON >> 1] |= NvmWrerr;
            } else {
                startNvm(t);
            }
        } else {
            bitSet(dev, f, bit, t);
        }
    } else if ((op & 0xFFF87F) == 0xEB0000) {              // CLR Wd
        w((op >> 7) & 0xF) = 0;
    } else if ((op & 0xFE0000) == 0xBA0000) {              // TBLRDL/TBLRDH/TBLWTL/TBLWTH
        tableOp(dev, op);
    } else if ((op & 0xFF0000) == 0x040000) {              // GOTO
        gotoPending = true;
    } else {
        violation(QStringLiteral("unknown instruction %1").arg(FMT_Hex0x(op, 6)));
    }

    // The BSET must follow the 0xAA write immediately; anything else disarms the unlock.
    if (unlock == 2 && !unlockArmed)
        unlock = 0;
}

void TSimPic::tableOp(TSimDevice& dev, quint32 op)
{
    const int kind = (op >> 15) & 3;   // 0 TBLRDL, 1 TBLRDH, 2 TBLWTL, 3 TBLWTH
    const bool byteOp = (op >> 14) & 1;
    const int dMode = (op >> 11) & 7, d = (op >> 7) & 0xF;
    const int sMode = (op >> 4) & 7, s = op & 0xF;
    const int step = byteOp ? 1 : 2;
    const bool read = kind < 2;

    // Modes 5 and 3 move the pointer before and after the access, by 1 for a byte and 2 for a
    // word. The register wraps at 16 bits.
    auto pre = [&](int mode, int reg) { if (mode == 5) w(reg) = quint16(w(reg) + step); };
    auto post = [&](int mode, int reg) { if (mode == 3) w(reg) = quint16(w(reg) + step); };
    auto indirect = [](int mode) { return mode == 1 || mode == 3 || mode == 5; };

    if (read) {
        if (!indirect(sMode)) {
            violation(QStringLiteral("table read %1 without an indirect source").arg(FMT_Hex0x(op, 6)));
            return;
        }
        pre(sMode, s);
        const quint16 ea = w(s);
        // TBLPAG supplies address bits 16 to 23. Bit 0 of the register selects a byte within the
        // word, so it is masked off here.
        const quint32 word = readProgram(dev, (quint32(ram[TBLPAG >> 1] & 0xFF) << 16) | (ea & ~1u));
        quint16 value;
        // For 0x123456, a byte-wide TBLRDL gives 0x56 at the even address and 0x34 at the odd one;
        // TBLRDH gives 0x12 and 0.
        if (kind == 0)
            value = byteOp ? quint16((ea & 1) ? (word >> 8) & 0xFF : word & 0xFF) : quint16(word & 0xFFFF);
        else
            value = (ea & 1) ? 0 : quint16((word >> 16) & 0xFF);   // the phantom byte reads 0
        pre(dMode, d);
        if (dMode == 0) {
            // A byte read into a register leaves the register's upper byte alone.
            w(d) = byteOp ? quint16((w(d) & 0xFF00) | (value & 0xFF)) : value;
        } else if (byteOp) {
            writeByte(dev, w(d), quint8(value), 0);
        } else {
            writeData(dev, w(d) & ~1u, value, 0);
        }
        post(dMode, d);
        post(sMode, s);
        nopsOwed = NopsAfterTableRead;
        return;
    }

    // Table write: the source is a data operand, the destination a program address.
    pre(sMode, s);
    quint16 value;
    if (sMode == 0)
        value = byteOp ? (w(s) & 0xFF) : w(s);
    else
        value = byteOp ? readByte(w(s)) : ram[(w(s) >> 1) & 0x7FFF];
    if (!indirect(dMode)) {
        violation(QStringLiteral("table write %1 without an indirect destination").arg(FMT_Hex0x(op, 6)));
        return;
    }
    pre(dMode, d);
    const quint16 ea = w(d);
    const quint32 page = ram[TBLPAG >> 1] & 0xFF;
    // The latches are the only target of table writes. A write elsewhere is reported and dropped,
    // but the pointers still move.
    if (page != LatchPage || (ea & 0xFFFF) >= LatchCount * 2) {
        violation(QStringLiteral("table write to %1 outside the write latches")
                      .arg(FMT_Hex0x((page << 16) | ea, 6)));
    } else if (kind == 2) {
        if (byteOp)
            violation(QStringLiteral("byte-wide TBLWTL %1").arg(FMT_Hex0x(op, 6)));
        else
            writeLatch(ea, false, value);
    } else if (!(ea & 1)) {
        writeLatch(ea, true, value & 0xFF);   // the odd (phantom) byte of a latch is not stored
    }
    post(dMode, d);
    post(sMode, s);
    nopsOwed = NopsAfterTableWrite;
}

// Changes one part of a latch and keeps the other, so TBLWTL and TBLWTH can fill a word in either
// order. Address 6 is latch 3.
void TSimPic::writeLatch(quint32 ea, bool high, quint32 value)
{
    const int index = int((ea & 0xFFFF) >> 1);
    quint32& cell = latches[index];
    if (high)
        cell = (cell & 0x00FFFF) | ((value & 0xFF) << 16);
    else
        cell = (cell & 0xFF0000) | (value & 0xFFFF);
}

quint32 TSimPic::readProgram(TSimDevice& dev, quint32 addr) const
{
    // The latch page reads back the latches themselves; past the last one the result is 0.
    if ((addr >> 16) == LatchPage)
        return latches.value(int((addr & 0xFFFF) >> 1), 0);
    return dev.flash.read(addr);
}

// Reads the RAM directly, without the special handling readData gives NVMCON and NVMKEY.
quint8 TSimPic::readByte(quint16 addr) const
{
    const quint16 word = ram[(addr >> 1) & 0x7FFF];
    return quint8((addr & 1) ? word >> 8 : word);
}

void TSimPic::writeByte(TSimDevice& dev, quint16 addr, quint8 value, qint64 t)
{
    const quint16 word = ram[(addr >> 1) & 0x7FFF];
    const quint16 merged = (addr & 1) ? quint16((word & 0x00FF) | (value << 8)) : quint16((word & 0xFF00) | value);
    // Going through writeData makes byte writes to the NVM registers follow the same rules as word
    // writes.
    writeData(dev, addr & ~1u, merged, t);
}

void TSimPic::bitSet(TSimDevice& dev, quint16 byteAddr, int bit, qint64 t)
{
    writeByte(dev, byteAddr, quint8(readByte(byteAddr) | (1 << bit)), t);
}

quint16 TSimPic::readData(TSimDevice& dev, quint16 addr, qint64 t)
{
    addr &= ~1u;
    if (addr == NVMCON) {
        // This is how a polling host sees WR drop: the first read at or after the end time
        // completes the operation.
        settleNvm(dev, t);
        // With staleWr set, the first read after a start shows WR clear although the operation is
        // running; later reads show it set.
        if (wrUnseen) {
            wrUnseen = false;
            return quint16(ram[NVMCON >> 1] & ~NvmWr);
        }
    }
    if (addr == NVMKEY)
        return 0;
    return ram[(addr >> 1) & 0x7FFF];
}

void TSimPic::writeData(TSimDevice& dev, quint16 addr, quint16 value, qint64 t)
{
    addr &= ~1u;
    if (addr == NVMKEY) {
        // 0x55 followed by 0xAA is the one sequence that arms the unlock; any other value starts
        // it over. The key is not stored, and readData returns 0 for it.
        if (value == 0x55) {
            unlock = 1;
        } else if (value == 0xAA && unlock == 1) {
            unlock = 2;
            unlockArmed = true;
        } else {
            unlock = 0;
        }
        return;
    }
    if (addr == NVMCON) {
        settleNvm(dev, t);
        if (nvmBusy) {
            violation(QStringLiteral("NVMCON written while an NVM operation is running"));
            return;
        }
        // WR can only be set by the unlocked BSET; software may clear WRERR.
        value = quint16((value & ~NvmWr) | (ram[NVMCON >> 1] & NvmWr));
    }
    ram[(addr >> 1) & 0x7FFF] = value;
}

void TSimPic::startNvm(qint64 t)
{
    // An unlock is good for one start, even one refused below.
    unlock = 0;
    quint16& nvmcon = ram[NVMCON >> 1];
    nvmOp = nvmcon & 0x000F;
    // Operation and address are copied at the start, so later register writes do not redirect a
    // running operation.
    nvmAddr = (quint32(ram[NVMADRU >> 1] & 0xFF) << 16) | ram[NVMADR >> 1];
    // Stays -1 when WREN is clear or the operation code is unknown, and then nothing starts.
    qint64 duration = -1;
    if (nvmcon & NvmWren) {
        switch (nvmOp) {
        case 0xE: duration = TSimPicTimes::BulkErase; break;
        case 0x3: duration = TSimPicTimes::PageErase; break;
        case 0x2: duration = TSimPicTimes::RowProgram; break;
        case 0x1: duration = TSimPicTimes::WordProgram; break;
        case 0x0: duration = TSimPicTimes::ConfigWrite; break;
        default: break;
        }
    }
    if (duration < 0) {
        violation(QStringLiteral("WR with NVMCON %1").arg(FMT_Hex0x(nvmcon, 4)));
        nvmcon |= NvmWrerr;
        return;
    }
    nvmcon = quint16((nvmcon | NvmWr) & ~NvmWrerr);
    nvmBusy = true;
    wrUnseen = config.staleWr;
    nvmStartNs = t;
    // A stuck operation gets an end time that is never reached, so WR stays set.
    nvmDoneNs = config.wrStuck ? std::numeric_limits<qint64>::max() : t + duration;
}

// Called from pin changes and register accesses in place of a timer. The first call at or after
// the end time carries out the whole operation at once.
void TSimPic::settleNvm(TSimDevice& dev, qint64 t)
{
    if (!nvmBusy || t < nvmDoneNs)
        return;
    nvmBusy = false;
    // The work is given its own start and length, however late this call comes.
    dev.work(nvmStartNs, nvmDoneNs - nvmStartNs);
    TSimFlash& flash = dev.flash;
    bool ok = true;
    switch (nvmOp) {
    case 0xE:
        flash.bulkErase();
        break;
    case 0x3:
        ok = flash.erasePage(nvmAddr);
        break;
    case 0x2: {
        // An address anywhere in the row programs the whole row. The mask needs RowAddrUnits to be
        // a power of two.
        const quint32 row = nvmAddr & ~(TSimFlash::RowAddrUnits - 1);
        ok = (flash.isUser(row) || flash.isExec(row)) && flash.programRow(row, latches);
        // Unless keepLatches is set, a latch not loaded again for the next row programs as erased.
        if (!config.keepLatches)
            latches.fill(TSimFlash::Erased);
        break;
    }
    case 0x1:
        // Programs a pair at a multiple of four: 0x1006 means 0x1004 and 0x1006. If the first word
        // fails, the second is not tried.
        ok = flash.burn(nvmAddr & ~3u, latches[0]) && flash.burn((nvmAddr & ~3u) + 2, latches[1]);
        break;
    case 0x0:
        // Only the low byte comes from the latch; the upper 16 bits are given as ones.
        ok = flash.isConfig(nvmAddr) && flash.burn(nvmAddr, 0xFFFF00 | (latches[0] & 0xFF));
        break;
    default:
        ok = false;
        break;
    }
    quint16& nvmcon = ram[NVMCON >> 1];
    // WR drops whether the operation worked or not; WRERR tells the two apart.
    nvmcon &= ~NvmWr;
    if (!ok) {
        nvmcon |= NvmWrerr;
        violation(QStringLiteral("NVM operation %1 at %2 failed").arg(nvmOp).arg(FMT_Hex0x(nvmAddr, 6)));
    }
}

// ---------------------------------------------------------------------------------------------
// Programming executive

bool TSimPic::executiveRuns(const TSimDevice& dev) const
{
    // The flash content decides, so erasing or downloading the executive changes the outcome at
    // the next entry.
    return (dev.flash.read(ExecIdAddr) & 0xFFFF) == ExecAppId;
}

void TSimPic::execWord(quint16 word)
{
    if (packet.isEmpty()) {
        // The low 12 bits give the length in words, this word included: 0x4004 is a PROGC of four
        // words. A length of 0 is taken as 1 so that the command can end.
        packetLen = word & 0x0FFF;
        if (packetLen < 1)
            packetLen = 1;
    }
    packet << word;
    if (packet.size() >= packetLen)
        commandComplete = true;
}

// Carries out the command at once, flash changes included, and only holds back the answer until
// the time it would take has passed.
void TSimPic::execProcess(TSimDevice& dev, qint64 t)
{
    ++execCommands;
    const int opcode = packet[0] >> 12;
    const int len = packet.size();
    TSimFlash& flash = dev.flash;
    // Opcode 5 starts as 0x3500, and a break before a command sets its own header sends that.
    // Accepted commands answer with a leading 1, failed ones with a leading 2.
    quint16 header = quint16(0x3000 | (opcode << 8));   // NACK unless a command takes it
    qint64 duration = TSimPicTimes::ExecQver;
    QVector<quint16> data;

    switch (opcode) {
    case 0x5: {                                          // PROGP
        // Header, two address words and one row, packed as three words for every two instructions.
        if (len != 3 + LatchCount * 3 / 2 || (packet[1] & 0xFF00))
            break;
        const quint32 addr = (quint32(packet[1] & 0xFF) << 16) | packet[2];
        duration = TSimPicTimes::ExecProgp;
        if ((addr & (TSimFlash::RowAddrUnits - 1)) || !flash.isUser(addr)) {
            header = quint16(0x2502);
            break;
        }
        // The forced failure comes before the flash is touched.
        if (qint64(addr) == config.progpFailAddr) {
            header = quint16(0x2501);
            break;
        }
        QVector<quint32> words;
        for (int i = 3; i + 2 < len; i += 3) {
            const quint16 lsw0 = packet[i], msbs = packet[i + 1], lsw1 = packet[i + 2];
            // Undoes packedWords: 0x3456, 0xAB12, 0xCDEF give back 0x123456 and 0xABCDEF.
            words << (quint32(msbs & 0xFF) << 16 | lsw0) << (quint32(msbs >> 8) << 16 | lsw1);
        }
        flash.programRow(addr, words);
        bool same = true;
        // The answer rests on reading the row back, not on the result of programRow.
        for (int i = 0; i < words.size(); ++i)
            same = same && flash.read(addr + quint32(i) * 2) == (words[i] & 0xFFFFFF);
        header = same ? 0x1500 : 0x2501;
        break;
    }
    case 0x4: {                                          // PROGC
        if (len != 4 || (packet[1] & 0xFF00))
            break;
        const quint32 addr = (quint32(packet[1] & 0xFF) << 16) | packet[2];
        duration = TSimPicTimes::ExecProgc;
        if (!flash.isConfig(addr) || (addr & 1)) {
            header = quint16(0x2402);
            break;
        }
        const quint8 value = packet[3] & 0xFF;
        flash.burn(addr, 0xFFFF00 | value);
        header = (flash.read(addr) & 0xFF) == value ? 0x1400 : 0x2401;
        break;
    }
    case 0x7:                                            // ERASEB
        if (len != 1)
            break;
        duration = TSimPicTimes::ExecEraseb;
        flash.bulkErase();
        header = 0x1700;
        break;
    case 0x2: {                                          // READP: N words, packed
        if (len != 4 || (packet[2] & 0xFF00))
            break;
        const quint32 n = packet[1], addr = (quint32(packet[2] & 0xFF) << 16) | packet[3];
        // The limit keeps the packed data to 3 * LatchCount words.
        if (n == 0 || n > 2 * LatchCount || !readable(addr, n)) {
            header = quint16(0x2202);
            break;
        }
        duration = TSimPicTimes::ExecRead;
        data = packedWords(flash, addr, n);
        header = 0x1200;
        break;
    }
    case 0xC: {                                          // CRCP over N words
        if (len != 5 || (packet[1] & 0xFF00))
            break;
        const quint32 addr = (quint32(packet[1] & 0xFF) << 16) | packet[2];
        const quint32 n = (quint32(packet[3]) << 16) | packet[4];
        if (n == 0 || n > 0x8000 || !readable(addr, n)) {
            header = quint16(0x2C02);
            break;
        }
        duration = TSimPicTimes::ExecRead;
        data = {crcOfPacked(packedWords(flash, addr, n))};
        header = 0x1C00;
        break;
    }
    case 0xB:                                            // QVER
        if (len != 1)
            break;
        header = quint16(0x1B00 | (flash.read(ExecVersionAddr) & 0xFF));
        break;
    default:
        break;
    }
    // Half the maximum leaves room to add t below without overflow. QVER is excepted, so the
    // executive still gives its version while the other commands hang.
    if (config.wrStuck && opcode != 0xB)
        duration = std::numeric_limits<qint64>::max() / 2;
    else
        dev.work(t, duration);

    // The length counts the header and itself: CRCP answers 0x1C00, 3 and the CRC.
    response = {header, quint16(2 + data.size())};
    response += data;
    packet.clear();
    packetLen = 0;
    execPhase = ExecPhase::Respond;
    execBusyNs = t + TSimPicTimes::ExecTurnaround;
    // Ready comes at least one nanosecond after the turn-around ends, so there is always a busy
    // phase between them.
    execReadyNs = t + std::max(duration, TSimPicTimes::ExecTurnaround + 1);
    outIndex = 0;
    respStarted = false;
}

// ---------------------------------------------------------------------------------------------

void SIMPIC_SetExecutive(TSimFlash& flash, TSimPicConfig::Executive executive)
{
    // Both pages are erased first, whatever the choice, so the words below go onto erased flash.
    flash.erasePage(TSimFlash::ExecBase);
    flash.erasePage(TSimFlash::ExecBase + TSimFlash::PageAddrUnits);
    if (executive == TSimPicConfig::ExecBlank)
        return;
    // A few code words at the start stand for the executive's program.
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecBase + 0x40; a += 2)
        flash.program(a, 0x000000 | (a & 0xFFFF));
    // executiveRuns looks for this application ID, so the executive answers only with this choice.
    if (executive == TSimPicConfig::ExecPresent) {
        flash.program(TSimPic::ExecIdAddr, TSimPic::ExecAppId);
        flash.program(TSimPic::ExecVersionAddr, 0x0031);
    } else {
        // An interrupted executive download: code in place, no application ID.
        flash.program(TSimFlash::ExecBase + 0x200, 0x123456);
    }
}

TSimPic& SIMPIC_Install(TSimDevice& dev, const TSimPicConfig& config)
{
    dev.flash.deviceId = config.deviceId;
    dev.flash.revision = config.revision;
    // A negative address becomes 0xFFFFFFFF, which lies outside the 24-bit program space and so
    // matches no cell.
    dev.flash.weakAddr = config.weakAddr < 0 ? 0xFFFFFFFFu : quint32(config.weakAddr);
    dev.flash.weakMask = config.weakMask;
    auto port = std::make_unique<TSimPic>(config);
    // Taken before the move. The device then owns the object, and the reference holds only as long
    // as the device keeps this port.
    TSimPic& ref = *port;
    dev.setProgrammingPort(std::move(port));
    return ref;
}
