// Base64 wrapping of a whole file (RFC 4648 alphabet, "=" padding, lines of 76 characters).
#include "utLib/chkfile.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 76;

// Gives -1 for a character outside the alphabet, since 0 is already the value of 'A'.
int sextet(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool B64_Encode(const QByteArray& bytes, QStringList& lines)
{
    lines.clear();
    if (bytes.isEmpty())
        return false;
    QString text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; i += 3) {
        const qsizetype left = n - i;
        // A missing second or third byte counts as zero bits: the single byte 0x4D gives the group
        // 0x4D0000, whose first two sextets are 19 and 16, written "TQ==".
        const quint32 group = (quint32(p[i]) << 16) | (left > 1 ? p[i + 1] << 8 : 0) | (left > 2 ? p[i + 2] : 0);
        text.append(QChar(kAlphabet[(group >> 18) & 63]));
        text.append(QChar(kAlphabet[(group >> 12) & 63]));
        text.append(left > 1 ? QChar(kAlphabet[(group >> 6) & 63]) : QChar(u'='));
        text.append(left > 2 ? QChar(kAlphabet[group & 63]) : QChar(u'='));
    }
    // The text length and 76 are both multiples of 4, so no group is split between lines; 58 bytes
    // give 80 characters, cut into 76 and 4.
    for (qsizetype i = 0; i < text.size(); i += kLineLength)
        lines << text.mid(i, kLineLength);
    return true;
}

bool B64_Decode(const QStringList& lines, QByteArray& bytes)
{
    bytes.clear();
    quint32 group = 0;
    int count = 0;
    for (const QString& line : lines) {
        for (QChar c : line) {
            if (c == u'=')
                break;
            const int v = sextet(c.unicode());
            if (v < 0) {
                bytes.clear();
                return false;
            }
            group = (group << 6) | quint32(v);
            if (++count == 4) {
                bytes.append(char(group >> 16)).append(char(group >> 8)).append(char(group));
                group = 0;
                count = 0;
            }
        }
    }
    // Two characters left over hold 12 bits, the low 4 of them padding: "TQ" is 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 77, the byte 0x4D. Three hold 18 bits: two bytes above 2 padding
    // bits.
    if (count == 2)
        bytes.append(char(group >> 4));
    else if (count == 3)
        bytes.append(char(group >> 10)).append(char(group >> 2));
    return !bytes.isEmpty();
}
