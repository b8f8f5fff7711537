// Reading back what was programmed: program memory through ICSP table reads, or through the
// programming executive's READP and CRCP; the comparison with what was meant to be written.
#include "upicLib/picpriv.h"

#include <array>
#include <vector>

using namespace picpriv;

namespace {

constexpr quint16 TBLPAG_E = 0x0054, VISI_E = 0x0F88;

quint16 responseWord(const QByteArray& r, int i)
{
    if (r.size() < 2 * i + 2)
        return 0;
    return quint16(quint8(r[2 * i]) | (quint8(r[2 * i + 1]) << 8));
}

void appendWord(QByteArray& bytes, quint16 w)
{
    bytes.append(char(w & 0xFF));
    bytes.append(char(w >> 8));
}

// CRC-CCITT, polynomial 0x1021, seed 0xFFFF, most significant bit first, by a table of the 256
// byte values.
constexpr std::array<quint16, 256> crcTable()
{
    std::array<quint16, 256> t{};
    for (int i = 0; i < 256; ++i) {
        quint16 c = quint16(i << 8);
        for (int k = 0; k < 8; ++k)
            c = quint16((c << 1) ^ ((c & 0x8000) ? 0x1021 : 0));
        t[size_t(i)] = c;
    }
    return t;
}

QString word6(quint32 w) { return hex(w & 0xFFFFFF, 6); }

// The first word of got that differs from want (words from index first of the row on), as an
// error naming the row and the word.
bool reportMismatch(quint32 row, int first, const QVector<quint32>& want, const QVector<quint32>& got)
{
    for (int i = 0; i < want.size(); ++i) {
        const quint32 g = i < got.size() ? got[i] : 0;
        if ((want[i] & 0xFFFFFF) != (g & 0xFFFFFF)) {
            picSetError(603, QStringLiteral("VERIFY ROW 0x%1 AT 0x%2: WANT %3 GOT %4")
                                 .arg(hex(row, 6), hex(row + 2 * quint32(first + i), 6), word6(want[i]), word6(g)));
            return false;
        }
    }
    return true;
}

} // namespace

quint16 picCrc(const QByteArray& packed)
{
    static constexpr std::array<quint16, 256> table = crcTable();
    quint16 crc = 0xFFFF;
    for (char c : packed)
        crc = quint16((crc << 8) ^ table[size_t(((crc >> 8) ^ quint8(c)) & 0xFF)]);
    return crc;
}

QVector<quint32> picUnpack(const QByteArray& packed)
{
    QVector<quint32> words;
    auto byte = [&](int i) { return i < packed.size() ? quint32(quint8(packed[i])) : 0xFFu; };
    for (int g = 0; g < packed.size(); g += 6) {
        words << (byte(g) | (byte(g + 1) << 8) | (byte(g + 2) << 16));
        if (g + 3 < packed.size())
            words << (byte(g + 4) | (byte(g + 5) << 8) | (byte(g + 3) << 16));
    }
    return words;
}

namespace {

// One table read into VISI and the REGOUT that clocks VISI out; a table read needs five NOPs
// before anything may use what it read.
void tableReadOut(quint32 op, quint8* levels)
{
    picSix(op);
    picNop(5);
    regoutLater(levels);
    picNop(1);
}

void tableReadInto(quint32 op)
{
    picSix(op);
    picNop(5);
}

} // namespace

QVector<quint32> picReadCode(quint32 address, int count)
{
    QVector<quint32> words;
    if (picCfg().family != PIC_FAMILY_E || count <= 0)
        return words;
    TPinStep step;
    picExitResetVector();
    picWriteSfr(0, TBLPAG_E, quint16((address >> 16) & 0xFF));
    picMovLit(6, quint16(address & 0xFFFF));
    picMovLit(7, VISI_E);
    picMovLit(8, VISI_E + 1);
    picNop(1);
    // Two words in three VISI values, as the executive packs them: the low word of the first,
    // both upper bytes (the first into VISI's low byte through W7, the second into its high byte
    // through W8), the low word of the second. A last word of its own takes two. Every REGOUT's
    // answer waits in the queue until the end, so the whole read costs its pin transfers and one
    // round trip.
    const int pairs = count / 2, values = 3 * pairs + 2 * (count % 2);
    std::vector<quint8> levels(size_t(values) * 16);
    quint8* out = levels.data();
    for (int p = 0; p < pairs; ++p, out += 48) {
        tableReadOut(0xBA0B96, out);        // TBLRDL [W6], [W7]
        tableReadInto(0xBACBB6);            // TBLRDH.B [W6++], [W7]
        tableReadOut(0xBACC56, out + 16);   // TBLRDH.B [++W6], [W8]
        tableReadOut(0xBA0BB6, out + 32);   // TBLRDL [W6++], [W7]
    }
    if (count % 2) {
        tableReadOut(0xBA0B96, out);        // TBLRDL [W6], [W7]
        tableReadOut(0xBA8BB6, out + 16);   // TBLRDH [W6++], [W7]
    }
    picExitResetVector();
    if (!picBusFlush())
        return words;
    auto value = [&](int i) { return quint32(regoutValue(levels.data() + 16 * i)); };
    for (int p = 0; p < pairs; ++p) {
        const quint32 upper = value(3 * p + 1);
        words << (value(3 * p) | ((upper & 0xFF) << 16)) << (value(3 * p + 2) | ((upper >> 8) << 16));
    }
    if (count % 2)
        words << (value(3 * pairs) | ((value(3 * pairs + 1) & 0xFF) << 16));
    return words;
}

