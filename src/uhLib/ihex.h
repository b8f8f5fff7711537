// Intel HEX loader and the flash-row operations on a loaded PIC24 image.
//
// Every HEX source of the program (the firmware image to program, the same image when its
// signature is read, the programming executive) goes through hLoadFromTSLHex into a byte buffer
// the caller owns. HEX addresses are byte addresses, twice the program-memory address: each
// 24-bit instruction takes four bytes (low, middle, upper, and a "phantom" byte that HEX files
// carry as 0x00). A row of n instructions is 4*n image bytes and 3*n packed bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "utLib/log.h"

// ---- Image buffers ----------------------------------------------------------------------------

// Firmware image to program: all of program memory and the configuration registers.
constexpr quint32 HEX_ImageSize = 0x2100000;
constexpr quint32 HEX_ImageMax = 0x20FFFFF;
// Signature scan of an image: the first 1 MiB, configuration records skipped.
constexpr quint32 HEX_ScanSize = 0x100000;
constexpr quint32 HEX_ScanMax = 0xFFFFF;
// Programming executive: program memory 0x800000-0x807FFF.
constexpr quint32 HEX_ExecOffset = 0x1000000;
constexpr quint32 HEX_ExecSize = 0x10000;
constexpr quint32 HEX_ExecMax = 0x100FFFF;
// Image index of the first configuration byte (register 0xF80004), and the number of them.
constexpr quint32 HEX_FuseIndex = 0x1F00008;
constexpr int HEX_FuseMax = 8;
// What the image buffers are filled with before a load (erased flash) and the written map.
constexpr char HEX_Blank = char(0xFF);

// An image buffer in the layout above (index = HEX address - buffer offset) that pays only for
// what a load stores: bytes no record wrote read as erased (HEX_Blank) and take no memory; the
// others live in pages made at their first byte, which also remember which bytes were written
// (the written map). A 33 MiB programming window costs the few hundred KiB a firmware fills.
class THexImage {
public:
    explicit THexImage(quint32 size = 0) : total(size), pages((size + PageSize - 1) / PageSize) {}
    // A whole buffer: every byte that is not erased counts as written.
    THexImage(const QByteArray& bytes);

    quint32 size() const { return total; }
    quint8 at(quint32 i) const;
    bool written(quint32 i) const;
    // Stores a byte and marks it written; an index beyond the size is ignored.
    void store(quint32 i, quint8 b)   // inline: a load stores every byte of a file through it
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
    // n bytes from d stored from index i on; those beyond the size are ignored.
    void store(quint32 i, const quint8* d, quint32 n);
    // n bytes from index, erased beyond the size.
    QByteArray bytes(quint32 index, quint32 n) const;
    // The highest written index at most from; -1 when none.
    qint64 lastWritten(qint64 from) const;
    // How many of the n bytes from index i on were written; first gets the index of the first.
    quint32 countWritten(quint32 i, quint32 n, quint32& first) const;

private:
    static constexpr quint32 PageSize = 0x10000;
    struct TPage {
        TPage();
        quint8 data[PageSize];
        quint8 written[PageSize / 8];
    };
    quint32 total;
    std::vector<std::unique_ptr<TPage>> pages;
};
// Decoded bytes one record line may hold: length, address, type, up to 255 data bytes (the most
// a length byte can announce), checksum.
constexpr int HEX_LineBufSize = 1 + 2 + 1 + 255 + 1;

// ---- Error record -----------------------------------------------------------------------------

using THEX_ERROR = TERROR_OBJECT;

