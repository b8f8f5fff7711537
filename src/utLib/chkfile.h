// The protective layers of the program's own text files (dictionaries, exported datasets), each
// an operation on a list of lines: a checksum trailer "CheckSum=<XXXXXXXX>" that detects edits,
// an enciphered block of hex lines under the header "Absqualuation data=<XXXXXXXX>", and a
// Base64 wrapping of the whole file. Also the comment remover used on dictionaries.
//
// Keys and cipher parameters are settings of the options file (see CHK_Keys) with built-in
// defaults, so files written by one install verify and decipher on another.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>

// ---- Text files and the 8-bit code page ------------------------------------------------------

// The 8-bit code page of files without a byte-order mark (Windows-1252, the code page the
// device's service files have always been written in). Characters it lacks become "?".
QByteArray CHK_ToCodePage(const QString& text);
QString CHK_FromCodePage(const QByteArray& bytes);

enum class TCHK_ENCODING { CodePage, Utf8, Utf16LE, Utf16BE };

// Decodes text by its byte-order mark (UTF-8, UTF-16 LE/BE), else as the 8-bit code page.
QString CHK_DecodeText(const QByteArray& bytes, TCHK_ENCODING* encoding = nullptr);
QByteArray CHK_EncodeText(const QString& text, TCHK_ENCODING encoding);  // with the mark

// Lines split at CR LF, CR or LF; a final line end adds no empty line.
QStringList CHK_SplitLines(const QString& text);
// The same lines as views into text (which must outlive them): no line is copied.
QList<QStringView> CHK_LineViews(const QString& text);

// The largest file of each kind the program reads whole. A bigger one cannot be of that kind
// (a chip's whole firmware is about 2 MiB of HEX text, a dataset of every parameter well below
// 1 MiB even in its protected form), and reading it would only exhaust the memory.
constexpr qint64 CHK_MiB = 1024 * 1024;
constexpr qint64 CHK_HexLimit = 32 * CHK_MiB;        // firmware and executive HEX files
constexpr qint64 CHK_TextLimit = 8 * CHK_MiB;        // dictionaries, datasets, templates
constexpr qint64 CHK_SettingsLimit = 1 * CHK_MiB;    // options and settings files
constexpr qint64 CHK_StateLimit = 64 * CHK_MiB;      // the simulator's state file

// The bytes of a file of at most limit bytes, read without ever holding more (a device file
// that never ends is refused as well); false when it cannot be read or is larger, and
// CHK_LastReadError says which.
bool CHK_ReadBytes(const QString& path, QByteArray& bytes, qint64 limit);
// "path: reason" of the last failed read ("" after a successful one).
QString CHK_LastReadError();

// Reads a text file of at most limit bytes as lines with byte-order-mark detection; false when
// it cannot be read (CHK_LastReadError). lastLineCut tells that the file ends inside its last
// line (no line end after it): a file the program wrote ends every line, so such a file was cut
// off.
bool CHK_ReadLines(const QString& path, QStringList& lines, TCHK_ENCODING* encoding = nullptr,
                   bool* lastLineCut = nullptr, qint64 limit = CHK_TextLimit);
// The whole text of a file, decoded and limited as CHK_ReadLines does; false when it cannot be read.
bool CHK_ReadText(const QString& path, QString& text, TCHK_ENCODING* encoding = nullptr, qint64 limit = CHK_TextLimit);
// Writes lines each ended by CR LF in the given encoding. True only when every byte reached the
// disk; on failure the old file (if any) is kept unchanged and CHK_LastWriteError says why.
bool CHK_WriteLines(const QString& path, const QStringList& lines, TCHK_ENCODING encoding);
// A new file that never takes the place of another and appears under its name only complete.
// It is written as a partial file beside the name ("<name>.part-XXXXXX", held by this object and
// deleted with it unless published) and given its name in one step that fails when the name is
// taken by then. The partial file of a program that was killed stays empty (it is written only
// at the end) and is deleted by CHK_RemoveLeftPartials.
class TCHK_NEW_FILE {
public:
    TCHK_NEW_FILE() = default;
    ~TCHK_NEW_FILE();
    TCHK_NEW_FILE(const TCHK_NEW_FILE&) = delete;
    TCHK_NEW_FILE& operator=(const TCHK_NEW_FILE&) = delete;

