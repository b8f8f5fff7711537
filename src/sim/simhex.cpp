/*
 * Turns Intel HEX lines into a map of 24-bit instruction words. SIMHEX_Read checks each line with
 * recordBytes, keeps the base address from the extended-address records and hands each data byte
 * to putByte, which merges it into its word. The first refused line empties the map and ends the
 * read, so a caller never gets part of an image.
 */
#include "sim/simhex.h"

#include <QVector>

namespace {

// Program addresses run to 0xFFFFFF: HEX addresses from 0x2000000 on hold nothing.
constexpr quint64 HexAddressEnd = 0x2000000;

int nibble(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The bytes of one record (length, address, type, data, checksum) when the line is one whose
// checksum and length agree; empty otherwise.
QVector<quint8> recordBytes(const QString& line)
{
    const QString s = line.trimmed();
    // The shortest record is the colon and five bytes, 11 characters; with the colon, a record of
    // whole bytes has an odd length.
    if (s.size() < 11 || s.at(0) != QLatin1Char(':') || s.size() % 2 == 0)
        return {};
    QVector<quint8> b;
    quint8 sum = 0;
    for (int i = 1; i < s.size(); i += 2) {
        const int hi = nibble(s.at(i)), lo = nibble(s.at(i + 1));
        if (hi < 0 || lo < 0)
            return {};
        b.append(quint8(hi << 4 | lo));
        sum = quint8(sum + b.last());
    }
    // The checksum byte brings the sum of all bytes to 0 modulo 256; the 5 counts the length, two
    // address bytes, type and checksum.
    if (sum != 0 || b.size() != b.at(0) + 5)
        return {};
    return b;
}

void putByte(TSimHexImage& image, quint32 hexAddress, quint8 value)
{
    const int lane = int(hexAddress % 4);
    if (lane == 3)
        return;   // the phantom byte
    // HEX address 0x2006 gives lane 2 and program address 0x1002, so its byte lands in bits 16 to
    // 23.
    const quint32 address = hexAddress / 4 * 2;
    auto it = image.words.find(address);
    if (it == image.words.end())
        it = image.words.insert(address, 0xFFFFFF);
    const int shift = 8 * lane;
    *it = (*it & ~(0xFFu << shift)) | (quint32(value) << shift);
}

} // namespace

bool SIMHEX_Read(const QStringList& lines, TSimHexImage& image, QString* error)
{
    image.words.clear();
    auto refuse = [&](int line, const QString& why) {
        image.words.clear();
        if (error)
            *error = QStringLiteral("the image does not load (line %1: %2)").arg(line).arg(why);
        return false;
    };
    quint32 base = 0;
    for (int n = 0; n < lines.size(); ++n) {
        const QVector<quint8> r = recordBytes(lines.at(n));
        if (r.isEmpty())
            return refuse(n + 1, QStringLiteral("not a valid record"));
        const int length = r.at(0);
        const quint32 offset = quint32(r.at(1)) << 8 | r.at(2);
        const int type = r.at(3);
        if (type == 0x01)
            break;
        if (type == 0x00) {
            for (int k = 0; k < length; ++k) {
                const quint64 a = quint64(base) + offset + quint64(k);   // no wrap past 4 GiB
                if (a >= HexAddressEnd)
                    return refuse(n + 1, QStringLiteral("data beyond the program address space"));
                putByte(image, quint32(a), r.at(4 + k));
            }
        } else if ((type == 0x02 || type == 0x04) && length == 2) {
            const quint32 value = quint32(r.at(4)) << 8 | r.at(5);
            // Type 02 holds a segment, type 04 the upper 16 address bits: values 0x1000 and 0x0001
            // both give base 0x10000.
            base = type == 0x02 ? value << 4 : value << 16;
        } else {
            return refuse(n + 1, QStringLiteral("record type %1 not supported").arg(type, 2, 16, QLatin1Char('0')));
        }
    }
    if (image.words.isEmpty())
        return refuse(int(lines.size()), QStringLiteral("no data"));
    return true;
}
