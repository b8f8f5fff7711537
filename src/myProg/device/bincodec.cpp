// Byte-string codec of the frame protocol: little-endian numbers and length-prefixed strings.
// Readers never fail: missing bytes read as 0 and leave the string empty.
#include "myProg/device/devframe.h"

namespace {
// The reader has taken n bytes off the front; a string shorter than that is used up.
void dropFront(QByteArray& s, qsizetype n)
{
    if (n >= s.size())
        s.clear();
    else
        s.remove(0, n);
}
} // namespace

void BIN_PutLE(QByteArray& s, int n, quint32 value)
{
    for (int i = 0; i < n; ++i)
        s.append(char(i < 4 ? (value >> (8 * i)) & 0xFF : 0));
}

void BIN_PutBE(QByteArray& s, int n, quint32 value)
{
    for (int i = n - 1; i >= 0; --i)
        s.append(char(i < 4 ? (value >> (8 * i)) & 0xFF : 0));
}

QByteArray BIN_MakeLE(int n, quint32 value)
{
    QByteArray s;
    BIN_PutLE(s, n, value);
    return s;
}

QByteArray BIN_MakeBE(int n, quint32 value)
{
    QByteArray s;
    BIN_PutBE(s, n, value);
    return s;
}

void BIN_PutCounted(QByteArray& s, const QByteArray& bytes)
{
    const qsizetype len = bytes.size();
    if (len >= 65536) {
        // Not representable: the caller's string is spoiled on purpose, so the mistake shows.
        s.clear();
        return;
    }
    if (len <= 252) {
        s.append(char(len));
    } else if (len <= 508) {
        s.append(char(0xFD));
        s.append(char(len - 253));
    } else {
        s.append(char(0xFE));
        BIN_PutLE(s, 2, quint32(len));
    }
    s.append(bytes);
}

quint64 BIN_GetU64(QByteArray& s, int n)
{
    n = qBound(0, n, 8);
    quint64 v = 0;
    const int have = int(qMin<qsizetype>(n, s.size()));
    for (int i = 0; i < have; ++i)
        v |= quint64(quint8(s[i])) << (8 * i);
    dropFront(s, n);
    return v;
}

qint64 BIN_GetS64(QByteArray& s, int n)
{
    n = qBound(0, n, 8);
    const quint64 v = BIN_GetU64(s, n);
    if (n == 0 || n == 8)
        return qint64(v);
    const int shift = 64 - 8 * n;
    return qint64(v << shift) >> shift;
}

quint32 BIN_GetU(QByteArray& s, int n) { return quint32(BIN_GetU64(s, qBound(0, n, 4))); }

qint32 BIN_GetS(QByteArray& s, int n) { return qint32(BIN_GetS64(s, qBound(0, n, 4))); }

quint32 BIN_GetBE(QByteArray& s, int n)
{
    n = qBound(0, n, 4);
    quint32 v = 0;
    const int have = int(qMin<qsizetype>(n, s.size()));
    for (int i = 0; i < n; ++i)
        v = (v << 8) | (i < have ? quint8(s[i]) : 0);
    dropFront(s, n);
    return v;
}

QByteArray BIN_GetCounted(QByteArray& s, int n)
{
    qsizetype len = n;
    if (n <= 0) {
        if (s.isEmpty())
            return {};
        const quint8 first = quint8(s[0]);
        qsizetype header = 1;
        if (first == 0xFF) {
            return {};
        } else if (first == 0xFD) {
            if (s.size() < 2)
                return {};
            header = 2;
            len = 253 + quint8(s[1]);
        } else if (first == 0xFE) {
            if (s.size() < 3)
                return {};
            header = 3;
            len = quint8(s[1]) | (quint8(s[2]) << 8);
        } else {
            len = first;
        }
        s.remove(0, header);
    }
    const QByteArray out = s.left(len);
    dropFront(s, len);
    return out;
}

QString TXT_Take(QString& text, int n)
{
    if (n <= 0)
        return {};
    const QString out = text.left(n);
    text.remove(0, out.size());
    return out;
}
