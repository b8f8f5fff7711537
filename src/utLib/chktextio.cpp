// Text files of the protected-file layers: byte-order-mark detection and the 8-bit code page.
#include "utLib/chkfile.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the same code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return char(0x80 + i);
    return '?';
}

} // namespace

QByteArray CHK_ToCodePage(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(toByte(c.unicode()));
    return out;
}

QString CHK_FromCodePage(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (char b : bytes) {
        const auto u = quint8(b);
        *to++ = QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u));
    }
    return out;
}

QString CHK_DecodeText(const QByteArray& bytes, TCHK_ENCODING* encoding)
{
    TCHK_ENCODING enc = TCHK_ENCODING::CodePage;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TCHK_ENCODING::Utf8;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool le = bytes.startsWith("\xFF\xFE");
        enc = le ? TCHK_ENCODING::Utf16LE : TCHK_ENCODING::Utf16BE;
        const int units = int((bytes.size() - 2) / 2);  // an odd last byte is dropped
        text.resize(units);
        for (int i = 0; i < units; ++i) {
            const auto a = quint8(bytes[2 + 2 * i]), b = quint8(bytes[3 + 2 * i]);
            text[i] = QChar(le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
        }
    } else {
        text = CHK_FromCodePage(bytes);
    }
    if (encoding)
        *encoding = enc;
    return text;
}

QByteArray CHK_EncodeText(const QString& text, TCHK_ENCODING encoding)
{
    switch (encoding) {
    case TCHK_ENCODING::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TCHK_ENCODING::Utf16LE:
    case TCHK_ENCODING::Utf16BE: {
        const bool le = encoding == TCHK_ENCODING::Utf16LE;
        QByteArray out(le ? "\xFF\xFE" : "\xFE\xFF");
        out.reserve(2 + 2 * text.size());
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(le ? lo : hi).append(le ? hi : lo);
        }
        return out;
    }
    case TCHK_ENCODING::CodePage:
        break;
    }
    return CHK_ToCodePage(text);
}

QStringList CHK_SplitLines(const QString& text)
{
    // Each line is taken as one piece of the text (a 2 MB firmware file has 44,000 of them).
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

bool CHK_ReadLines(const QString& path, QStringList& lines, TCHK_ENCODING* encoding)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    lines = CHK_SplitLines(CHK_DecodeText(f.readAll(), encoding));
    return true;
}

bool CHK_WriteLines(const QString& path, const QStringList& lines, TCHK_ENCODING encoding)
{
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    QSaveFile f(path);
    // A writable file in a folder that is not: write it directly rather than not at all.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = CHK_EncodeText(text, encoding);
    return f.write(data) == data.size() && f.commit();
}
