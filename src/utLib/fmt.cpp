// Text, number and time formatting.
#include "utLib/fmt.h"
#include "utLib/clock.h"
#include "utLib/desktop.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr QChar kBlank = u' ';

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

QString zeroPad(const QString& digits, int width)
{
    return digits.size() >= width ? digits : QString(width - digits.size(), u'0') + digits;
}

std::function<QDateTime()>& nowHook()
{
    static std::function<QDateTime()> hook;
    return hook;
}

} // namespace

// ---- Time and date texts -------------------------------------------------------------------

QString FMT_DateTime(const QString& format, const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    static const char* const dayNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const int dayOfWeek = date.dayOfWeek() % 7 + 1;  // 1 = Sunday
    bool monthPending = true;

    QString out;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i++);
        if (c != u'%') {
            out += c;
            continue;
        }
        QString directive;
        while (i < format.size()) {
            const QChar s = format.at(i++);
            directive += s;
            if (isAsciiLetter(s))
                break;
        }
        directive = directive.toUpper();
        int width = 0;
        if (directive.size() >= 2) {
            width = isAsciiDigit(directive.at(0)) ? directive.at(0).unicode() - u'0' : 0;
            directive.remove(0, 1);
        }
        if (directive.isEmpty())
            continue;
        auto field = [&](int v) { out += zeroPad(QString::number(v), width); };
        switch (directive.back().unicode()) {
        case u'Y': field(date.year()); break;
        case u'O': field(date.month()); break;
        case u'D': field(date.day()); break;
        case u'H': field(time.hour()); monthPending = false; break;
        case u'I': field(time.minute()); break;
        case u'M':
            field(monthPending ? date.month() : time.minute());
            monthPending = false;
            break;
        case u'S': field(time.second()); monthPending = false; break;
        case u'F': field(time.msec()); monthPending = false; break;
        case u'W': out += QLatin1String(dayNames[dayOfWeek - 1]); break;
        default: break;
        }
    }
    return out;
}

QString FMT_LogStamp(const QDateTime& when)
{
    return FMT_DateTime(QStringLiteral("%4y-%2o-%2d_%2h:%2i:%2s.%3f"), when);
}

QString FMT_Stamp(const QDateTime& when)
{
    return FMT_DateTime(QStringLiteral("%4y-%2m-%2d_%2h:%2m:%2s"), when);
}

QString FMT_YearRange(int firstYear, int currentYear)
{
    if (firstYear >= currentYear)
        return FMT_IntPad(firstYear, 4, true, false);
    return FMT_IntPad(firstYear, 4, true, false) + u'-' + FMT_IntPad(currentYear, 4, true, false);
}

QString FMT_YearRange(int firstYear) { return FMT_YearRange(firstYear, FMT_Now().date().year()); }

QDateTime FMT_Now() { return nowHook() ? nowHook()() : TIM_Clock().localTime(); }

void FMT_SetNow(std::function<QDateTime()> now) { nowHook() = std::move(now); }

// ---- Decimal padding -----------------------------------------------------------------------

QString FMT_UInt64Pad(int width, bool zeroFill, quint64 value)
{
    QString s = QString::number(value);
    if (s.size() < width)
        s.prepend(QString(width - s.size(), zeroFill ? u'0' : kBlank));
    return s;
}

QString FMT_UIntPad(quint32 value, int width, bool zeroFill) { return FMT_UInt64Pad(width, zeroFill, value); }

QString FMT_Int64Pad(int width, bool zeroFill, bool forceSign, qint64 value)
{
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    QString s = FMT_UInt64Pad(width, zeroFill, magnitude);
    if (value < 0)
        s.prepend(u'-');
    else if (forceSign)
        s.prepend(value > 0 ? u'+' : kBlank);
    return s;
}

QString FMT_IntPad(qint32 value, int width, bool zeroFill, bool forceSign)
{
    return FMT_Int64Pad(width, zeroFill, forceSign, value);
}

// ---- Number-format engines -----------------------------------------------------------------

TFMT_FIXED FMT_ParseFixed(const QString& format)
{
    TFMT_FIXED f;
    QString text = format;
    if (text.contains(u',')) {
        f.separator = u',';
        text.replace(u',', u'.');
    }
    const qsizetype dot = text.indexOf(u'.');
    f.intDigits = STR_ToInt(dot < 0 ? text : text.left(dot));
    f.decimals = dot < 0 ? 0 : STR_ToInt(text.mid(dot + 1));
    f.fill = text.startsWith(u'0') ? QChar(u'0') : kBlank;
    return f;
}

