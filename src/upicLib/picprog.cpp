// Standard ICSP erase, row programming and configuration writes: every step is an instruction
// executed through SIX, completion is polled by reading NVMCON through REGOUT.
#include "upicLib/picpriv.h"

#include "utLib/clock.h"

#include <array>

using namespace picpriv;

namespace {

constexpr quint16 NvmWr = 0x8000, NvmWrerr = 0x2000;
constexpr quint16 NVMCON_E = 0x0728, NVMADR_E = 0x072A, NVMADRU_E = 0x072C, TBLPAG_E = 0x0054;

quint16 word16(const QByteArray& bytes, int index)
{
    const int i = index * 2;
    const quint8 lo = i < bytes.size() ? quint8(bytes[i]) : 0xFF;
    const quint8 hi = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0xFF;
    return quint16(lo | (hi << 8));
}

void sixAll(std::initializer_list<quint32> ops)
{
    for (quint32 op : ops)
        picSix(op);
}

// Pause between two completion polls. Over a USB bridge one poll already takes hundreds of pin
// calls; the pause keeps a poll loop from spinning where pin calls cost no time at all.
constexpr qint64 PollPauseMicros = 1000;

bool inConfigRange(quint32 address)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    return address >= chip.confAddr && address < chip.confAddr + 2 * chip.confRegs;
}

// Polls NVMCON until the controller clears WR, then checks WRERR. The first value read may still
// show the state from before WR was set, so it never ends the wait: a reader that has already
// made that read (staleReadDone) lets the first value it returns count. Timeout and write-error
// codes tell the two families' sequences apart in the log.
bool waitNvmDone(quint16 (*readNvmcon)(), bool staleReadDone, qint64 limitMs, int timeoutCode, int wrerrCode,
                 bool checkWrerr, const QString& label)
{
    const quint32 start = TIM_Ticks();
    bool first = !staleReadDone;
    quint16 nvmcon = 0;
    for (;;) {
        nvmcon = readNvmcon();
        // A read over a lost link shows WR clear; it must not pass for a finished write.
        if (!picBusOk())
            return false;
        if (first) {
            first = false;
            continue;
        }
        if (!(nvmcon & NvmWr))
            break;
        const quint32 elapsed = TIM_Ticks() - start;
        if (elapsed >= quint32(limitMs)) {
            picSetError(timeoutCode, QStringLiteral("TIMEOUT %1ms 0x%2 [%3]").arg(elapsed).arg(hex(nvmcon, 4), label));
            return false;
        }
        waitMicros(PollPauseMicros);
    }
    if (checkWrerr && (nvmcon & NvmWrerr)) {
        picSetError(wrerrCode, QStringLiteral("ICSP WRITE 0x") + hex(nvmcon, 4));
        return false;
    }
    return picBusFlush() && picOk();
}

quint16 readNvmconE()
{
    picNop(1);
    const quint16 nvmcon = picReadNvmcon();
    picExitResetVector();
    return nvmcon;
}

quint16 readNvmconH()
{
    sixAll({0x803B00, 0x883C20, 0x000000});
    const quint16 nvmcon = picRegout();
    sixAll({0x040200, 0x000000});
    return nvmcon;
}

} // namespace

bool picNvmRunE(qint64 waitMicros, qint64 limitMs, const QString& label)
{
    TPinStep step;
    picWriteSfr(1, 0x072E, 0x55);
    picWriteSfr(1, 0x072E, 0xAA);
    picSix(0xA8E729);
    picNop(5);
    picpriv::waitMicros(waitMicros);
    // The read that may be stale goes into W0 and no further: clocking it out would cost a whole
    // REGOUT and a reset-vector exit for a value that is thrown away.
    picSix(0x803940);   // MOV NVMCON, W0
    return waitNvmDone(readNvmconE, true, limitMs, 401, 406, true, label);
}

bool picNvmRunH(qint64 waitMicros, qint64 limitMs, bool checkWrerr, const QString& label)
{
    TPinStep step;
    sixAll({0xA8E761, 0x000000, 0x000000, 0x000000, 0x000000});
    picpriv::waitMicros(waitMicros);
    return waitNvmDone(readNvmconH, false, limitMs, 301, 306, checkWrerr, label);
}

