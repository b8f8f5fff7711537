// Intel HEX loader: one pass over the record lines into a caller-owned image buffer.
#include "uhLib/ihex.h"
#include "utLib/fmt.h"

#include <algorithm>
#include <cstring>

namespace {

THEX_ERROR hexError;

// A record's text without the characters dropped(c) says are not part of it; a line holding
// none (nearly every line of a file) is read in place, not copied.
template <typename TDropped>
QStringView withoutDropped(QStringView line, TDropped dropped, QString& storage)
{
    if (std::none_of(line.begin(), line.end(), dropped))
        return line;
    storage.clear();
    storage.reserve(line.size());
    for (QChar c : line)
        if (!dropped(c))
            storage.append(c);
    return storage;
}

// The loader treats every character outside 33..127 as a blank (a line's carriage return, a
// tab, anything beyond 7-bit ASCII) and records are read without their blanks.
constexpr auto blankInFile = [](QChar c) { return c.unicode() <= 32 || c.unicode() > 127; };

// One record's text, blanks already gone, decoded into buf (length, address, type, data,
// checksum): the number of bytes, or 0 and what is wrong (the loader's code and text).
struct TRecordFault {
    quint32 code = 0;
    const char* text = nullptr;
};

int decodeRecord(QStringView s, quint8 (&buf)[HEX_LineBufSize], TRecordFault& fault)
{
    auto refuse = [&](quint32 code, const char* text) {
        fault = {code, text};
        return 0;
    };
    if (s.size() < 11)
        return refuse(HEX_ERR_SHORT, "data string is too short for iHEX");
    if (s.at(0) != QLatin1Char(':'))
        return refuse(HEX_ERR_COLON, "format violation \":\"");
    if (s.size() % 2 == 0)
        return refuse(HEX_ERR_ODD, "number of digits is not even");
    // A line longer than the longest legal record cannot have a matching length byte; refuse it
    // before decoding a single byte.
    const int byteCount = int((s.size() - 1) / 2);
    if (byteCount > HEX_LineBufSize)
        return refuse(HEX_ERR_LENGTH, "data length");

    const QChar* text = s.data() + 1;
    quint8 sum = 0;
    int digits = 0;   // negative once a character is no digit (NUM_HexDigit's -1)
    for (int i = 0; i < byteCount; ++i) {
        const int hi = NUM_HexDigit(text[2 * i]), lo = NUM_HexDigit(text[2 * i + 1]);
        digits |= hi | lo;
        buf[i] = quint8((hi << 4) | lo);
        sum = quint8(sum + buf[i]);
    }

    if (digits < 0)
        return refuse(HEX_ERR_DIGIT, "non hex digit(s) found");
    if (sum != 0)
        return refuse(HEX_ERR_CHECKSUM, "data checksum");
    if (s.size() != 2 * buf[0] + 11)
        return refuse(HEX_ERR_LENGTH, "data length");
    return byteCount;
}

// As decodeRecord, the error record set on a fault.
int decodeRecord(QStringView s, quint8 (&buf)[HEX_LineBufSize])
{
    TRecordFault fault;
    const int n = decodeRecord(s, buf, fault);
    if (n == 0)
        hSetError(fault.code, QString::fromLatin1(fault.text));
    return n;
}

// A line of the file as the loader reads it. A record that decodes as it stands holds nothing
// but its colon and digits, so only a line that does not is read again without its blanks.
int decodeFileLine(QStringView line, quint8 (&buf)[HEX_LineBufSize], QString& storage)
{
    TRecordFault ignored;
    if (const int n = decodeRecord(line, buf, ignored))
        return n;
    return decodeRecord(withoutDropped(line, blankInFile, storage), buf);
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

    // Only blanks are removed here (the loader drops control characters too). Case does not
    // matter to the digits; beyond ASCII, where folding may change a line's length, the text
    // is folded as it always was.
    QString storage;
    QStringView s = withoutDropped(line, [](QChar c) { return c == QLatin1Char(' '); }, storage);
    QString upper;
    if (std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 127; })) {
        upper = s.toString().toUpper();
        s = upper;
    }

    quint8 buf[HEX_LineBufSize];
    if (const int n = decodeRecord(s, buf)) {
        length = buf[0];
        address = buf[1] * 256 + buf[2];
        type = buf[3];
        data = QByteArray(reinterpret_cast<const char*>(buf + 4), n - 4);
    }
    return hexError.cod == 0;
}

