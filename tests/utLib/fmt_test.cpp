#include "utLib/fmt.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include "qtprint.h"
#include "utLib/render/render.h"

#include <gtest/gtest.h>

namespace {

// Hour, minute, second and day have one digit and the milliseconds two, so missing zero padding
// shows up. Month 11 and minute 7 differ, which makes the double meaning of "m" visible.
const QDateTime kWhen(QDate(2023, 11, 5), QTime(9, 7, 3, 45));  // a Sunday

} // namespace

// A field is a percent sign, an optional single width digit and a letter. The width zero-pads
// numbers but never shortens them. The letters "o" and "i" give month and minute directly, while
// "m" depends on what was written before it: in "%2h%2m%2m" the hour comes first, so both "m"
// fields give minute 07.
TEST(Fmt, DateTimeMiniLanguage)
{
    const struct { const char* format; const char* text; } cases[] = {
        {"%4y-%2o-%2d_%2h:%2i:%2s.%3f", "2023-11-05_09:07:03.045"},
        {"%4y%2m%2d%2h%2m%2s", "20231105090703"},
        {"%4y-%2m-%2d_%2h:%2m:%2s", "2023-11-05_09:07:03"},
        {"%2d.%2m.%4y %2h:%2m", "05.11.2023 09:07"},
        {"%2m:%2h", "11:09"},            // month until the first hour field
        {"%2h%2m%2m", "090707"},         // minute once the hour was written
        {"%2m%2m", "1107"},              // a month by M clears the flag too
        {"%w %y", "SUN 2023"},
        {"%9w", "SUN"},
        {"%2y", "2023"},                 // never cut
        {"%4Y", "2023"},
        {"%10y", "2023"},                // one width digit, then "0Y"
        {"%%d", "5"},                    // no escape: the day
        {"100%", "100"},
        {"a%4", "a"},
        {"%4q|", "|"},                   // unknown letter writes nothing
        {"%3f", "045"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMT_DateTime(QString::fromUtf8(c.format), kWhen), QString::fromUtf8(c.text)) << c.format;
    EXPECT_EQ(FMT_LogStamp(kWhen), QStringLiteral("2023-11-05_09:07:03.045"));
    EXPECT_EQ(FMT_Stamp(kWhen), QStringLiteral("2023-11-05_09:07:03"));
    // The other end of the week. A valid date with a null time becomes midnight in QDateTime, so
    // the weekday can still be read.
    EXPECT_EQ(FMT_DateTime(QStringLiteral("%w"), QDateTime(QDate(2023, 11, 11), QTime())), QStringLiteral("SAT"));
}

TEST(Fmt, YearRangeAndPinnedNow)
{
    EXPECT_EQ(FMT_YearRange(2019, 2019), QStringLiteral("2019"));
    // An end year that is not later than the start collapses to the start year instead of giving a
    // reversed range.
    EXPECT_EQ(FMT_YearRange(2025, 2023), QStringLiteral("2025"));
    EXPECT_EQ(FMT_YearRange(2019, 2023), QStringLiteral("2019-2023"));
    // The overload with one argument takes its end year from this clock. The lambda needs no
    // capture because kWhen has namespace scope.
    FMT_SetNow([] { return kWhen; });
    EXPECT_EQ(FMT_YearRange(2020), QStringLiteral("2020-2023"));
    // Null brings back the real time. Without it the pinned 2023 date would leak into tests that
    // run later in the same process.
    FMT_SetNow(nullptr);
    EXPECT_NE(FMT_Now().date().year(), 0);
}

// The width is a minimum: longer numbers are written in full. The flag after it selects zeros or
// blanks as fill, and the last flag of the signed form asks for a plus sign.
TEST(Fmt, DecimalPadding)
{
    EXPECT_EQ(FMT_UIntPad(42, 5, true), QStringLiteral("00042"));
    EXPECT_EQ(FMT_UIntPad(42, 5, false), QStringLiteral("   42"));
    EXPECT_EQ(FMT_UIntPad(123456, 3, true), QStringLiteral("123456"));
    EXPECT_EQ(FMT_IntPad(-42, 4, true, false), QStringLiteral("-0042"));   // width counts digits only
    EXPECT_EQ(FMT_IntPad(42, 4, false, true), QStringLiteral("+  42"));
    // With the plus flag set, zero gets a blank in the sign column, so columns of mixed values
    // stay aligned.
    EXPECT_EQ(FMT_IntPad(0, 2, true, true), QStringLiteral(" 00"));
    // The magnitude 2147483648 does not fit a qint32, so negating the value in its own type would
    // overflow. The 64-bit case below has the same edge.
    EXPECT_EQ(FMT_IntPad(INT32_MIN, 0, false, false), QStringLiteral("-2147483648"));
    EXPECT_EQ(FMT_Int64Pad(0, false, false, INT64_MIN), QStringLiteral("-9223372036854775808"));
    // A negative width means no padding. The 64-bit forms take the value as their last argument.
    EXPECT_EQ(FMT_UInt64Pad(-3, true, 7), QStringLiteral("7"));
}

// The value is an integer with implied decimals. The digit after the separator says how many
// digits are decimals, and the number before it is the width of the integer part alone. So 5 with
// "5.2" gives 0.05, with the "0" padded to five places. A leading 0 selects zero fill, and 0x, 0B
// or 0D select the base. Blanks in the format are ignored.
TEST(Fmt, UnsignedNumberFormats)
{
    const struct { quint64 v; const char* f; const char* text; } cases[] = {
        {123, "", "123"},           {123, "0", "123"},          {123, "5", "  123"},
        {123, "05", "00123"},       {123, "3.1", " 12.3"},      {123, "3,1", " 12,3"},
        {5, "5.2", "    0.05"},     {5, "05.2", "00000.05"},    {0, "1.2", "0.00"},
        {1234567, "3.2", "12345.67"}, {255, "0x", "0xFF"},      {255, "0X4", "0x00FF"},
        {255, "0x 4", "0x00FF"},    {5, "0B8", "%00000101"},    {0, "0B", "%"},
        {7, "0D3", "007"},          {123456, "0D3", "123456"},  {5, "09", "000000005"},
        {123456, "3", "123456"},    {100, " 4 . 1", "  10.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMT_NumU32(quint32(c.v), QString::fromUtf8(c.f)), QString::fromUtf8(c.text)) << c.f;
    // One digit goes behind the point, which leaves the ten digits 1234567890. Width 11 then adds
    // a single zero.
    EXPECT_EQ(FMT_NumU64(12345678901ull, QStringLiteral("011.1")), QStringLiteral("01234567890.1"));
    // The 32-bit engine zero-fills at most 10 integer digits, the 64-bit ones 20.
    EXPECT_EQ(FMT_NumU32(1, QStringLiteral("012")), QStringLiteral("0000000001"));
    EXPECT_EQ(FMT_NumU64(1, QStringLiteral("012")), QStringLiteral("000000000001"));
}

// A negative value puts its minus in front of the padded integer part: -5 with "3.1" is "-", then
// "  0", then ".5". A format starting with "-" reserves that column for every value, showing a
// plus for positives and a blank for zero. Without it, 250 comes out one character shorter than
// -250.
TEST(Fmt, SignedNumberFormats)
{
    const struct { qint64 v; const char* f; const char* text; } cases[] = {
        {-5, "3.1", "-  0.5"},   {5, "-3.1", "+  0.5"},    {0, "-3.1", "   0.0"},
        {-5, "-03.1", "-000.5"}, {5, "-03.1", "+000.5"},   {250, "4.2", "   2.50"},
        {-250, "4.2", "-   2.50"}, {-12, "0D4", "-0012"},  {-1, "0X", "0xFFFFFFFFFFFFFFFF"},
        {-1, "0x20", "0x0000FFFFFFFFFFFFFFFF"}, {12, "", "12"}, {-12, "", "-12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMT_NumS64(c.v, QString::fromUtf8(c.f)), QString::fromUtf8(c.text)) << c.f;
    // Hex and binary show the 64-bit two's complement pattern with no sign, so -2 is 63 ones and a
    // zero.
    EXPECT_EQ(FMT_NumS64(-2, QStringLiteral("0b")), QStringLiteral("%") + QString(63, u'1') + u'0');
    EXPECT_EQ(FMT_NumS64(INT64_MIN, QStringLiteral("")), QStringLiteral("-9223372036854775808"));
}

// The input is in seconds and the style number selects the layout: 45000 s is 12.5 hours, or AFC8
// in hex. Hours carry two or three decimals after a comma.
TEST(Fmt, OperatingTimeAndDuration)
{
    const char* styles[] = {"45000s", "00012,50", "00012,50h", "0000AFC8s", "00012,500h",
                            "000012,50h", "000012,500h", "000012,500", "Undefined format"};
    for (int s = 0; s <= 8; ++s)
        EXPECT_EQ(FMT_OperatingTime(45000, s), QString::fromUtf8(styles[s])) << s;
    // 3599 / 3600 is 0.9997. Rounding would carry into "000001,000" and show a full hour too
    // early.
    EXPECT_EQ(FMT_OperatingTime(3599, 7), QStringLiteral("000000,999"));     // truncated, not rounded
    // The largest input: 1193046 whole hours with 1695 s left, and 1695 * 1000 / 3600 is 470.
    // Multiplying the full seconds by 1000 in 32 bits would overflow.
    EXPECT_EQ(FMT_OperatingTime(4294967295u, 7), QStringLiteral("1193046,470"));  // wider than 6
    EXPECT_EQ(FMT_OperatingTime(1, -1), QStringLiteral("Undefined format"));

    // The flag tells whether the value is in milliseconds or seconds. Parts that are zero are left
    // out, so 86401 s has no hours or minutes. Milliseconds appear only below one second: 1500 ms
    // is "1s". Zero has no unit.
    const struct { quint32 v; bool ms; const char* text; } durations[] = {
        {90061000, true, "1d 1h 1min 1s"}, {3600000, true, "1h"}, {61000, true, "1min 1s"},
        {1500, true, "1s"}, {999, true, "999ms"}, {7200, false, "2h"}, {0, true, "0"},
        {0, false, "0"}, {86401, false, "1d 1s"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(FMT_Duration(d.v, d.ms), QString::fromUtf8(d.text)) << d.v;
}

TEST(Fmt, BinaryAndHex)
{
    EXPECT_EQ(FMT_Binary32(5, 0), QStringLiteral("101"));
    EXPECT_EQ(FMT_Binary32(5, 8), QStringLiteral("00000101"));
    // With no minimum width, zero has no significant bits and gives an empty text rather than "0".
    EXPECT_EQ(FMT_Binary64(0, 0), QString());
    EXPECT_EQ(FMT_Binary64(~0ull, 0).size(), 64);
    // The explicit length keeps the leading 0 byte, which would otherwise end the C string at
    // once.
    EXPECT_EQ(FMT_BytesToHex(QByteArray("\x00\x1a\xff", 3)), QStringLiteral("001AFF"));
    EXPECT_EQ(FMT_BytesToHex(QByteArray()), QString());
    EXPECT_EQ(FMT_Hex(0x2E, 2), QStringLiteral("2E"));
    EXPECT_EQ(FMT_Hex(0x1ABCD, 4), QStringLiteral("1ABCD"));   // never cut to the digit count
    EXPECT_EQ(FMT_Hex0x(0x2E, 4), QStringLiteral("0x002E"));
    EXPECT_EQ(FMT_Hex0x(0xF80004, 0), QStringLiteral("0xF80004"));
}

TEST(Str, LenientNumbers)
{
    // Blanks are skipped and a minus counts wherever it stands, so "1-2" reads as 12 negated; a
    // second minus does not flip the sign back. Any other character makes the whole result 0, not
    // just the rest. 4294967295 wraps to -1. QChar::isDigit would accept the non-ASCII digit, so
    // an ASCII range check is needed.
    const struct { const char* text; qint32 v; } ints[] = {
        {"- 1 2", -12}, {"1-2", -12}, {"12a", 0}, {"+7", 7}, {"", 0}, {"  ", 0},
        {"4294967295", -1}, {"--5", -5}, {"\t5", 0}, {"\xd9\xa3", 0},  // non-ASCII digit
    };
    for (const auto& c : ints)
        EXPECT_EQ(STR_ToInt(QString::fromUtf8(c.text)), c.v) << c.text;
    EXPECT_EQ(STR_ToUInt(QStringLiteral("+ 4294967295")), 4294967295u);
    // The unsigned reader takes a plus but treats a minus as a bad character.
    EXPECT_EQ(STR_ToUInt(QStringLiteral("-1")), 0u);

    // Prefixes are stripped one after the other, so "0x$10" is 0x10. Nine digits keep the low 32
    // bits. Zero stands for both a bad text and a real zero, so "0x1G" and "0x" can only be told
    // apart through STR_IsHex.
    const struct { const char* text; quint32 v; bool isHex; } hexes[] = {
        {"0x1G", 0, false}, {"0X1f", 0x1F, true}, {"$ff", 0xFF, true}, {"0x$10", 0x10, true},
        {"", 0, false}, {"0x", 0, true}, {"$", 0, true}, {"1 2", 0, false}, {"FFFFFFFF1", 0xFFFFFFF1, true},
    };
    for (const auto& c : hexes) {
        EXPECT_EQ(STR_HexToInt(QString::fromUtf8(c.text)), c.v) << c.text;
        EXPECT_EQ(STR_IsHex(QString::fromUtf8(c.text)), c.isHex) << c.text;
    }
    // Pairs are converted in turn: 0A, 1b, then ZZ as a 0 byte. The odd last digit is dropped.
    EXPECT_EQ(STR_HexToBytes(QStringLiteral("0A1bZZ7")), QByteArray("\x0a\x1b\x00", 3));

    for (const char* t : {"1", "true", " T r u e ", "TRUE"})
        EXPECT_TRUE(STR_ToBool(QString::fromUtf8(t))) << t;
    // Only blanks are removed before comparing, so the tab keeps "\t1" from being true.
    for (const char* t : {"0", "yes", "", "2", "\t1"})
        EXPECT_FALSE(STR_ToBool(QString::fromUtf8(t))) << t;
}

TEST(Str, PositionsAndTrimming)
{
    EXPECT_EQ(STR_TrimRight(QStringLiteral(" a \t ")), QStringLiteral(" a \t"));  // tabs are no blanks
    EXPECT_EQ(STR_TrimLeft(QStringLiteral("  a ")), QStringLiteral("a "));
    EXPECT_EQ(STR_RemoveSpaces(QStringLiteral(" a b\t")), QStringLiteral("ab\t"));
    EXPECT_EQ(STR_ReplaceChar(QStringLiteral("a.b.c"), u'.', u','), QStringLiteral("a,b,c"));
    // Positions count from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(STR_PosFirst(u'b', QStringLiteral("abcb")), 2);
    EXPECT_EQ(STR_PosLast(u'b', QStringLiteral("abcb")), 4);
    EXPECT_EQ(STR_PosFirst(u'x', QStringLiteral("abc")), 0);
    // The text runs from the first opening mark to the last closing mark, so inner closing marks
    // stay. If the last closing mark comes before the opening one, the result is empty.
    EXPECT_EQ(STR_Between(QStringLiteral("a<b>c>d"), u'<', u'>'), QStringLiteral("b>c"));
    EXPECT_EQ(STR_Between(QStringLiteral("a>b<c"), u'<', u'>'), QString());
    EXPECT_EQ(STR_Between(QStringLiteral("<>"), u'<', u'>'), QString());
    // Start is 1-based: three characters from position 2 are b, c and d. Position 0 deletes
    // nothing, and a count past the end is cut to what is there.
    EXPECT_EQ(STR_Delete(QStringLiteral("abcdef"), 2, 3), QStringLiteral("aef"));
    EXPECT_EQ(STR_Delete(QStringLiteral("abc"), 0, 1), QStringLiteral("abc"));
    EXPECT_EQ(STR_Delete(QStringLiteral("abc"), 3, 10), QStringLiteral("ab"));
    // The last argument decides whether the character at the position belongs to the result: 1
    // keeps it, 0 leaves it out. STR_Tail follows the same rule from the other side.
    EXPECT_EQ(STR_Head(QStringLiteral("abcdef"), 3, 1), QStringLiteral("abc"));
    EXPECT_EQ(STR_Head(QStringLiteral("abcdef"), 3, 0), QStringLiteral("ab"));
    EXPECT_EQ(STR_Head(QStringLiteral("abc"), 0, 0), QString());
    EXPECT_EQ(STR_Tail(QStringLiteral("abcdef"), 3, 0), QStringLiteral("def"));
    EXPECT_EQ(STR_Tail(QStringLiteral("abcdef"), 3, 1), QStringLiteral("cdef"));
    // Position 0, the "not found" result, gives the whole text here but nothing from STR_Head, so
    // both can take a failed search directly.
    EXPECT_EQ(STR_Tail(QStringLiteral("abc"), 0, 5), QStringLiteral("abc"));
    EXPECT_EQ(STR_PadBytes("ab", '\xff', 4), QByteArray("ab\xff\xff"));
    EXPECT_EQ(STR_PadBytes("abcdef", ' ', 4), QByteArray("abcdef"));
}

TEST(Str, Tokens)
{
    // The list is passed by reference and each call cuts the token and its separator off the
    // front. Leading blanks are dropped.
    QString list = QStringLiteral("  a ,b,,c");
    EXPECT_EQ(STR_NextToken(list, u','), QStringLiteral("a "));  // trailing blanks stay
    EXPECT_EQ(STR_NextToken(list, u','), QStringLiteral("b"));
    // An empty token looks the same as the result from a used-up list, so a loop has to test the
    // list and not the token.
    EXPECT_EQ(STR_NextToken(list, u','), QString());
    EXPECT_EQ(STR_NextToken(list, u','), QStringLiteral("c"));
    EXPECT_EQ(list, QString());
    EXPECT_EQ(STR_NextToken(list, u','), QString());

    // A separator inside quotes does not split, and the quotes stay part of the token.
    list = QStringLiteral("\"a,b\",c");
    EXPECT_EQ(STR_NextTokenQuoted(list, u','), QStringLiteral("\"a,b\""));
    EXPECT_EQ(list, QStringLiteral("c"));
    EXPECT_EQ(STR_NextTokenQuoted(list, u','), QStringLiteral("c"));
    EXPECT_EQ(list, QString());
    list = QStringLiteral(",x,y");  // an empty token takes the whole rest
    EXPECT_EQ(STR_NextTokenQuoted(list, u','), QStringLiteral(",x,y"));
    EXPECT_EQ(list, QString());

    QString key, value;
    // The first "=" splits. The key loses all its blanks and is upper-cased, while the value loses
    // only its outer blanks.
    STR_SplitKeyValue(QStringLiteral(" My Key = a = b "), key, value);
    EXPECT_EQ(key, QStringLiteral("MYKEY"));
    EXPECT_EQ(value, QStringLiteral("a = b"));
    // Without "=" the line is upper-cased with its inner blanks kept, and the value is cleared so
    // that "a = b" from the previous call cannot survive.
    STR_SplitKeyValue(QStringLiteral("[Sec tion]"), key, value);
    EXPECT_EQ(key, QStringLiteral("[SEC TION]"));
    EXPECT_EQ(value, QString());

    // The first colon ends the key, so "time" yields "a:b". Keys match without regard to case, and
    // the blank before "time" is skipped. An entry without a colon gives the same empty result as
    // a missing key.
    const QString buttons = QStringLiteral("ok:OK,cancel:Cancel,yes:&Yes,bare, time:a:b");
    EXPECT_EQ(STR_LookupPair(QStringLiteral("CANCEL"), buttons), QStringLiteral("Cancel"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("yes"), buttons), QStringLiteral("&Yes"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("time"), buttons), QStringLiteral("a:b"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("bare"), buttons), QString());
    EXPECT_EQ(STR_LookupPair(QStringLiteral("no"), buttons), QString());
    // This variant quotes a found text and returns the bare key when nothing matches, so quotes
    // also tell the caller that the lookup succeeded.
    const QString drives = QStringLiteral("0:UNKNOWN,1:NOROOTDIR,x:lower");
    EXPECT_EQ(STR_LookupPairQuoted(QStringLiteral("1"), drives), QStringLiteral("\"NOROOTDIR\""));
    EXPECT_EQ(STR_LookupPairQuoted(QStringLiteral("X"), drives), QStringLiteral("X"));  // exact case
    EXPECT_EQ(STR_LookupPairQuoted(QStringLiteral("7"), drives), QStringLiteral("7"));
}

TEST(Str, BrokenBarFields)
{
    const QString text = QStringLiteral("a\u00A6b\u00A6\u00A6d");
    EXPECT_EQ(STR_GetField(text, 0), QStringLiteral("a"));
    EXPECT_EQ(STR_GetField(text, 3), QStringLiteral("d"));
    // Fields count from 0. An empty field and an index past the end both give an empty text.
    EXPECT_EQ(STR_GetField(text, 2), QString());
    EXPECT_EQ(STR_GetField(text, 9), QString());
    EXPECT_EQ(STR_GetField(QStringLiteral("plain"), 0), QStringLiteral("plain"));
    // Missing separators are added until the field exists: index 2 needs two bars. An empty text
    // already counts as one empty field.
    EXPECT_EQ(STR_SetField(QStringLiteral("a"), QStringLiteral("x"), 2), QStringLiteral("a\u00A6\u00A6x"));
    EXPECT_EQ(STR_SetField(QStringLiteral("a"), QStringLiteral("x"), 0), QStringLiteral("x"));
    EXPECT_EQ(STR_SetField(text, QStringLiteral("B"), 1), QStringLiteral("a\u00A6B\u00A6\u00A6d"));
    EXPECT_EQ(STR_SetField(QString(), QStringLiteral("x"), 1), QStringLiteral("\u00A6x"));
}

TEST(Str, FindPattern)
{
    const QByteArray image("\x01\x02Version=V123\x00rest QRS-Ab9F\x00tail", 32);
    QByteArray out;
    // After the pattern matches, collecting goes on up to the next 0 byte or the maximum length,
    // so the pattern needs to cover only the start of the wanted text.
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("Version="), image, 50, out));
    EXPECT_EQ(out, QByteArray("Version=V123"));
    // Each placeholder takes one byte: A, b, 9 and F in turn.
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("QRS-\u00A7$\u00B0\u00B0"), image, 50, out));
    EXPECT_EQ(out, QByteArray("QRS-Ab9F"));
    // Here "|" takes V, each "#" one digit and "^" the 0 byte.
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("=|###^"), image, 50, out));
    EXPECT_EQ(out, QByteArray("=V123"));  // the matched 0 byte is dropped
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("Ver"), image, 5, out));
    EXPECT_EQ(out, QByteArray("Versi"));  // never more than the maximum
    EXPECT_FALSE(STR_FindPattern(QStringLiteral("version="), image, 50, out));  // case counts
    // A failed search clears the output, which still held "Versi" from the call before.
    EXPECT_TRUE(out.isEmpty());
    // A match at the very end is found, and collecting stops at the end of the buffer.
    const QByteArray tail("abcTAIL", 7);
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("TA"), tail.constData(), tail.size(), 50, out));
    EXPECT_EQ(out, QByteArray("TAIL"));
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("IL"), tail, 50, out));
    EXPECT_EQ(out, QByteArray("IL"));
    // Four bytes match and the fifth would lie past the buffer, so comparing has to stop at the
    // size.
    EXPECT_FALSE(STR_FindPattern(QStringLiteral("TAILS"), tail, 50, out));
    EXPECT_FALSE(STR_FindPattern(QString(), tail, 50, out));
    EXPECT_TRUE(STR_FindPattern(QStringLiteral("~~"), QByteArray("\x00\x00", 2), 50, out));
}

