// ICSP instruction layer: bit shifts on PGC/PGD, SIX and REGOUT, the instruction helpers every
// sequence needs, and the packet exchange with the programming executive.
#include "upicLib/picpriv.h"

#include "utLib/clock.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace picpriv;

namespace {

struct TShiftArgs {
    bool read;
    bool release;
    int clocks;
};

// One number carries three settings: a negative sign means read, bit 8 releases PGD after the last
// clock, and the low 8 bits are the clock count. So 0x108 writes 8 clocks and then releases, while
// -16 reads 16.
TShiftArgs decode(qint32 count)
{
    const qint32 c = count < 0 ? -count : count;
    return {count < 0, (c & 0x100) != 0, int(c & 0xFF)};
}

// Bytes past the end read as zero, which pads an odd-sized packet to a full word.
quint16 word16(const QByteArray& bytes, int index)
{
    const int i = index * 2;
    const quint8 lo = i < bytes.size() ? quint8(bytes[i]) : 0;
    const quint8 hi = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0;
    return quint16(lo | (hi << 8));
}

void appendWord(QByteArray& bytes, quint16 w)
{
    bytes.append(char(w & 0xFF));
    bytes.append(char(w >> 8));
}

// After a command the host turns PGD around; the executive drives it high while it works and low
// when its answer is ready. PGD is polled for that, so a command costs what the executive needs;
// the command's longest time stays the bound, after which the answer is clocked in any case.
void awaitExecutive(int waitMs)
{
    constexpr qint64 TurnaroundMicros = 45;   // before the executive drives PGD at all
    constexpr qint64 PollPauseMicros = 50;
    constexpr qint64 ReadyToClockMicros = 23; // PGD low to the first response clock
    const quint8 pgd = picCfg().ctrlBits.bitPGD;
    waitMicros(TurnaroundMicros);
    const qint64 limit = TIM_Counter() + TIM_MicrosToCounts(qint64(qMax(waitMs, 0)) * 1000);
    for (;;) {
        if (!(picBusRead() & pgd))
            break;
        if (!picBusOk() || TIM_Counter() >= limit)
            return;
        waitMicros(PollPauseMicros);
    }
    waitMicros(ReadyToClockMicros);
}

} // namespace

namespace {

// The pin calls of one shift, two writes per bit: PGC high, then PGC low carrying the next bit,
// so every bit stands on PGD from before its rising edge (where the controller latches it) until
// the falling edge; the last bit stays until the next shift changes it. A read clock's pin levels land in in[i]. Least significant bit first (ICSP,
// with the activity light) or most significant first (the entry keys, executive words).
// After a REGOUT the controller drives PGD until the next rising edge: a writing shift then
// takes PGD back with that edge, not before it.
void queueShift(quint32 value, const TShiftArgs& a, bool lsbFirst, quint8* in)
{
    TPicCfg& cfg = picCfg();
    const TCTRL_BITS& b = cfg.ctrlBits;
    if (!lsbFirst && a.clocks < 32)
        value <<= 32 - a.clocks;
    auto bit = [&] { return lsbFirst ? (value & 1) != 0 : (value & 0x80000000u) != 0; };
    auto next = [&] { value = lsbFirst ? value >> 1 : value << 1; };
    auto withBit = [&](quint8 v) { return bit() ? quint8(v | b.bitPGD) : quint8(v & b.nitPGD); };

    quint8 v = storedBus();
    // The activity light blinks with the first clock of every ICSP shift; it rides on that
    // clock's writes, so the set-up write goes out only when PGD changes.
    const bool light = lsbFirst && b.bitLED != 0;
    bool driveAtEdge = false;
    if (a.read) {
        v &= b.nitQPGD;
    } else if ((v & b.bitQPGD) || !cfg.pgdToChip) {
        v = withBit(v | b.bitQPGD);
    } else {
        driveAtEdge = true;
    }
    picBusWrite(v);

    for (int i = 0; i < a.clocks; ++i) {
        v |= b.bitPGC;
        if (i == 0 && light)
            v |= b.bitQLED | b.bitLED;
        if (driveAtEdge) {
            v = withBit(v | b.bitQPGD);
            driveAtEdge = false;
        }
        picBusWrite(v);
        cfg.pgdToChip = false;
        if (a.read)
            readLater(in[i]);
        next();
        if (!a.read && i < a.clocks - 1)   // the last bit stays on PGD after its clock
            v = withBit(v);
        if (i == a.clocks - 1 && a.release)
            v &= b.nitQPGD & b.nitPGD;
        v &= b.nitPGC;
        if (i == 0 && light)
            v &= b.nitLED;
        picBusWrite(v);
    }
}

// The value a read shift clocked in: the PGD levels in clock order, the first bit lowest (LSB
// first) or highest (MSB first). Of a shift longer than 32 clocks the last 32 bits count.
quint16 shiftValue(const quint8* in, int clocks, bool lsbFirst)
{
    const quint8 pgd = picCfg().ctrlBits.bitPGD;
    quint32 acc = 0;
    for (int i = 0; i < clocks; ++i) {
        const bool bit = (in[i] & pgd) != 0;
        acc = lsbFirst ? (acc >> 1) | (bit ? 0x80000000u : 0u) : (acc << 1) | (bit ? 1u : 0u);
    }
    if (lsbFirst && clocks > 0)
        acc >>= 32 - std::min(clocks, 32);
    return quint16(acc & 0xFFFF);
}

using TShiftLevels = std::array<quint8, 255>;

// One shift as a programming step of its own: a shift that reads sends its queue to have the value.
quint16 shift(quint32 value, const TShiftArgs& a, bool lsbFirst)
{
    TPinStep step;
    TShiftLevels in{};
    queueShift(value, a, lsbFirst, in.data());
    if (!a.read)
        return 0;
    picBusFlush();
    return shiftValue(in.data(), a.clocks, lsbFirst);
}

} // namespace