namespace {

// The single pass over the lines; store(i, bytes, n) puts n bytes into the caller's buffer.
template <typename TStore>
quint32 loadLines(const QList<QStringView>& lines, TStore&& store, quint32 bufOff, quint32 bufSiz, quint32 adrMin,
                  quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    hClearError();
    result = THEX_LOAD();
    quint32 offset = 0;
    bool endSeen = false;
    int n = 0;
    QString storage;   // the rare line with blanks, read without them

    if (lines.isEmpty())
        hSetError(HEX_ERR_NOLINES, QStringLiteral("no data found"));

    for (; n < lines.size() && hexError.cod == 0 && !endSeen; ++n) {
        ++result.lines;
        quint8 buf[HEX_LineBufSize];
        if (decodeFileLine(lines.at(n), buf, storage) == 0)
            break;
        const int length = buf[0];
        const quint32 address = quint32(buf[1]) * 256 + buf[2];
        const int type = buf[3];
        const quint8* d = buf + 4;
        switch (type) {
        case 0x00:
            // A record wholly inside the window and the buffer (nearly every one) is stored as
            // one run; the others byte by byte, each refused byte with its error.
            if (const quint32 first = address + offset, last = first + quint32(length) - 1;
                length > 0 && last >= first && first >= adrMin && last <= adrMax && first >= bufOff
                && last - bufOff < bufSiz) {
                result.aHi = std::max(result.aHi, last);
                result.aLo = std::min(result.aLo, first);
                store(first - bufOff, d, quint32(length));
                result.count += quint32(length);
                if (first < HEX_ScanSize)
                    result.scanCount += std::min(last, HEX_ScanMax) - first + 1;
                break;
            }
            for (int k = 0; k < length; ++k) {
                const quint32 a = address + offset + quint32(k);
                if (a >= adrMin && a <= adrMax) {
                    result.aHi = std::max(result.aHi, a);
                    result.aLo = std::min(result.aLo, a);
                    const quint32 i = a - bufOff;   // wraps to a huge index below bufOff
                    if (i < bufSiz) {
                        store(i, d + k, 1);
                        ++result.count;
                        if (a < HEX_ScanSize)
                            ++result.scanCount;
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
        if (!withoutDropped(lines.at(n), blankInFile, storage).isEmpty())
            hSetError(HEX_ERR_AFTEREND, QStringLiteral("data after end of file record"));
    }
    if (result.count == 0)
        hSetError(HEX_ERR_NODATA, QStringLiteral("no data at all"));
    return hexError.cod;
}

quint32 loadFlat(const QList<QStringView>& lines, quint8* image, quint8* map, quint32 bufOff, quint32 bufSiz,
                 quint32 adrMin, quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    auto store = [&](quint32 i, const quint8* d, quint32 n) {
        memcpy(image + i, d, n);
        if (map)
            memset(map + i, 0xFF, n);
    };
    return loadLines(lines, store, bufOff, bufSiz, adrMin, adrMax, tolerant, result);
}

QList<QStringView> viewsOf(const QStringList& lines)
{
    QList<QStringView> views;
    views.reserve(lines.size());
    for (const QString& l : lines)
        views << l;
    return views;
}

} // namespace

quint32 hLoadFromTSLHex(const QStringList& lines, quint8* image, quint8* map, quint32 bufOff,
                        quint32 bufSiz, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result)
{
    return loadFlat(viewsOf(lines), image, map, bufOff, bufSiz, adrMin, adrMax, tolerant, result);
}

quint32 hLoadFromTSLHex(const QList<QStringView>& lines, THexImage& image, quint32 bufOff, quint32 adrMin,
                        quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    auto store = [&](quint32 i, const quint8* d, quint32 n) {
        quint32 first = 0;
        if (const quint32 twice = image.countWritten(i, n, first)) {
            if (result.overlap == 0)
                result.overlapAt = first + bufOff;
            result.overlap += twice;
        }
        image.store(i, d, n);
    };
    return loadLines(lines, store, bufOff, image.size(), adrMin, adrMax, tolerant, result);
}

quint32 hLoadFromTSLHex(const QStringList& lines, THexImage& image, quint32 bufOff, quint32 adrMin,
                        quint32 adrMax, bool tolerant, THEX_LOAD& result)
{
    return hLoadFromTSLHex(viewsOf(lines), image, bufOff, adrMin, adrMax, tolerant, result);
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

namespace {

// Sets the bits from..from+n-1 of a written map: the bits of partly covered bytes one by one,
// whole bytes at once.
void markWritten(quint8* map, quint32 from, quint32 n)
{
    quint32 k = from;
    const quint32 end = from + n;
    for (; k < end && k % 8 != 0; ++k)
        map[k / 8] = quint8(map[k / 8] | (1u << (k % 8)));
    const quint32 whole = (end - k) / 8;
    memset(map + k / 8, 0xFF, whole);
    for (k += 8 * whole; k < end; ++k)
        map[k / 8] = quint8(map[k / 8] | (1u << (k % 8)));
}

} // namespace

void THexImage::store(quint32 i, const quint8* d, quint32 n)
{
    while (n > 0 && i < total) {
        std::unique_ptr<TPage>& p = pages[i / PageSize];
        if (!p)
            p = std::make_unique<TPage>();
        const quint32 o = i % PageSize;
        const quint32 piece = std::min({n, PageSize - o, total - i});
        memcpy(p->data + o, d, piece);
        markWritten(p->written, o, piece);
        i += piece;
        d += piece;
        n -= piece;
    }
}

quint32 THexImage::countWritten(quint32 i, quint32 n, quint32& first) const
{
    quint32 count = 0;
    for (quint32 k = 0; k < n && i + k < total; ++k) {
        const TPage* p = pages[(i + k) / PageSize].get();
        if (!p) {
            k += PageSize - 1 - (i + k) % PageSize;   // a page never written: skip it whole
            continue;
        }
        if (written(i + k) && count++ == 0)
            first = i + k;
    }
    return count;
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

quint32 hLoadFromTSLHex(const QList<QStringView>& lines, QByteArray& image, QByteArray* map,
                        quint32 bufOff, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result)
{
    quint8* m = nullptr;
    if (map) {
        if (map->size() != image.size())
            map->resize(image.size());
        m = reinterpret_cast<quint8*>(map->data());
    }
    return loadFlat(lines, reinterpret_cast<quint8*>(image.data()), m, bufOff, quint32(image.size()), adrMin,
                    adrMax, tolerant, result);
}

quint32 hLoadFromTSLHex(const QStringList& lines, QByteArray& image, QByteArray* map,
                        quint32 bufOff, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result)
{
    return hLoadFromTSLHex(viewsOf(lines), image, map, bufOff, adrMin, adrMax, tolerant, result);
}

QByteArray picPackRow(const QByteArray& raw)
{
    QByteArray packed(raw.size() / 8 * 6, Qt::Uninitialized);
    char* to = packed.data();
    const char* from = raw.constData();
    for (qsizetype g = 0; g + 8 <= raw.size(); g += 8, from += 8) {
        for (int k : {0, 1, 2, 6, 4, 5})
            *to++ = from[k];
    }
    return packed;
}

bool picRowIsBlank(const QByteArray& raw)
{
    // Eight bytes at a time: every row of an image is asked.
    const char* const d = raw.constData();
    const qsizetype n = raw.size();
    qsizetype i = 0;
    for (quint64 word; i + 8 <= n; i += 8) {
        std::memcpy(&word, d + i, 8);
        if (word != ~quint64(0))
            return false;
    }
    for (; i < n; ++i)
        if (d[i] != HEX_Blank)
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