TEST(Num, SmallOperations)
{
    EXPECT_EQ(NUM_Clamp(-5, 0, 10), 0);
    EXPECT_EQ(NUM_Clamp(15, 0, 10), 10);
    EXPECT_EQ(NUM_ClampU(5, 6, 10), 6u);
    // Sizes 1 to 3 count bytes, while 8 and 24 count bits. Size 4 returns the value as it is. Bits
    // above the size are ignored: 0x1FF at one byte is 0xFF, hence -1.
    const struct { quint32 v; int size; qint32 r; } ext[] = {
        {0x80, 1, -128}, {0x7F, 1, 127}, {0x8000, 2, -32768}, {0x800000, 3, -8388608},
        {0x800000, 24, -8388608}, {0xFF, 8, -1}, {0xFFFF, 4, 0xFFFF}, {0x1FF, 1, -1},
    };
    for (const auto& e : ext)
        EXPECT_EQ(NUM_SignExtend(e.v, e.size), e.r) << e.v << " " << e.size;
    // Here the size in bytes comes first. The value is bit 39 alone, the sign bit of a five-byte
    // number, so all bits above it are set.
    EXPECT_EQ(NUM_SignExtend64(5, 0x8000000000ull), qint64(0xFFFFFF8000000000ull));
    EXPECT_EQ(NUM_SignExtend64(4, 0xFFFFFFFFull), -1);
    EXPECT_EQ(NUM_SignExtend64(8, 0xFFFFFFFFull), 0xFFFFFFFFll);
    EXPECT_EQ(NUM_BcdToInt(0x1234), 1234u);
    EXPECT_EQ(NUM_BcdToInt(0x99999999), 99999999u);
    // The low word comes first. 0x3FF80000 is the upper half of 1.5 in IEEE 754 form.
    EXPECT_DOUBLE_EQ(NUM_DoubleFromWords(0x00000000, 0x3FF80000), 1.5);
    EXPECT_EQ(NUM_Choose(true, 1, 2), 1);
    EXPECT_EQ(NUM_Choose(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(NUM_BoolToInt(true), 1);
}

TEST(Clr, Colours)
{
    EXPECT_EQ(CLR_Make(0xFF, 0, 0), 0x0000FFu);  // red is the low byte
    int r, g, b;
    CLR_Split(0x123456, r, g, b);
    EXPECT_EQ(r, 0x56);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x12);
    // The factor is in thousandths and is applied to each channel: 500 halves 0x80 to 0x40. At
    // 3000 that channel would reach 384 and stops at 255, while 0x40 still fits as 0xC0.
    EXPECT_EQ(CLR_Scale(0x804020, 500), 0x402010u);
    EXPECT_EQ(CLR_Scale(0x804020, 3000), 0xFFC060u);  // clamped per channel
    EXPECT_EQ(CLR_Scale(0x804020, -10), 0u);
    // A system colour (button face) resolves to the palette's colour, not to its index.
    CLR_Split(0xFF00000F, r, g, b);
    // The expected colour is read at run time because the palette depends on the platform and
    // style.
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    EXPECT_EQ(CLR_Make(r, g, b), CLR_Make(face.red(), face.green(), face.blue()));
}

TEST(Gui, FitFontSize)
{
    // The largest size that fits, for boxes from the smallest to the largest size.
    const QFont font(QStringLiteral("Liberation Sans"));
    for (const QSize box : {QSize(40, 14), QSize(120, 40), QSize(300, 60), QSize(5000, 5000)}) {
        const int size = GUI_FitFontSize(QStringLiteral("QRS-480V"), font, box.width(), box.height());
        ASSERT_GE(size, 6) << box.width();
        ASSERT_LE(size, 63) << box.width();
        QFont f = font;
        f.setPointSize(size);
        EXPECT_LE(QFontMetrics(f).horizontalAdvance(QStringLiteral("QRS-480V")), box.width());
        EXPECT_LE(QFontMetrics(f).height(), box.height());
        f.setPointSize(size + 1);
        const QFontMetrics bigger(f);
        EXPECT_TRUE(size == 63 || bigger.horizontalAdvance(QStringLiteral("QRS-480V")) > box.width()
                    || bigger.height() > box.height()) << box.width();
    }
    EXPECT_EQ(GUI_FitFontSize(QStringLiteral("QRS-480V"), font, 1, 1), 5);
}

TEST(Fmt, PrintableShowsEveryControlCharacter)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("G10.32"), QStringLiteral("G10.32")},
        {QStringLiteral("G10.32\nresult: OK"), QStringLiteral("G10.32\\x0Aresult: OK")},
        {QStringLiteral("\x1B[2J\r"), QStringLiteral("\\x1B[2J\\x0D")},
        {QString(QChar(0)) + QStringLiteral("cut"), QStringLiteral("\\x00cut")},
        {QStringLiteral("a\tb\x7F") + QChar(0x9B), QStringLiteral("a\\x09b\\x7F\\x9B")},
        {QStringLiteral("1") + QChar(0x202E) + QStringLiteral("2") + QChar(0x2028), QStringLiteral("1\\u202E2\\u2028")},
        {QStringLiteral("M\u00C4\u0100<b>"), QStringLiteral("M\u00C4\u0100<b>")},   // letters and markup are text
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMT_Printable(c.in), c.out) << c.in.toStdString();
}