// Codes of the loader and the texts the error record then holds.
enum : quint32 {
    HEX_ERR_RANGE = 301,      // "data out of specified range"
    HEX_ERR_SEGMENT = 302,    // "illegal segment declaration"
    HEX_ERR_LINEAR = 303,     // "illeagal linear offset declaration"
    HEX_ERR_CMD99 = 304,      // "unsupported command "99""
    HEX_ERR_TYPE = 305,       // "unsupported command <TT>"
    HEX_ERR_NOLINES = 306,    // "no data found"
    HEX_ERR_NODATA = 307,     // "no data at all"
    HEX_ERR_BUFFER = 308,     // "data exceeds buffer size"
    HEX_ERR_NOEND = 309,      // "no end of file record" (a file cut short)
    HEX_ERR_AFTEREND = 310,   // "data after end of file record"
    HEX_ERR_SHORT = 401,      // "data string is too short for iHEX"
    HEX_ERR_COLON = 402,      // "format violation ":""
    HEX_ERR_ODD = 403,        // "number of digits is not even"
    HEX_ERR_DIGIT = 404,      // "non hex digit(s) found"
    HEX_ERR_CHECKSUM = 405,   // "data checksum"
    HEX_ERR_LENGTH = 406,     // "data length" (also a line too long for the line work buffer)
};

// The loader's process-wide error record: the first error of a load stays.
const THEX_ERROR& hError();
void hClearError();
void hSetError(quint32 code, const QString& text);

// ---- Loading ----------------------------------------------------------------------------------

// One record line. On success: type, 16-bit address field, length byte, and data = the L data
// bytes followed by the checksum byte. Type, address and length are -1 when the line is refused.
bool hParseRecord(const QString& line, qint32& type, qint32& address, QByteArray& data, qint32& length);

struct THEX_LOAD {
    quint32 count = 0;          // bytes stored
    quint32 aLo = 0x7FFFFFFF;   // lowest address stored (inside the window)
    quint32 aHi = 0;            // highest address stored
    quint32 lines = 0;          // lines read; on failure the number of the failing line
    quint32 scanCount = 0;      // of count, the bytes stored at addresses below HEX_ScanSize
                                // (what a signature scan of the same lines would store)
    quint32 overlap = 0;        // bytes stored where an earlier record had stored one (the later
    quint32 overlapAt = 0;      // wins), and the address of the first; paged images only
};

// Loads HEX lines into image (bufSiz bytes, index = address - bufOff). map, when given, has the
// same size and gets 0xFF wherever a byte was stored. Bytes outside adrMin..adrMax are an error
// (301) unless tolerant, then they are skipped. Returns the error code (0 = success); result is
// filled even on failure.
quint32 hLoadFromTSLHex(const QStringList& lines, quint8* image, quint8* map, quint32 bufOff,
                        quint32 bufSiz, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result);

// The same into a paged image (bufSiz is image.size()); the image keeps the written map itself.
quint32 hLoadFromTSLHex(const QStringList& lines, THexImage& image, quint32 bufOff, quint32 adrMin,
                        quint32 adrMax, bool tolerant, THEX_LOAD& result);

// The same on QByteArray buffers (bufSiz is image.size(); map is null or the same size).
quint32 hLoadFromTSLHex(const QStringList& lines, QByteArray& image, QByteArray* map,
                        quint32 bufOff, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result);

// The last two on lines that are views into a text read whole (CHK_LineViews): no line copied.
quint32 hLoadFromTSLHex(const QList<QStringView>& lines, THexImage& image, quint32 bufOff, quint32 adrMin,
                        quint32 adrMax, bool tolerant, THEX_LOAD& result);
quint32 hLoadFromTSLHex(const QList<QStringView>& lines, QByteArray& image, QByteArray* map,
                        quint32 bufOff, quint32 adrMin, quint32 adrMax, bool tolerant,
                        THEX_LOAD& result);

// ---- Rows ------------------------------------------------------------------------------------

// Raw row (4*n bytes from image[index], bytes past the buffer's end read as erased) packed into
// 3*n bytes; true when the raw row is not blank.
bool picGetRow(const QByteArray& image, quint32 index, int n, QByteArray& packed);
bool picGetRow(const THexImage& image, quint32 index, int n, QByteArray& packed);

// Two instructions (8 raw bytes) become 6 packed bytes: bytes 0, 1, 2, 6, 4, 5. Phantom bytes go.
QByteArray picPackRow(const QByteArray& raw);

// True when every raw byte, phantom bytes included, is 0xFF.
bool picRowIsBlank(const QByteArray& raw);