bool picBulkErase()
{
    TPinStep step;
    const quint32 start = TIM_Ticks();
    switch (picCfg().family) {
    case PIC_FAMILY_E: {
        picExitResetVector();
        picWriteSfr(10, NVMCON_E, 0x400E);
        picNop(2);
        picWriteSfr(3, NVMADRU_E, 0);
        picWriteSfr(2, NVMADR_E, 0);
        picNop(2);
        const bool ok = picNvmRunE(1000, 2500, QStringLiteral("ERASECHIP 000000"));
        const quint32 elapsed = TIM_Ticks() - start;
        if (!ok)
            picSetError(401, QStringLiteral("TIMEOUT %1ms [ERASECHIP]").arg(elapsed));
        else if (devMode() || traced(PIC_LOG_STEPS))
            log(QStringLiteral("ERASECHIP %1ms").arg(elapsed));
        break;
    }
    case PIC_FAMILY_H:
        sixAll({0x040200, 0x040200, 0x000000, 0x2404FA, 0x883B0A, 0x200000, 0x880190, 0x200001,
                0x000000, 0xBB0881, 0x000000, 0x000000, 0x200550, 0x883B30, 0x200AA1, 0x883B31});
        picNvmRunH(500000, 1000, true, QStringLiteral("BULK_ERASE "));
        break;
    default:
        return false;
    }
    picBusFlush();
    if (!picOk()) {
        picSetError(202, QStringLiteral("BULKERASE FAILED 0x000000"));
        return false;
    }
    log(QStringLiteral("BULKERASE:") + durationMs(TIM_Ticks() - start) + QStringLiteral(" 0x000000"));
    return true;
}

void picLoadLatches(const QByteArray& data)
{
    TPinStep step;
    picWriteSfr(12, TBLPAG_E, 0xFA);
    picSix(0x200007);
    const int groups = qMin(32, int((data.size() + 11) / 12));
    // W0..W5 keep what they were loaded with: a word a register already holds (the erased tail
    // of a row above all) is not sent again.
    std::array<qint32, 6> held;
    held.fill(-1);
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < 6; ++i) {
            const quint16 w = word16(data, g * 6 + i);
            if (held[size_t(i)] != w)
                picMovLit(i, w);
            held[size_t(i)] = w;
        }
        picSix(0xEB0300);
        for (int half = 0; half < 2; ++half) {
            picNop(half == 0 ? 1 : 2);
            picSix(0xBB0BB6);
            picNop(2);
            picSix(0xBBDBB6);
            picNop(2);
            picSix(0xBBEBB6);
            picNop(2);
            picSix(0xBB1BB6);
        }
        picNop(2);
    }
}

namespace {

// Refuses (error 407) an operation that exists for the PIC24E family only.
bool familyE(const char* operation, quint32 address)
{
    if (picCfg().family == PIC_FAMILY_E)
        return true;
    picSetError(407, QStringLiteral("ICSP %1 NOT SUPPORTED FOR FAMILY %2 0x%3")
                         .arg(QLatin1String(operation)).arg(picCfg().family).arg(hex(address, 6)));
    return false;
}

// One NVM operation of the PIC24E family at address, started and waited for, inside the
// caller's programming step.
bool nvmOperationE(quint16 nvmcon, const char* label, quint32 address)
{
    picSetNvmAddr(3, 2, address);
    picWriteSfr(10, NVMCON_E, nvmcon);
    picNop(2);
    const bool ok = picNvmRunE(1000, 100, QLatin1String(label) + QLatin1Char(' ') + hex(address, 6));
    picExitResetVector();
    return picBusFlush() && ok && picOk();
}

} // namespace

bool picWriteRow(quint32 address, const QByteArray& data)
{
    // Row programming through single instructions exists for the PIC24E family only; a PIC24H
    // row needs other registers and its own sequence, so it is refused rather than sent wrongly.
    if (!familyE("ROW WRITE", address))
        return false;
    // The write latches are programmed as a whole row, and what a latch holds when it was not
    // loaded is not defined (it may still hold the previous row): a short row is filled up with
    // erased instructions so the rest of the row stays blank.
    constexpr int rowBytes = 128 * 3;   // a family-1 row: 128 latches
    QByteArray row = data.left(rowBytes);
    if (row.size() < rowBytes)
        row.append(QByteArray(rowBytes - row.size(), char(0xFF)));
    TPinStep step;
    picExitResetVector();
    picLoadLatches(row);
    return nvmOperationE(0x4002, "WRITE_PAGE", address);
}