QVector<quint32> picExecRead(quint32 address, int count)
{
    QVector<quint32> words;
    if (count <= 0 || count > 256)
        return words;
    QByteArray data;
    appendWord(data, quint16(count));
    appendWord(data, quint16((address >> 16) & 0xFF));
    appendWord(data, quint16(address & 0xFFFF));
    const QByteArray r = picExecCommand(0x2, data, 50);
    const int want = 2 + 3 * ((count + 1) / 2) - (count % 2 ? 1 : 0);
    if (responseWord(r, 0) != 0x1200 || r.size() < 2 * want)
        return words;
    return picUnpack(r.mid(4, 2 * (want - 2))).mid(0, count);
}

bool picExecCrc(quint32 address, int count, quint16& crc)
{
    QByteArray data;
    appendWord(data, quint16((address >> 16) & 0xFF));
    appendWord(data, quint16(address & 0xFFFF));
    appendWord(data, quint16(quint32(count) >> 16));
    appendWord(data, quint16(count & 0xFFFF));
    const QByteArray r = picExecCommand(0xC, data, 50);
    crc = responseWord(r, 2);
    return responseWord(r, 0) == 0x1C00 && responseWord(r, 1) == 3;
}

bool picVerifyWords(quint32 address, const QByteArray& packed, int first, int count)
{
    const QVector<quint32> want = picUnpack(packed).mid(first, count);
    return reportMismatch(address, first, want, picReadCode(address + 2 * quint32(first), int(want.size())));
}

bool picVerifyRow(quint32 address, const QByteArray& packed, bool viaExecutive)
{
    if (!viaExecutive)
        return picVerifyWords(address, packed, 0, -1);
    const QVector<quint32> want = picUnpack(packed);
    quint16 crc = 0;
    const bool answered = picExecCrc(address, int(want.size()), crc);
    if (answered && crc == picCrc(packed))
        return true;
    // Which word differs: the row read back as the executive sees it.
    const QVector<quint32> got = answered ? picExecRead(address, int(want.size())) : QVector<quint32>();
    if (!got.isEmpty() && !reportMismatch(address, 0, want, got))
        return false;
    picSetError(603, QStringLiteral("VERIFY ROW 0x%1: CRC %2").arg(hex(address, 6),
                                                                      answered ? QStringLiteral("0x%1 WANT 0x%2").arg(hex(crc, 4), hex(picCrc(packed), 4))
                                                                               : QStringLiteral("NOT ANSWERED")));
    return false;
}

bool picVerifyConfig(quint32 address, const QByteArray& bytes, bool viaExecutive)
{
    const int n = int(bytes.size());
    const QVector<quint32> got = viaExecutive ? picExecRead(address, n) : picReadCode(address, n);
    const TCHIP_DATA& chip = picCfg().curChip;
    for (int i = 0; i < n; ++i) {
        const quint32 a = address + 2 * quint32(i);
        const quint8 mask = picConfigMask(int((a - chip.confAddr) / 2));
        const quint8 want = quint8(bytes[i]);
        const qint32 g = i < got.size() ? qint32(got[i] & 0xFF) : -1;
        if (g < 0 || (quint8(g) & mask) != (want & mask)) {
            picSetError(604, QStringLiteral("VERIFY CONFIG 0x%1: WANT 0x%2 GOT %3")
                                 .arg(hex(a, 6), hex(want, 2), g < 0 ? QStringLiteral("NOTHING") : hex0x(quint32(g), 2)));
            return false;
        }
    }
    return true;
}