namespace {

QString normalised(const QString& format) { return STR_RemoveSpaces(format).toUpper(); }

bool isRadixForm(const QString& f)
{
    return f.size() >= 2 && f.at(0) == u'0' &&
           (f.at(1) == u'B' || f.at(1) == u'D' || f.at(1) == u'X');
}

QString fixedPoint(quint64 magnitude, const QString& format, int longest, bool keepZeros)
{
    const TFMT_FIXED f = FMT_ParseFixed(format);
    const int decimals = qMax(0, f.decimals);
    QString s = FMT_UInt64Pad(qBound(1, f.intDigits, longest) + decimals, true, magnitude);
    if (decimals > 0)
        s.insert(s.size() - decimals, f.separator);
    if (!keepZeros && f.intDigits >= 2) {
        for (int i = 0; i < f.intDigits - 1 && i < s.size() && s.at(i) == u'0'; ++i)
            s[i] = f.fill;
    }
    return s;
}

QString radixForm(quint64 pattern, bool negative, const QString& f, bool is32)
{
    const int n = STR_ToInt(f.mid(2));
    switch (f.at(1).unicode()) {
    case u'B':
        return u'%' + (is32 ? FMT_Binary32(quint32(pattern), n) : FMT_Binary64(pattern, n));
    case u'D':
        if (negative)
            return u'-' + FMT_UInt64Pad(n, true, 0 - pattern);
        return FMT_UInt64Pad(n, true, pattern);
    default:
        return FMT_Hex0x(pattern, n);
    }
}

QString unsignedEngine(quint64 value, const QString& format, int longest, bool is32)
{
    const QString f = normalised(format);
    if (isRadixForm(f))
        return radixForm(value, false, f, is32);
    return fixedPoint(value, f, longest, false);
}

} // namespace

QString FMT_NumU32(quint32 value, const QString& format) { return unsignedEngine(value, format, 10, true); }

QString FMT_NumU64(quint64 value, const QString& format) { return unsignedEngine(value, format, 20, false); }

QString FMT_NumS64(qint64 value, const QString& format)
{
    QString f = normalised(format);
    if (isRadixForm(f))
        return radixForm(quint64(value), value < 0, f, false);
    QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (f.startsWith(u'-')) {
        f.remove(0, 1);
        if (value >= 0)
            sign = value > 0 ? QStringLiteral("+") : QStringLiteral(" ");
    }
    bool keepZeros = false;
    if (f.startsWith(u'0')) {
        f.remove(0, 1);
        keepZeros = true;
    }
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    return sign + fixedPoint(magnitude, f, 20, keepZeros);
}

// ---- Counters ------------------------------------------------------------------------------

QString FMT_OperatingTime(quint32 seconds, int style)
{
    const quint32 h = seconds / 3600, r = seconds % 3600;
    const QString hundredths = FMT_UIntPad(r * 100 / 3600, 2, true);
    const QString thousandths = FMT_UIntPad(r * 1000 / 3600, 3, true);
    switch (style) {
    case 0: return QString::number(seconds) + u's';
    case 1: return FMT_UIntPad(h, 5, true) + u',' + hundredths;
    case 2: return FMT_UIntPad(h, 5, true) + u',' + hundredths + u'h';
    case 3: return FMT_Hex(seconds, 8) + u's';
    case 4: return FMT_UIntPad(h, 5, true) + u',' + thousandths + u'h';
    case 5: return FMT_UIntPad(h, 6, true) + u',' + hundredths + u'h';
    case 6: return FMT_UIntPad(h, 6, true) + u',' + thousandths + u'h';
    case 7: return FMT_UIntPad(h, 6, true) + u',' + thousandths;
    default: return QStringLiteral("Undefined format");
    }
}

QString FMT_Duration(quint32 value, bool milliseconds)
{
    const quint32 secondsTotal = milliseconds ? value / 1000 : value;
    const quint32 ms = milliseconds ? value % 1000 : 0;
    if (value == 0)
        return QStringLiteral("0");
    const quint32 parts[4] = {secondsTotal / 86400, secondsTotal % 86400 / 3600,
                              secondsTotal % 3600 / 60, secondsTotal % 60};
    static const char* const units[4] = {"d", "h", "min", "s"};
    QStringList words;
    for (int i = 0; i < 4; ++i)
        if (parts[i] != 0)
            words << QString::number(parts[i]) + QLatin1String(units[i]);
    if (words.isEmpty())
        words << QString::number(ms) + QStringLiteral("ms");
    return words.join(kBlank);
}