bool picWriteWords(quint32 address, const QByteArray& pair)
{
    if (!familyE("WORD WRITE", address))
        return false;
    TPinStep step;
    picExitResetVector();
    picLoadLatches(pair.left(6));
    return nvmOperationE(0x4001, "WRITE_WORDS", address & ~3u);
}

bool picWriteSparseRow(quint32 address, const QByteArray& data)
{
    // A double word costs a latch group and its own NVM operation, about a twentieth of a row.
    constexpr int MaxPairs = 4;
    QList<int> pairs;
    for (int g = 0; g < data.size() && pairs.size() <= MaxPairs; g += 6)
        if (data.mid(g, 6) != QByteArray(int(data.mid(g, 6).size()), char(0xFF)))
            pairs.append(g);
    if (pairs.size() > MaxPairs)
        return picWriteRow(address, data);
    bool ok = true;
    for (int g : pairs)
        ok = picWriteWords(address + quint32(g / 3) * 2, data.mid(g, 6)) && ok;
    return ok;
}

bool picErasePage(quint32 address)
{
    if (!familyE("PAGE ERASE", address))
        return false;
    TPinStep step;
    picExitResetVector();
    return nvmOperationE(0x4003, "ERASE_PAGE", address);
}

bool picWriteConfig(quint32 address, const QByteArray& bytes)
{
    const qint32 family = picCfg().family;
    if (family != PIC_FAMILY_E && family != PIC_FAMILY_H)
        return false;
    TPinStep step;
    int done = 0;
    const bool start = !bytes.isEmpty() && !(address & 1) && inConfigRange(address);
    if (start && family == PIC_FAMILY_E) {
        picExitResetVector();
        picMovLit(7, 0);
        picWriteSfr(12, TBLPAG_E, 0xFA);
        while (picOk() && done < bytes.size() && inConfigRange(address)) {
            const quint8 b = quint8(bytes[done]);
            log(QStringLiteral("WRITEC(0x%1:0x%2)").arg(hex(address, 6), hex(b, 2)));
            picMovLit(0, b);
            picSix(0xBB0B80);
            picNop(2);
            picSetNvmAddr(3, 2, address);
            picWriteSfr(10, NVMCON_E, 0x4000);
            picNop(2);
            sixAll({0x200551, 0x883971, 0x200AA1, 0x883971, 0xA8E729, 0x000000, 0x000000, 0x000000});
            picBusFlush();   // the time limit counts from the start command on the pins
            const quint32 t0 = TIM_Ticks();
            waitMicros(100);
            for (;;) {
                if (TIM_Ticks() - t0 >= 100) {
                    picSetError(301, QStringLiteral("CONFIG WRITE FAILED 0x%1:0x%2").arg(hex(address, 6), hex(b, 2)));
                    break;
                }
                sixAll({0x000000, 0x803940, 0x000000, 0x887C40, 0x000000});
                const quint16 nvmcon = picRegout();
                sixAll({0x000000, 0x000000, 0x000000, 0x040200, 0x000000, 0x000000, 0x000000});
                if (!picBusOk() || !(nvmcon & NvmWr))
                    break;
                waitMicros(PollPauseMicros);
            }
            ++done;
            address += 2;
        }
    } else if (start) {
        trace(PIC_LOG_STEPS, QStringLiteral("ADR=0x%1 - %2").arg(hex(address, 6), bytesHex(bytes)));
        sixAll({0x040200, 0x040200, 0x000000});
        picMovLit(7, quint16(address & 0xFFFF));
        sixAll({0x24000A, 0x883B0A});
        picMovLit(0, quint16((address >> 16) & 0xFF));
        picSix(0x880190);
        while (picOk() && done < bytes.size() && inConfigRange(address)) {
            const quint8 b = quint8(bytes[done]);
            trace(PIC_LOG_STEPS, QStringLiteral("WRITEC(0x%1:0x%2)").arg(hex(address, 6), hex(b, 2)));
            picMovLit(0, b);
            sixAll({0xBB1B80, 0x000000, 0x000000});
            picNvmRunH(100, 100, false, QStringLiteral("CONFIG_WRITE ") + hex(address, 6));
            ++done;
            address += 2;
        }
    }
    picBusFlush();
    if (done < bytes.size())
        picSetError(302, QStringLiteral("CONFIG WRITE EXTRA IGNORED <%1>").arg(bytesHex(bytes.mid(done))));
    const bool ok = picOk();
    trace(PIC_LOG_STEPS, QStringLiteral("WRITEC:") + boolText(ok));
    return ok;
}
