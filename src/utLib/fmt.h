// Text, number and time formatting: the time-stamp mini-language, the number-format engines of
// parameter format texts, duration and operating-time texts, lenient text-to-number reading, hex
// conversions and the string/token tools (name:value lists, key=value lines, "¦" fields).
// Stateless free functions; positions in texts are 1-based; only U+0020 counts as a blank.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

// ---- Time and date texts -------------------------------------------------------------------

// Fields: %<width><letter>, Y year, O month, D day, H hour, I minute, M month until the first
// H/S/F/M field and minute after it, S second, F millisecond, W day name ("SUN".."SAT").
QString FMT_DateTime(const QString& format, const QDateTime& when);
QString FMT_LogStamp(const QDateTime& when);   // "%4y-%2o-%2d_%2h:%2i:%2s.%3f"
QString FMT_Stamp(const QDateTime& when);      // "%4y-%2m-%2d_%2h:%2m:%2s"
QString FMT_YearRange(int firstYear);          // "2019" or "2019-2023" up to the current year
QString FMT_YearRange(int firstYear, int currentYear);
// The current local time, from the clock object (TClock::localTime); tests may pin it with
// FMT_SetNow (nullptr returns it to the clock).
QDateTime FMT_Now();
void FMT_SetNow(std::function<QDateTime()> now);

// ---- Decimal padding -----------------------------------------------------------------------

QString FMT_IntPad(qint32 value, int width, bool zeroFill, bool forceSign);
QString FMT_UIntPad(quint32 value, int width, bool zeroFill);
QString FMT_Int64Pad(int width, bool zeroFill, bool forceSign, qint64 value);
QString FMT_UInt64Pad(int width, bool zeroFill, quint64 value);

// ---- Number-format engines -----------------------------------------------------------------

// Format texts: "0B<n>" binary, "0D<n>" decimal, "0X<n>" hex, else fixed point "[-][0]c[.d]"
// (or "," as separator).
QString FMT_NumU32(quint32 value, const QString& format);
QString FMT_NumS64(qint64 value, const QString& format);
QString FMT_NumU64(quint64 value, const QString& format);

// Reads a fixed-point format text: integer digits c, decimals d, separator and fill character.
struct TFMT_FIXED {
    int intDigits = 0;
    int decimals = 0;
    QChar separator = u'.';
    QChar fill = u' ';
};
TFMT_FIXED FMT_ParseFixed(const QString& format);

// ---- Counters ------------------------------------------------------------------------------

QString FMT_OperatingTime(quint32 seconds, int style);   // style 7: "000012,500"
QString FMT_Duration(quint32 value, bool milliseconds);  // "1d 1h 1min 1s", "999ms", "0"
QString FMT_Binary32(quint32 value, int minDigits);
QString FMT_Binary64(quint64 value, int minDigits);
QString FMT_BytesToHex(const QByteArray& bytes);          // "0A1B", upper case, no separators

// Upper-case hex with zero fill to the digit count: FMT_Hex(0x2E, 2) = "2E"; FMT_Hex0x the same
// after "0x": FMT_Hex0x(0x2E, 4) = "0x002E". Longer values keep all their digits.
QString FMT_Hex(quint64 value, int digits);
QString FMT_Hex0x(quint64 value, int digits);

// A text from outside (a device, a bridge's EEPROM) as one line that shows what it holds: every
// control character (C0, DEL, C1, the line and paragraph separators, the direction overrides) as
// "\xNN" or "\uNNNN", so it can neither end a line, move the cursor nor reorder what follows.
QString FMT_Printable(const QString& text);

// ---- Text to value -------------------------------------------------------------------------

qint32 STR_ToInt(const QString& text);     // "- 1 2" = -12, "12a" = 0
quint32 STR_ToUInt(const QString& text);
bool STR_IsHex(const QString& text);
quint32 STR_HexToInt(const QString& text); // "0x", "$" prefixes; any bad digit gives 0
QByteArray STR_HexToBytes(const QString& text);
bool STR_ToBool(const QString& text);      // "1" or "TRUE", blanks removed, any case

// ---- String and token operations ------------------------------------------------------------

inline constexpr char16_t STR_FieldSep = u'\u00A6';  // "¦"