quint16 picShiftLsb(quint32 value, qint32 count)
{
    const TShiftArgs a = decode(count);
    trace(PIC_LOG_BUS, [&] { return QStringLiteral("_lsb(%1,%2,%3)").arg(hex(value, 8)).arg(a.clocks).arg(boolText(a.read)); });
    return shift(value, a, true);
}

quint16 picShiftMsb(quint32 value, qint32 count)
{
    const TShiftArgs a = decode(count);
    return a.clocks == 0 ? 0 : shift(value, a, false);
}

// A NOP is a zero 4-bit SIX code plus 24 zero bits, so k of them merge into one shift of zeros.
// Nine take 252 clocks; ten would be 280, or 0x118, which decode would take as 24 clocks with
// release.
void picNop(int k)
{
    k = qBound(1, k, 9);   // k x 28 clocks must fit the shift's 8-bit count
    if (traced(PIC_LOG_SIX))
        for (int i = 0; i < k; ++i)
            log(QStringLiteral("NOP 0x000000"));
    picShiftLsb(0, k * 28);
}

void picSix(quint32 op)
{
    trace(PIC_LOG_SIX, [&] { return QStringLiteral("SIX 0x") + hex(op & 0xFFFFFF, 6); });
    TPinStep step;
    picShiftLsb(0, 4);
    picShiftLsb(op, 24);
}

void picpriv::regoutLater(quint8* levels)
{
    TPinStep step;
    picShiftLsb(1, 4);
    picShiftLsb(0, 0x108);
    queueShift(0, decode(-16), true, levels);
    picCfg().pgdToChip = true;
}

quint16 picpriv::regoutValue(const quint8* levels) { return shiftValue(levels, 16, true); }

quint16 picRegout()
{
    TPinStep step;
    picShiftLsb(1, 4);
    picShiftLsb(0, 0x108);
    const quint16 value = picShiftLsb(0, -16);
    trace(PIC_LOG_REGOUT, [&] { return QStringLiteral(" VISI=0x") + hex(value, 4); });
    // The controller keeps driving PGD until the next rising edge; the next shift takes it back.
    picCfg().pgdToChip = true;
    return value;
}

void picExitResetVector()
{
    TPinStep step;
    switch (picCfg().family) {
    case PIC_FAMILY_E:
        picNop(3);
        picSix(0x040200);
        picNop(3);
        break;
    case PIC_FAMILY_H:
        picSix(0x040200);
        picSix(0x040200);
        picNop(1);
        break;
    default:
        break;
    }
}

// Encodes MOV #k, Wn: k = 0x00F8 and n = 3 give 0x200F83.
void picMovLit(int n, quint16 k) { picSix(0x200000 + (quint32(k) << 4) + quint32(n & 0xF)); }

