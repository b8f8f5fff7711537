// Intel HEX loader: one pass over the record lines into a caller-owned image buffer.
#include "uhLib/ihex.h"
#include "utLib/fmt.h"

#include <algorithm>
#include <cstring>

namespace {

THEX_ERROR hexError;

// The loader hands over lines with every character outside 32..127 already blanked, so a
// trailing carriage return or tab is a blank by the time hParseRecord removes them.
QString blankControls(const QString& line)
{
    auto control = [](QChar c) { return c.unicode() < 32 || c.unicode() > 127; };
    // Most lines hold none (a file's line breaks are gone already): those are not copied.
    if (std::none_of(line.cbegin(), line.cend(), control))
        return line;
    QString s = line;
    for (QChar& c : s)
        if (control(c))
            c = QLatin1Char(' ');
    return s;
}

} // namespace

const THEX_ERROR& hError() { return hexError; }

void hClearError()
{
    hexError.cod = 0;
    hexError.msg.clear();
}

void hSetError(quint32 code, const QString& text)
{
    if (hexError.cod != 0)
        return;
    hexError.cod = code;
    hexError.msg = text;
}

bool hParseRecord(const QString& line, qint32& type, qint32& address, QByteArray& data, qint32& length)
{
    type = address = length = -1;
    data.clear();

    QString s = line;
    if (s.contains(QLatin1Char(' ')))   // removing would copy every line, blanks or not
        s.remove(QLatin1Char(' '));
    s = s.toUpper();

    if (s.size() < 11) {
        hSetError(HEX_ERR_SHORT, QStringLiteral("data string is too short for iHEX"));
        return hexError.cod == 0;
    }
    if (s.at(0) != QLatin1Char(':')) {
        hSetError(HEX_ERR_COLON, QStringLiteral("format violation \":\""));
        return hexError.cod == 0;
    }
    if (s.size() % 2 == 0) {
        hSetError(HEX_ERR_ODD, QStringLiteral("number of digits is not even"));
        return hexError.cod == 0;
    }
    // A line longer than the longest legal record cannot have a matching length byte; refuse it
    // before decoding a single byte.
    const int byteCount = (s.size() - 1) / 2;
    if (byteCount > HEX_LineBufSize) {
        hSetError(HEX_ERR_LENGTH, QStringLiteral("data length"));
        return hexError.cod == 0;
    }

    quint8 buf[HEX_LineBufSize];
    quint8 sum = 0;
    bool valid = true;
    for (int i = 0; i < byteCount; ++i) {
        const int hi = NUM_HexDigit(s.at(1 + 2 * i)), lo = NUM_HexDigit(s.at(2 + 2 * i));
        if (hi < 0 || lo < 0)
            valid = false;
        buf[i] = quint8(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
        sum = quint8(sum + buf[i]);
    }

    if (!valid) {
        hSetError(HEX_ERR_DIGIT, QStringLiteral("non hex digit(s) found"));
    } else if (sum != 0) {
        hSetError(HEX_ERR_CHECKSUM, QStringLiteral("data checksum"));
    } else if (s.size() != 2 * buf[0] + 11) {
        hSetError(HEX_ERR_LENGTH, QStringLiteral("data length"));
    } else {
        length = buf[0];
        address = buf[1] * 256 + buf[2];
        type = buf[3];
        data = QByteArray(reinterpret_cast<const char*>(buf + 4), byteCount - 4);
    }
    return hexError.cod == 0;
}

namespace {

// The single pass over the lines; store(i, byte) puts a byte into the caller's buffer.
template <typename TStore>
quint32 loadLines(const QStringList& lines, TStore&& store, quint32 bufOff, quint32 bufSiz, quint32 adrMin,
                  quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    hClearError();
    result = THEX_LOAD();
    quint32 offset = 0;
    bool endSeen = false;
    int n = 0;

    if (lines.isEmpty())
        hSetError(HEX_ERR_NOLINES, QStringLiteral("no data found"));

    for (; n < lines.size() && hexError.cod == 0 && !endSeen; ++n) {
        ++result.lines;
        qint32 type, address, length;
        QByteArray data;
        if (!hParseRecord(blankControls(lines.at(n)), type, address, data, length))
            break;
        const auto* d = reinterpret_cast<const quint8*>(data.constData());
        switch (type) {
        case 0x00:
            for (int k = 0; k < length; ++k) {
                const quint32 a = quint32(address) + offset + quint32(k);
                if (a >= adrMin && a <= adrMax) {
                    result.aHi = std::max(result.aHi, a);
                    result.aLo = std::min(result.aLo, a);
                    const quint32 i = a - bufOff;   // wraps to a huge index below bufOff
                    if (i < bufSiz) {
                        store(i, d[k]);
                        ++result.count;
                    } else {
                        hSetError(HEX_ERR_BUFFER, QStringLiteral("data exceeds buffer size"));
                    }
                } else if (!tolerant) {
                    hSetError(HEX_ERR_RANGE, QStringLiteral("data out of specified range"));
                }
            }
            break;
        case 0x01:
            endSeen = true;
            break;
        case 0x02:
            if (address != 0 || length != 2)
                hSetError(HEX_ERR_SEGMENT, QStringLiteral("illegal segment declaration"));
            else
                offset = (quint32(d[0]) * 256 + d[1]) * 16;
            break;
        case 0x04:
            if (address != 0 || length != 2)
                hSetError(HEX_ERR_LINEAR, QStringLiteral("illeagal linear offset declaration"));
            else
                offset = (quint32(d[0]) * 256 + d[1]) * 65536;
            break;
        case 0x63:
            hSetError(HEX_ERR_CMD99, QStringLiteral("unsupported command \"99\""));
            break;
        default:
            hSetError(HEX_ERR_TYPE, QStringLiteral("unsupported command <%1>")
                                        .arg(QString::number(type, 16).toUpper(), 2, QLatin1Char('0')));
            break;
        }
    }

    // A file is whole only up to its end record: without one it may have been cut anywhere, and
    // text after it is a second file or a damaged one. Blank lines after it are no data.
    if (hexError.cod == 0 && !endSeen && !lines.isEmpty())
        hSetError(HEX_ERR_NOEND, QStringLiteral("no end of file record"));
    for (; hexError.cod == 0 && n < lines.size(); ++n) {
        if (!blankControls(lines.at(n)).trimmed().isEmpty())
            hSetError(HEX_ERR_AFTEREND, QStringLiteral("data after end of file record"));
    }
    if (result.count == 0)
        hSetError(HEX_ERR_NODATA, QStringLiteral("no data at all"));
    return hexError.cod;
}

} // namespace

quint32 hLoadFromTSLHex(const QStringList& lines, quint8* image, quint8* map, quint32 bufOff,
                        quint32 bufSiz, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result)
{
    auto store = [&](quint32 i, quint8 b) {
        image[i] = b;
        if (map)
            map[i] = 0xFF;
    };
    return loadLines(lines, store, bufOff, bufSiz, adrMin, adrMax, tolerant, result);
}

quint32 hLoadFromTSLHex(const QStringList& lines, THexImage& image, quint32 bufOff, quint32 adrMin,
                        quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    auto store = [&](quint32 i, quint8 b) { image.store(i, b); };
    return loadLines(lines, store, bufOff, image.size(), adrMin, adrMax, tolerant, result);
}

// ---- Paged image --------------------------------------------------------------------------------

THexImage::TPage::TPage()
{
    memset(data, quint8(HEX_Blank), sizeof data);
    memset(written, 0, sizeof written);
}

THexImage::THexImage(const QByteArray& bytes) : THexImage(quint32(bytes.size()))
{
    for (quint32 i = 0; i < total; ++i) {
        if (bytes.at(qsizetype(i)) != HEX_Blank)
            store(i, quint8(bytes.at(qsizetype(i))));
    }
}

quint8 THexImage::at(quint32 i) const
{
    const TPage* p = i < total ? pages[i / PageSize].get() : nullptr;
    return p ? p->data[i % PageSize] : quint8(HEX_Blank);
}

bool THexImage::written(quint32 i) const
{
    const TPage* p = i < total ? pages[i / PageSize].get() : nullptr;
    const quint32 o = i % PageSize;
    return p && (p->written[o / 8] & (1u << (o % 8)));
}

void THexImage::store(quint32 i, quint8 b)
{
    if (i >= total)
        return;
    std::unique_ptr<TPage>& p = pages[i / PageSize];
    if (!p)
        p = std::make_unique<TPage>();
    const quint32 o = i % PageSize;
    p->data[o] = b;
    p->written[o / 8] = quint8(p->written[o / 8] | (1u << (o % 8)));
}

QByteArray THexImage::bytes(quint32 index, quint32 n) const
{
    QByteArray out(qsizetype(n), HEX_Blank);
    for (quint32 k = 0; k < n;) {
        const quint32 i = index + k;
        if (i < index || i >= total)   // past the end (or wrapped): erased
            break;
        const quint32 o = i % PageSize;
        const quint32 piece = std::min(n - k, PageSize - o);
        if (const TPage* p = pages[i / PageSize].get())
            memcpy(out.data() + k, p->data + o, piece);
        k += piece;
    }
    return out;
}

qint64 THexImage::lastWritten(qint64 from) const
{
    for (qint64 i = std::min<qint64>(from, qint64(total) - 1); i >= 0;) {
        const TPage* p = pages[size_t(i) / PageSize].get();
        if (!p) {
            i = qint64(i / PageSize) * PageSize - 1;   // a page never written: skip it whole
            continue;
        }
        if (written(quint32(i)))
            return i;
        --i;
    }
    return -1;
}

quint32 hLoadFromTSLHex(const QStringList& lines, QByteArray& image, QByteArray* map,
                        quint32 bufOff, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result)
{
    quint8* m = nullptr;
    if (map) {
        if (map->size() != image.size())
            map->resize(image.size());
        m = reinterpret_cast<quint8*>(map->data());
    }
    return hLoadFromTSLHex(lines, reinterpret_cast<quint8*>(image.data()), m, bufOff,
                           quint32(image.size()), adrMin, adrMax, tolerant, result);
}

QByteArray picPackRow(const QByteArray& raw)
{
    QByteArray packed;
    packed.reserve(raw.size() / 4 * 3);
    for (int g = 0; g + 8 <= raw.size(); g += 8) {
        for (int k : {0, 1, 2, 6, 4, 5})
            packed.append(raw.at(g + k));
    }
    return packed;
}

bool picRowIsBlank(const QByteArray& raw)
{
    for (char c : raw)
        if (quint8(c) != 0xFF)
            return false;
    return true;
}

bool picGetRow(const THexImage& image, quint32 index, int n, QByteArray& packed)
{
    const QByteArray raw = image.bytes(index, quint32(4 * n));
    packed = picPackRow(raw);
    return !picRowIsBlank(raw);
}

bool picGetRow(const QByteArray& image, quint32 index, int n, QByteArray& packed)
{
    QByteArray raw(4 * n, HEX_Blank);
    if (index < quint32(image.size())) {
        const int avail = int(std::min<qint64>(raw.size(), qint64(image.size()) - index));
        memcpy(raw.data(), image.constData() + index, size_t(avail));
    }
    packed = picPackRow(raw);
    return !picRowIsBlank(raw);
}
