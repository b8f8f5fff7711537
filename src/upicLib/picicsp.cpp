// ICSP instruction layer: bit shifts on PGC/PGD, SIX and REGOUT, the instruction helpers every
// sequence needs, and the packet exchange with the programming executive.
#include "upicLib/picpriv.h"

#include "utLib/clock.h"

#include <algorithm>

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

} // namespace

// Shifts the lowest bit first. Bit 0 is on PGD before the first rising edge of PGC; each later bit
// is put out while PGC is still high, so it is settled before the next rising edge.
quint16 picShiftLsb(quint32 value, qint32 count)
{
    const TCTRL_BITS& b = picCfg().ctrlBits;
    const TShiftArgs a = decode(count);
    trace(PIC_LOG_BUS, QStringLiteral("_lsb(%1,%2,%3)").arg(hex(value, 8)).arg(a.clocks).arg(boolText(a.read)));

    quint8 v = storedBus();
    const bool light = b.bitLED != 0;
    if (light)
        v |= b.bitQLED | b.bitLED;
    if (a.read) {
        v &= b.nitQPGD;
    } else {
        v |= b.bitQPGD;
        v = (value & 1) ? (v | b.bitPGD) : (v & b.nitPGD);
    }
    picBusWrite(v);

    quint32 acc = 0;
    for (int i = 0; i < a.clocks; ++i) {
        value >>= 1;
        v |= b.bitPGC;
        picBusWrite(v);
        if (a.read) {
            const quint8 in = picBusRead();
            // Bits enter at the top and move down, so the first one read ends up lowest. After 16
            // clocks they fill bits 31 to 16, and the final shift by 16 brings them down.
            acc = (acc >> 1) | ((in & b.bitPGD) ? 0x80000000u : 0u);
        }
        v = (value & 1) ? (v | b.bitPGD) : (v & b.nitPGD);
        // PGD stops being driven in the same bus write that drops the last clock, leaving the line
        // free for the target.
        if (i == a.clocks - 1 && a.release)
            v &= b.nitQPGD & b.nitPGD;
        v &= b.nitPGC;
        if (i == 0 && light)
            v &= b.nitLED;
        picBusWrite(v);
    }
    if (a.clocks == 0)
        return 0;
    // The accumulator holds the last 32 bits read; a longer shift (the NOPs' 28 x k clocks)
    // keeps those, so the alignment shift never goes negative.
    return quint16((acc >> (32 - std::min(a.clocks, 32))) & 0xFFFF);
}

// Shifts the highest bit first, the order used for executive packets. Unlike picShiftLsb it does
// not switch PGD to output when writing, so the stored bus byte must already have it as one.
quint16 picShiftMsb(quint32 value, qint32 count)
{
    const TCTRL_BITS& b = picCfg().ctrlBits;
    const TShiftArgs a = decode(count);
    if (a.clocks == 0)
        return 0;
    // Moves the first bit to send up to bit 31: 0x4004 with 16 clocks becomes 0x40040000. The
    // early return above keeps a count of 0 from shifting by 32, which is undefined.
    value = a.clocks >= 32 ? value : value << (32 - a.clocks);

    quint8 v = storedBus();
    if (a.read)
        v &= b.nitQPGD;
    picBusWrite(v);

    quint32 acc = 0;
    for (int i = 0; i < a.clocks; ++i) {
        if (!a.read) {
            v = (value & 0x80000000u) ? (v | b.bitPGD) : (v & b.nitPGD);
            picBusWrite(v);
        }
        value <<= 1;
        v |= b.bitPGC;
        picBusWrite(v);
        if (i == a.clocks - 1 && a.release)
            v &= b.nitQPGD & b.nitPGD;
        if (a.read) {
            const quint8 in = picBusRead();
            acc = (acc << 1) | ((in & b.bitPGD) ? 1u : 0u);
        }
        v &= b.nitPGC;
        picBusWrite(v);
    }
    return quint16(acc & 0xFFFF);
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
    trace(PIC_LOG_SIX, QStringLiteral("SIX 0x") + hex(op & 0xFFFFFF, 6));
    picShiftLsb(0, 4);
    picShiftLsb(op, 24);
}