    // Creates the partial file beside path; false (CHK_LastWriteError says why) when the folder
    // takes no new file.
    bool begin(const QString& path);
    // The lines as CHK_WriteLines writes them, every byte on the disk; false with the reason.
    bool write(const QStringList& lines, TCHK_ENCODING encoding);
    // Gives the written file the name path (Exists: another file has it, nothing changed).
    enum class TResult { Published, Exists, Failed };
    TResult publish(const QString& path);

private:
    QFile partial;
    QString name;   // the name it was begun for, which its errors give
};
// Deletes the partial files of TCHK_NEW_FILE left empty beside the files of folder that match
// nameMask (a wildcard pattern), unless a program still holds them; the number deleted.
int CHK_RemoveLeftPartials(const QString& folder, const QString& nameMask);
// "path: reason" of the last failed write, "" after a successful one.
QString CHK_LastWriteError();
// The code of a file that could not be written in "ERROR(code)=<...>" lines.
constexpr qint32 CHK_WriteErrorCode = 901;

// What the writer's system calls answer, where no test can make a file system answer so on
// demand: a network share, a quota or delayed allocation refuse blocks only when they are
// forced to the disk. A test sets the error number the flush fails with (errno values, 0: the
// call runs); CHK_ResetWriteFaults puts the real calls back.
struct TCHK_WRITE_FAULTS {
    int syncError = 0;
};
TCHK_WRITE_FAULTS& CHK_WriteFaults();
void CHK_ResetWriteFaults();

// ---- Checksum trailer -------------------------------------------------------------------------

// The text a checksum line holds after upper-casing.
inline constexpr const char* CHK_Marker = "CHECKSUM=<";

// A line counts as a checksum line when its upper-cased text contains CHK_Marker.
bool CHK_IsSumLine(const QString& line);

// Sum of one line: lineNo * factor + sum of (code unit << (lineNo mod 16)), modulo 2^32.
// lineNo is the 1-based position in the list; the factor is the key under CHK_Keys().factorMask.
quint32 CHK_LineSum(const QString& line, int lineNo, quint32 key);

struct TCHK_RESULT {
    quint32 computed = 0;  // sum over every line that is not a checksum line
    quint32 stored = 0;    // value of the first checksum line, 0 without one
};
TCHK_RESULT CHK_Compute(const QStringList& lines, quint32 key);

// True when the list has a line and the computed sum equals the stored value.
bool CHK_Verify(const QStringList& lines, quint32 key);

// Replaces every checksum line by a single trailer with the sum of the lines above it.
void CHK_Stamp(QStringList& lines, quint32 key);

// Stamps a text file in place, keeping its encoding; a missing file is left alone.
// False when the file exists but could not be read or written back.
bool CHK_StampFile(const QString& path, quint32 key);

// Deletes every line that holds "CHECKSUM=<" once blanks are removed and it is upper-cased.
void CHK_RemoveLines(QStringList& lines);

// ---- Enciphered data block --------------------------------------------------------------------

inline constexpr const char* BLK_HeaderPrefix = "Absqualuation data=<";

struct TBLK_PARAMS {
    std::array<quint32, 4> k{};  // 128-bit key
    quint32 delta = 0;           // round constant
};

// Enciphers every line (8-bit code page, blank-padded to 8-byte blocks) into hex text with 0..6
// noise digits and puts the block header in front.
void BLK_Encode(QStringList& lines, const TBLK_PARAMS& params);

// Undoes BLK_Encode. A list without the header is left as it is and fails; success means the
// block count agreed with the header. Trailing blanks of the original lines are not restored.
bool BLK_Decode(QStringList& lines, const TBLK_PARAMS& params);

// ---- Base64 wrapping --------------------------------------------------------------------------

// RFC 4648 alphabet with "=" padding, cut into lines of 76 characters.
// False (and no lines) for an empty byte stream.
bool B64_Encode(const QByteArray& bytes, QStringList& lines);

// Walks all lines, carrying partial groups across line ends; an "=" ends a line's data, any
// other character outside the alphabet fails the whole decoding. True when it gave bytes.
bool B64_Decode(const QStringList& lines, QByteArray& bytes);

// ---- Comment removal --------------------------------------------------------------------------

// Removes "//" comments and "/* ... */" blocks (which may span lines); lines that held only a
// comment disappear, blank lines without a comment stay.
void TXT_StripComments(QStringList& lines);

// ---- Keys ------------------------------------------------------------------------------------

// The keys in use, read once from the options file ("FileProtection" section) with the built-in
// values as defaults; CHK_ResetKeys makes the next call read them again (tests, settings reload).
struct TCHK_KEYS {
    quint32 dictKey = 0;     // checksum key of dictionaries
    quint32 dataKey = 0;     // checksum key of dataset and firmware data files
    quint32 factorMask = 0;  // 8-bit mask that takes the per-key line factor from a key
    TBLK_PARAMS cipher;      // cipher of dataset files
};
const TCHK_KEYS& CHK_Keys();
void CHK_ResetKeys();

// Built-in defaults of the keys.
TCHK_KEYS CHK_DefaultKeys();