QString FMT_Binary64(quint64 value, int minDigits)
{
    QString s;
    int produced = 0;
    while (value != 0 || produced < minDigits) {
        s.prepend((value & 1) ? u'1' : u'0');
        value >>= 1;
        ++produced;
    }
    return s;
}

QString FMT_Binary32(quint32 value, int minDigits) { return FMT_Binary64(value, minDigits); }

QString FMT_BytesToHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

QString FMT_Hex(quint64 value, int digits) { return zeroPad(QString::number(value, 16).toUpper(), digits); }

QString FMT_Hex0x(quint64 value, int digits) { return QStringLiteral("0x") + FMT_Hex(value, digits); }

QString FMT_Printable(const QString& text)
{
    auto control = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
               || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
    };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return control(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!control(u))
            out += c;
        else if (u <= 0xFF)
            out += QStringLiteral("\\x") + FMT_Hex(u, 2);
        else
            out += QStringLiteral("\\u") + FMT_Hex(u, 4);
    }
    return out;
}

// ---- Text to value -------------------------------------------------------------------------

namespace {

bool readDecimal(const QString& text, quint32& value)
{
    value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
        value = value * 10 + quint32(c.unicode() - u'0');
    }
    return true;
}

QString withoutHexPrefix(const QString& text)
{
    QString t = text;
    if (t.size() >= 2 && t.at(0) == u'0' && (t.at(1) == u'x' || t.at(1) == u'X'))
        t.remove(0, 2);
    if (t.startsWith(u'$'))
        t.remove(0, 1);
    return t;
}

} // namespace

qint32 STR_ToInt(const QString& text)
{
    QString t = text;
    const bool negative = t.contains(u'-');
    t.remove(u'-').remove(u'+').remove(kBlank);
    quint32 v = 0;
    if (!readDecimal(t, v))
        return 0;
    return qint32(negative ? 0 - v : v);
}

quint32 STR_ToUInt(const QString& text)
{
    QString t = text;
    t.remove(u'+').remove(kBlank);
    quint32 v = 0;
    return readDecimal(t, v) ? v : 0;
}

bool STR_IsHex(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : withoutHexPrefix(text.toUpper()))
        if (NUM_HexDigit(c) < 0)
            return false;
    return true;
}

quint32 STR_HexToInt(const QString& text)
{
    quint32 v = 0;
    for (QChar c : withoutHexPrefix(text)) {
        const int d = NUM_HexDigit(c);
        if (d < 0)
            return 0;
        v = v * 16 + quint32(d);
    }
    return v;
}

QByteArray STR_HexToBytes(const QString& text)
{
    QByteArray out;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        out.append(char(STR_HexToInt(text.mid(i, 2)) & 0xFF));
    return out;
}

bool STR_ToBool(const QString& text)
{
    const QString t = STR_RemoveSpaces(text).toUpper();
    return t == QLatin1String("1") || t == QLatin1String("TRUE");
}

// ---- String and token operations ------------------------------------------------------------

QString STR_RemoveChar(const QString& text, QChar c) { return QString(text).remove(c); }

QString STR_RemoveSpaces(const QString& text) { return STR_RemoveChar(text, kBlank); }

QString STR_ReplaceChar(const QString& text, QChar from, QChar to) { return QString(text).replace(from, to); }

QString STR_TrimRight(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == kBlank)
        --n;
    return text.left(n);
}

QString STR_TrimLeft(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == kBlank)
        ++i;
    return text.mid(i);
}

int STR_PosFirst(QChar c, const QString& text) { return int(text.indexOf(c) + 1); }

int STR_PosLast(QChar c, const QString& text) { return int(text.lastIndexOf(c) + 1); }

QString STR_Between(const QString& text, QChar open, QChar close)
{
    const qsizetype a = text.indexOf(open), b = text.lastIndexOf(close);
    if (a < 0 || b <= a)
        return QString();
    return text.mid(a + 1, b - a - 1);
}

QString STR_Delete(const QString& text, int position, int count)
{
    if (position < 1 || position > text.size() || count <= 0)
        return text;
    return QString(text).remove(position - 1, count);
}

QString STR_Head(const QString& text, int position, int extra)
{
    const int n = position + extra - 1;
    return n <= 0 ? QString() : text.left(n);
}

QString STR_Tail(const QString& text, int position, int extra)
{
    const int start = position + 1 - extra;  // 1-based
    return start <= 1 ? text : text.mid(start - 1);
}

