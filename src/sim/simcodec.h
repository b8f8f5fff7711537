// The byte layouts the simulated firmware speaks: little-endian numbers and length-prefixed
// strings (one length byte up to 252, 0xFD + (length - 253) up to 508, else 0xFE + 16 bits).
// Kept apart from the tool's own codec on purpose, so the simulator checks the host instead of
// sharing its mistakes.
#pragma once

#include <QByteArray>

inline void SIM_PutLE(QByteArray& s, int n, quint64 v)
{
    for (int i = 0; i < n; ++i)
        s.append(char(i < 8 ? (v >> (8 * i)) & 0xFF : 0));
}

// Bytes beyond the end read as 0.
inline quint32 SIM_GetLE(const QByteArray& s, int at, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n && at + i < s.size(); ++i)
        v |= quint32(quint8(s[at + i])) << (8 * i);
    return v;
}

inline void SIM_PutCounted(QByteArray& s, const QByteArray& b)
{
    if (b.size() <= 252) {
        s.append(char(b.size()));
    } else if (b.size() <= 508) {
        s.append(char(0xFD));
        s.append(char(b.size() - 253));
    } else {
        s.append(char(0xFE));
        SIM_PutLE(s, 2, quint64(b.size()));
    }
    s.append(b);
}

// Takes a length-prefixed string off the front; false when the header or the bytes are short.
inline bool SIM_TakeCounted(QByteArray& s, QByteArray& out)
{
    if (s.isEmpty())
        return false;
    const quint8 h = quint8(s[0]);
    int len = h, head = 1;
    if (h == 0xFD) {
        if (s.size() < 2)
            return false;
        len = 253 + quint8(s[1]);
        head = 2;
    } else if (h == 0xFE) {
        if (s.size() < 3)
            return false;
        len = quint8(s[1]) | (quint8(s[2]) << 8);
        head = 3;
    } else if (h == 0xFF) {
        return false;
    }
    if (s.size() < head + len)
        return false;
    out = s.mid(head, len);
    s.remove(0, head + len);
    return true;
}