QString STR_RemoveChar(const QString& text, QChar c);
QString STR_RemoveSpaces(const QString& text);
QString STR_ReplaceChar(const QString& text, QChar from, QChar to);
QString STR_TrimRight(const QString& text);
QString STR_TrimLeft(const QString& text);
int STR_PosFirst(QChar c, const QString& text);
int STR_PosLast(QChar c, const QString& text);
QString STR_Between(const QString& text, QChar open, QChar close);
QString STR_Delete(const QString& text, int position, int count);
QString STR_Head(const QString& text, int position, int extra);
QString STR_Tail(const QString& text, int position, int extra);
QString STR_NextToken(QString& list, QChar delimiter);
QString STR_NextTokenQuoted(QString& list, QChar delimiter);
void STR_SplitKeyValue(const QString& line, QString& key, QString& value);
QString STR_GetField(const QString& text, int index);
QString STR_SetField(const QString& text, const QString& field, int index);
QString STR_LookupPair(const QString& name, const QString& list);        // "" when absent
QString STR_LookupPairQuoted(const QString& name, const QString& list);  // "\"value\"" or name
QByteArray STR_PadBytes(const QByteArray& bytes, char fill, int length);

// Masked search: "#" digit, "$" digit or letter, "^" byte 0, "|" one of DFSV, "~" any byte,
// "§" letter, "°" hex digit, anything else itself. On a match, result holds the matched bytes
// followed by the bytes up to the next 0 byte (or the buffer end), at most maxResult bytes.
bool STR_FindPattern(const QString& pattern, const char* buffer, qsizetype length, int maxResult,
                     QByteArray& result);
bool STR_FindPattern(const QString& pattern, const QByteArray& buffer, int maxResult,
                     QByteArray& result);

// ---- Small numeric and display operations ---------------------------------------------------

qint32 NUM_Clamp(qint32 value, qint32 low, qint32 high);
quint32 NUM_ClampU(quint32 value, quint32 low, quint32 high);
qint32 NUM_SignExtend(quint32 value, int size);       // size in bytes (1..3) or bits (> 7)
qint64 NUM_SignExtend64(int size, quint64 value);      // size in bytes 1..7
quint32 NUM_BcdToInt(quint32 bcd);                     // 0x1234 -> 1234
// 0..15 for 0-9, A-F, a-f; else -1. A table, inline: the HEX loader asks it for every character
// of a file.
inline constexpr auto NUM_HexDigitTable = [] {
    std::array<qint8, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[size_t(c)] = qint8(c >= '0' && c <= '9' ? c - '0'
                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                             : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    return t;
}();
constexpr int NUM_HexDigit(QChar c)
{
    return c.unicode() < 128 ? NUM_HexDigitTable[c.unicode()] : -1;
}
double NUM_DoubleFromWords(quint32 low, quint32 high);
inline int NUM_Choose(bool flag, int a, int b) { return flag ? a : b; }
inline QString NUM_Choose(bool flag, const QString& a, const QString& b) { return flag ? a : b; }
inline int NUM_BoolToInt(bool flag) { return flag ? 1 : 0; }
inline QString NUM_BoolText(bool flag) { return flag ? QStringLiteral("True") : QStringLiteral("False"); }

// Colours are 0xBBGGRR; values above 0xFFFFFF name a system colour by their low 24 bits.
void CLR_Split(quint32 colour, int& red, int& green, int& blue);
quint32 CLR_Make(int red, int green, int blue);
quint32 CLR_Scale(quint32 colour, int perMille);

// The colours the program's views use: one palette for every unit.
constexpr quint32 CLR_Black = 0x000000;
constexpr quint32 CLR_Red = 0x0000FF;
constexpr quint32 CLR_Orange = 0x0080FF;
constexpr quint32 CLR_Yellow = 0x00FFFF;
constexpr quint32 CLR_Lime = 0x00FF00;
constexpr quint32 CLR_MidGreen = 0x00B200;
constexpr quint32 CLR_Green = 0x008000;
constexpr quint32 CLR_Aqua = 0xFFFF00;
constexpr quint32 CLR_Silver = 0xC0C0C0;
constexpr quint32 CLR_Grey = 0x808080;
constexpr quint32 CLR_WindowText = 0xFF000008;   // the system's window-text colour
constexpr quint32 CLR_BtnFace = 0xFF00000F;      // the system's button-face colour