// Encodes MOV Wn, f. The opcode holds the word address from bit 4 up, and f / 2 * 16 is f * 8: f =
// 0x0728 with n = 10 gives 0x88394A.
void picMovToSfr(int n, quint16 f) { picSix(0x880000 + ((quint32(f) * 8) & 0x7FFF0) + quint32(n & 0xF)); }

void picWriteSfr(int n, quint16 f, quint16 v)
{
    TPinStep step;
    picMovLit(n, v);
    picMovToSfr(n, f);
}

void picSetNvmAddr(int u, int l, quint32 a)
{
    TPinStep step;
    picWriteSfr(u, 0x072C, quint16((a >> 16) & 0xFF));
    picWriteSfr(l, 0x072A, quint16(a & 0xFFFF));
}

quint16 picReadNvmcon()
{
    TPinStep step;
    switch (picCfg().family) {
    case PIC_FAMILY_E:
        picNop(1);
        picSix(0x803940);
        picNop(1);
        picSix(0x887C40);
        picNop(1);
        return picRegout();
    case PIC_FAMILY_H:
        picSix(0x803B00);
        picSix(0x883C20);
        picSix(0x000000);
        return picRegout();
    default:
        return 0;
    }
}

QByteArray picExecCommand(int opcode, const QByteArray& data, int waitMs)
{
    opcode &= 0xF;
    trace(PIC_LOG_PACKET, QString());
    TPinStep step;

    const int n = int((data.size() + 1) / 2);
    QByteArray packet;
    appendWord(packet, quint16(opcode * 4096 + n + 1));
    packet.append(data);
    // PGD goes to the executive with the falling edge of the last command bit.
    for (int i = 0; i <= n; ++i) {
        const quint16 w = word16(packet, i);
        picShiftMsb(w, i < n ? 16 : 0x110);
        trace(PIC_LOG_PACKET, [&] { return (i < n ? QStringLiteral("#wr0 ") : QStringLiteral("#wr1 ")) + hex(w, 4); });
    }

    awaitExecutive(waitMs);

    // Header and length go out together; the data words, whose number the length gives, after.
    const TShiftArgs word = decode(-16);
    TShiftLevels in{};
    queueShift(0, word, false, in.data());
    queueShift(0, word, false, in.data() + 16);
    picBusFlush();
    QByteArray response;
    const quint16 header = shiftValue(in.data(), 16, false);
    trace(PIC_LOG_PACKET, [&] { return QStringLiteral("#rd2 ") + hex(header, 4); });
    appendWord(response, header);
    int errors = 0;
    if (((header >> 8) & 0xF) != quint16(opcode)) {
        picSetError(901, QStringLiteral("LCMD xXxx [0x%1] 0x%2").arg(hex(opcode, 4), hex(header, 4)));
        ++errors;
    }
    if ((header >> 12) != 1) {
        picSetError(902, QStringLiteral("OPCD Xxxx [0x%1] 0x%2").arg(hex(opcode, 4), hex(header, 4)));
        ++errors;
    }
    quint16 length = shiftValue(in.data() + 16, 16, false);
    if (length == 0xFFFF) {
        length = 0;
    } else {
        appendWord(response, length);
        trace(PIC_LOG_PACKET, [&] { return QStringLiteral("#rd3 ") + hex(length, 4); });
    }
    // The data words follow in pieces of at most a packet's size: the length word comes from the
    // device and must not size the host's buffers.
    constexpr int PieceWords = 256;
    std::vector<quint8> levels(size_t(PieceWords) * 16);
    while (length > 2) {
        const int piece = std::min(length - 2, PieceWords);
        for (int i = 0; i < piece; ++i)
            queueShift(0, word, false, levels.data() + i * 16);
        picBusFlush();
        for (int i = 0; i < piece; ++i, --length) {
            const quint16 w = shiftValue(levels.data() + i * 16, 16, false);
            trace(PIC_LOG_PACKET, [&] { return QStringLiteral("#rd4 %1 ect=%2 qec=0x%3").arg(hex(w, 4)).arg(errors).arg(hex(header & 0xFF, 2)); });
            appendWord(response, w);
        }
    }
    trace(PIC_LOG_PACKET, [&] { return QStringLiteral("res=") + bytesHex(response); });
    return response;
}