namespace {

// The list's first token once its leading blanks are gone: the text before the delimiter at `at`,
// the list keeping what follows it. Without a delimiter (at < 0) the token is the whole list; with
// emptyTakesRest, so too when the token would be empty (the delimiter comes first).
QString takeToken(QString& list, qsizetype at, bool emptyTakesRest)
{
    QString token;
    if (at < 0 || (at == 0 && emptyTakesRest)) {
        token = list;
        list.clear();
    } else {
        token = list.left(at);
        list = list.mid(at + 1);
    }
    return token;
}

// The first delimiter outside double quotes, or -1.
qsizetype unquotedIndexOf(const QString& list, QChar delimiter)
{
    bool inQuotes = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (c == delimiter && !inQuotes)
            return i;
    }
    return -1;
}

} // namespace

QString STR_NextToken(QString& list, QChar delimiter)
{
    list = STR_TrimLeft(list);
    return takeToken(list, list.indexOf(delimiter), false);
}

QString STR_NextTokenQuoted(QString& list, QChar delimiter)
{
    list = STR_TrimLeft(list);
    return takeToken(list, unquotedIndexOf(list, delimiter), true);
}

void STR_SplitKeyValue(const QString& line, QString& key, QString& value)
{
    const qsizetype at = line.indexOf(u'=');
    if (at < 0) {
        key = line.toUpper();
        value.clear();
        return;
    }
    key = STR_RemoveSpaces(line.left(at)).toUpper();
    value = STR_TrimLeft(STR_TrimRight(line.mid(at + 1)));
}

QString STR_GetField(const QString& text, int index)
{
    if (index < 0)
        return QString();
    return text.split(QChar(STR_FieldSep)).value(index);
}

QString STR_SetField(const QString& text, const QString& field, int index)
{
    if (index < 0)
        return text;
    if (index == 0 && !text.contains(QChar(STR_FieldSep)))
        return field;
    QStringList fields = text.split(QChar(STR_FieldSep));
    while (fields.size() <= index)
        fields << QString();
    fields[index] = field;
    return fields.join(QChar(STR_FieldSep));
}

namespace {

// Walks "name:value,..." and returns the value of the first name the test accepts.
bool lookup(const QString& list, const std::function<bool(const QString&)>& matches, QString& value)
{
    QString rest = list;
    while (!rest.isEmpty()) {
        const QString token = STR_NextToken(rest, u',');
        const qsizetype colon = token.indexOf(u':');
        const QString name = colon < 0 ? token : token.left(colon);
        if (matches(name)) {
            value = colon < 0 ? QString() : token.mid(colon + 1);
            return true;
        }
    }
    return false;
}

} // namespace

QString STR_LookupPair(const QString& name, const QString& list)
{
    const QString wanted = name.toUpper();
    QString value;
    lookup(list, [&](const QString& n) { return n.toUpper() == wanted; }, value);
    return value;
}

QString STR_LookupPairQuoted(const QString& name, const QString& list)
{
    QString value;
    if (lookup(list, [&](const QString& n) { return n == name; }, value))
        return u'"' + value + u'"';
    return name;
}

QByteArray STR_PadBytes(const QByteArray& bytes, char fill, int length)
{
    QByteArray out = bytes;
    if (out.size() < length)
        out.append(QByteArray(length - out.size(), fill));
    return out;
}