// Sends the REGOUT code 1, then 8 clocks that end by releasing PGD, and then reads the 16 bits the
// target drives.
quint16 picRegout()
{
    const TCTRL_BITS& b = picCfg().ctrlBits;
    picShiftLsb(1, 4);
    picShiftLsb(0, 0x108);
    const quint16 value = picShiftLsb(0, -16);
    trace(PIC_LOG_REGOUT, QStringLiteral(" VISI=0x") + hex(value, 4));
    // Takes PGD back as an output at low level, ready for the next shift.
    picBusWrite(quint8((storedBus() | b.bitQPGD) & b.nitPGD));
    return value;
}

// 0x040200 is GOTO 0x200, which moves the program counter off the reset vector. The families need
// different NOPs around it; for other families nothing is sent.
void picExitResetVector()
{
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
    picMovLit(n, v);
    picMovToSfr(n, f);
}

// Splits the address over two registers, 0xF80004 into 0x00F8 and 0x0004. The old contents of W
// registers u and l are lost.
void picSetNvmAddr(int u, int l, quint32 a)
{
    picWriteSfr(u, 0x072C, quint16((a >> 16) & 0xFF));
    picWriteSfr(l, 0x072A, quint16(a & 0xFFFF));
}

// Copies NVMCON through W0 into VISI, the register REGOUT reads, so W0 is overwritten.
quint16 picReadNvmcon()
{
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
    const TCTRL_BITS& b = picCfg().ctrlBits;
    opcode &= 0xF;
    trace(PIC_LOG_PACKET, QString());

    const int n = int((data.size() + 1) / 2);
    QByteArray packet;
    // The top nibble is the opcode and the rest the packet length in words, this one included:
    // opcode 4 with 6 data bytes gives 0x4004.
    appendWord(packet, quint16(opcode * 4096 + n + 1));
    packet.append(data);
    for (int i = 0; i <= n; ++i) {
        const quint16 w = word16(packet, i);
        picShiftMsb(w, 16);
        trace(PIC_LOG_PACKET, (i < n ? QStringLiteral("#wr0 ") : QStringLiteral("#wr1 ")) + hex(w, 4));
    }

    // Turn PGD around and give the executive its command time; it signals busy and ready on PGD.
    picBusWrite(storedBus() & b.nitQPGD);
    TIM_WaitMicros(45);
    if (waitMs > 0)
        TIM_WaitMillis(quint32(waitMs));

    QByteArray response;
    const quint16 header = picShiftMsb(0, -16);
    trace(PIC_LOG_PACKET, QStringLiteral("#rd2 ") + hex(header, 4));
    appendWord(response, header);
    int errors = 0;
    // A good header has 1 in its top nibble and echoes the opcode in the next, such as 0x1400 for
    // opcode 4. On a mismatch the error is set, but the rest of the response is still read.
    if (((header >> 8) & 0xF) != quint16(opcode)) {
        picSetError(901, QStringLiteral("LCMD xXxx [0x%1] 0x%2").arg(hex(opcode, 4), hex(header, 4)));
        ++errors;
    }
    if ((header >> 12) != 1) {
        picSetError(902, QStringLiteral("OPCD Xxxx [0x%1] 0x%2").arg(hex(opcode, 4), hex(header, 4)));
        ++errors;
    }
    // The length counts the header and itself, so a value of 3 means one more word to read. 0xFFFF
    // is treated as no length at all and is left out of the response.
    quint16 length = picShiftMsb(0, -16);
    if (length == 0xFFFF) {
        length = 0;
    } else {
        appendWord(response, length);
        trace(PIC_LOG_PACKET, QStringLiteral("#rd3 ") + hex(length, 4));
    }
    while (length > 2) {
        const quint16 w = picShiftMsb(0, -16);
        trace(PIC_LOG_PACKET, QStringLiteral("#rd4 %1 ect=%2 qec=0x%3").arg(hex(w, 4)).arg(errors).arg(hex(header & 0xFF, 2)));
        appendWord(response, w);
        --length;
    }
    picBusWrite(quint8((storedBus() | b.bitQPGD) & b.nitPGD));
    trace(PIC_LOG_PACKET, QStringLiteral("res=") + bytesHex(response));
    return response;
}