namespace {

bool isLetterByte(uchar b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool isDigitByte(uchar b) { return b >= '0' && b <= '9'; }

bool isWildcard(char16_t p)
{
    return p == u'#' || p == u'$' || p == u'^' || p == u'|' || p == u'~' || p == u'\u00A7' || p == u'\u00B0';
}

bool patternMatches(char16_t p, uchar b)
{
    switch (p) {
    case u'#': return isDigitByte(b);
    case u'$': return isDigitByte(b) || isLetterByte(b);
    case u'^': return b == 0;
    case u'|': {
        const uchar u = uchar(b & ~0x20);
        return isLetterByte(b) && (u == 'D' || u == 'F' || u == 'S' || u == 'V');
    }
    case u'~': return true;
    case u'\u00A7': return isLetterByte(b);
    case u'\u00B0': return isDigitByte(b) || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
    default: return p == b;
    }
}

} // namespace

bool STR_FindPattern(const QString& pattern, const char* buffer, qsizetype length, int maxResult,
                     QByteArray& result)
{
    result.clear();
    const qsizetype n = pattern.size();
    if (n == 0 || !buffer || length < n)
        return false;
    // Every start at which the whole pattern lies inside the buffer is tried; a pattern that
    // begins with a plain byte jumps from one occurrence of it to the next.
    const char16_t first = pattern.at(0).unicode();
    const bool plainFirst = first < 256 && !isWildcard(first);
    for (qsizetype start = 0; start + n <= length; ++start) {
        if (plainFirst) {
            const void* at = memchr(buffer + start, int(first), size_t(length - n + 1 - start));
            if (!at)
                break;
            start = static_cast<const char*>(at) - buffer;
        }
        qsizetype i = 0;
        while (i < n && patternMatches(pattern.at(i).unicode(), uchar(buffer[start + i])))
            ++i;
        if (i < n)
            continue;
        result = QByteArray(buffer + start, n);
        qsizetype next = start + n;
        if (result.size() < maxResult && result.back() != 0) {
            while (next < length && result.size() < maxResult && buffer[next] != 0)
                result.append(buffer[next++]);
        }
        if (!result.isEmpty() && result.back() == 0)
            result.chop(1);
        return true;
    }
    return false;
}

bool STR_FindPattern(const QString& pattern, const QByteArray& buffer, int maxResult, QByteArray& result)
{
    return STR_FindPattern(pattern, buffer.constData(), buffer.size(), maxResult, result);
}

// ---- Small numeric and display operations ---------------------------------------------------

qint32 NUM_Clamp(qint32 value, qint32 low, qint32 high)
{
    return value < low ? low : (value > high ? high : value);
}

quint32 NUM_ClampU(quint32 value, quint32 low, quint32 high)
{
    return value < low ? low : (value > high ? high : value);
}

qint32 NUM_SignExtend(quint32 value, int size)
{
    if (size > 7)
        size /= 8;
    if (size < 1 || size > 3)
        return qint32(value);
    const int bits = size * 8;
    const quint32 mask = (1u << bits) - 1;
    value &= mask;
    if (value & (1u << (bits - 1)))
        value |= ~mask;
    return qint32(value);
}

qint64 NUM_SignExtend64(int size, quint64 value)
{
    if (size < 1 || size > 7)
        return qint64(value);
    const int bits = size * 8;
    const quint64 mask = (quint64(1) << bits) - 1;
    value &= mask;
    if (value & (quint64(1) << (bits - 1)))
        value |= ~mask;
    return qint64(value);
}

quint32 NUM_BcdToInt(quint32 bcd)
{
    quint32 v = 0, scale = 1;
    for (int i = 0; i < 8; ++i, bcd >>= 4, scale *= 10)
        v += (bcd & 0xF) * scale;
    return v;
}

double NUM_DoubleFromWords(quint32 low, quint32 high)
{
    const quint64 bits = (quint64(high) << 32) | low;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

namespace {

// The system colours by their index: the desktop's where it tells them, else those of the default
// light palette (a window colour of 0xF0F0F0 and what derives from it).
quint32 systemColour(quint32 index)
{
    static constexpr quint32 lightPalette[] = {
        0xA0A0A0, 0xF0F0F0, 0x800000, 0xA0A0A0, 0xF0F0F0, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xF0F0F0, 0xF0F0F0, 0xA0A0A0, 0x800000, 0xFFFFFF, 0xF0F0F0,
        0x787878, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0x000000, 0xF7F7F7, 0x000000,
        0xDCFFFF, 0xF0F0F0, 0xFF0000, 0x800000, 0xA0A0A0, 0x800000, 0xF0F0F0,
    };
    if (index >= std::size(lightPalette))
        return 0;
    if (const auto& fromDesktop = DESK_Services().systemColour)
        if (const qint64 c = fromDesktop(index); c >= 0)
            return quint32(c);
    return lightPalette[index];
}

} // namespace

void CLR_Split(quint32 colour, int& red, int& green, int& blue)
{
    if (colour > 0xFFFFFF)
        colour = systemColour(colour & 0xFFFFFF);
    red = int(colour & 0xFF);
    green = int((colour >> 8) & 0xFF);
    blue = int((colour >> 16) & 0xFF);
}

quint32 CLR_Make(int red, int green, int blue)
{
    return quint32(red) + quint32(green) * 256u + quint32(blue) * 65536u;
}

quint32 CLR_Scale(quint32 colour, int perMille)
{
    int r, g, b;
    CLR_Split(colour, r, g, b);
    auto scale = [perMille](int v) { return qBound(0, int(qint64(v) * perMille / 1000), 255); };
    return CLR_Make(scale(r), scale(g), scale(b));
}

