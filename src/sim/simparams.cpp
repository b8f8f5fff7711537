// The simulated parameter and text tables and their request handlers.
#include "sim/simparams.h"

#include "sim/simapp.h"
#include "sim/simcodec.h"
#include "sim/simdevice.h"
#include "sim/simstate.h"

#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

// Kinds (flg bits 12-13) and the system-parameter bit.
constexpr quint16 Param = 0x0000;
constexpr quint16 Menu = 0x1000;
constexpr quint16 Command = 0x2000;
constexpr quint16 NoKind = 0x3000;
constexpr quint16 Sys = 0x0004;

// Format words: the formatted family with a style, fixed point with d decimals.
constexpr quint16 style(int s) { return quint16(0x8000 | (s << 8)); }
// The decimals fill the low bits of style 1: fixed(3) is 0x8103, and a raw 1013 in that format
// reads 1.013.
constexpr quint16 fixed(int d) { return quint16(0x8100 | d); }

// Takes the low n bytes of v, lowest first. A negative value goes in as two's complement, so le(2,
// -120) gives 88 FF.
QByteArray le(int n, qint64 v)
{
    QByteArray s;
    SIM_PutLE(s, n, quint64(v));
    return s;
}

QByteArray counted(const QByteArray& b)
{
    QByteArray s;
    SIM_PutCounted(s, b);
    return s;
}

// Reads up to eight little-endian bytes as a signed number; the sign is the top bit of the last
// byte used. Empty input must return early, because the shift below would then be 64, which C++
// leaves undefined.
qint64 signedValue(const QByteArray& raw)
{
    const int n = int(qMin<qsizetype>(raw.size(), 8));
    if (n == 0)
        return 0;
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v |= quint64(quint8(raw[i])) << (8 * i);
    if (n == 8)
        return qint64(v);
    // Moving the value to the top of the 64 bits and back copies its sign bit down: 88 FF is
    // 0xFF88, shifted by 48 both ways, and comes out as -120.
    const int shift = 64 - 8 * n;
    return qint64(v << shift) >> shift;
}

// A device text padded with NUL to the field length, as the firmware keeps its strings.
QByteArray devText(const QString& text, int len)
{
    // The cut comes after the conversion because len counts device bytes, and before the padding
    // so that the number of NULs cannot turn negative.
    QByteArray b = SIMAPP_ToDeviceChars(text).left(len);
    b.append(QByteArray(len - b.size(), '\0'));
    return b;
}

// For plain ASCII that needs no conversion to the device code. The 11 characters of the order code
// in its 12-byte field get one NUL.
QByteArray latinText(const char* text, int len)
{
    QByteArray b = QByteArray(text).left(len);
    b.append(QByteArray(len - b.size(), '\0'));
    return b;
}

// Packed BCD date and time in the device's order: s, min, h, weekday, day, month, year-2000.
QByteArray bcdTime(int y, int mo, int d, int h, int mi, int s, int wd)
{
    // One decimal digit per nibble, so v must be 0 to 99: 35 becomes 0x35, and the year 2024 goes
    // in as 0x24.
    auto bcd = [](int v) { return char(((v / 10) << 4) | (v % 10)); };
    QByteArray b;
    for (int v : {s, mi, h, wd, d, mo, y - 2000})
        b.append(bcd(v));
    return b;
}

// The table grows through this helper so each entry reads as one line below.
struct Builder {
    QList<TSimParam>& list;
    // Storage addresses start above 0, so that eep 0 can mean "not stored", which writeReply
    // tests.
    quint32 nextEep = 0x0040;

    // Appends an entry and links it both ways with the one before it, in table order rather than
    // ID order. The returned reference lets the caller set further fields at once; it must not be
    // kept, since the next add may move the list.
    TSimParam& add(quint16 cod, quint16 flg, quint16 fmt, quint16 len, qint32 min, qint32 max,
                   const QByteArray& raw, const QString& name, const QString& unit = {},
                   bool stored = true)
    {
        TSimParam p;
        p.cod = cod;
        p.flg = flg;
        p.fmt = fmt;
        p.len = len;
        p.min = min;
        p.max = max;
        p.raw = raw;
        p.def = raw;
        p.uni = unit;
        if (!name.isEmpty())
            p.names = {name, name.toUpper()};
        p.zOrder = quint8(list.size());
        p.lstCod = list.isEmpty() ? 0 : list.last().cod;
        if (!list.isEmpty())
            list.last().nxtCod = cod;
        // Menus, commands and live values keep eep 0.
        if (stored && (flg & 0x3000) == Param) {
            p.eep = nextEep;
            // Room is rounded up to an even size of at least 2: a length of 1 takes 2 bytes, 5
            // takes 6. So 1001, the first stored entry, gets 0x40 and 1002 gets 0x42.
            nextEep += qMax<quint32>(2, (len + 1u) & ~1u);
        }
        list.append(p);
        return list.last();
    }
};

QByteArray energyCounter()
{
    // Bytes 1-8: energy in mWh (64 bits); bytes 9-12: counter of resets.
    QByteArray b = le(8, 987654321098765LL);
    b.append(le(4, 1234567891u));
    return b;
}

// The order of the calls is the order of the table indexes, and it is not ID order: 1040 comes
// before 1001. An ID must appear only once, since lookups stop at the first match.
void buildTable(QList<TSimParam>& p, QList<TSimText>& t, quint32 serial)
{
    Builder b{p};
    const QString deg = QStringLiteral("\u00B0C");

    b.add(1000, Menu, 0, 0, 0, 0, {}, QStringLiteral("Main menu"));

    // Setup.
    b.add(1040, Menu | Sys, 0, 0, 0, 0, {}, QStringLiteral("Settings"));
    // An enumeration's format word is also the key of its first text, and the value is added to
    // it: language 2 uses key 0x9012. The range 0 to 3 matches the four texts.
    b.add(1001, Param, 0x9010, 1, 0, 3, le(1, 0), QStringLiteral("Language"));
    b.add(1002, Param, fixed(0), 1, 1, 9, le(1, 5), QStringLiteral("Display contrast"));
    b.add(1003, Param, style(3), 16, 0, 0, devText(QStringLiteral("K\u00FChlkreis 2"), 16),
          QStringLiteral("Tag name"));
    // With one decimal, raw 850 is 85.0 and the limits are -50.0 and 100.0.
    b.add(1004, Param, fixed(1), 2, -500, 1000, le(2, 850), QStringLiteral("Alarm, high"), deg);
    b.add(1005, Param, fixed(1), 2, -500, 1000, le(2, -120), QStringLiteral("Alarm, low"), deg);
    b.add(1006, Param, fixed(1), 2, 0, 600, le(2, 25), QStringLiteral("Filter time"), QStringLiteral("s"))
        .store = TSimParam::Store::Clamp;
    b.add(1007, Param, 0xD020, 1, 0, 3, le(1, 0), QStringLiteral("Pressure unit"));
    b.add(1008, Param, 0x9030, 1, 0, 2, le(1, 0), QStringLiteral("Output mode"));
    b.add(1009, Param, 0xB005, 1, 0, 1, le(1, 1), QStringLiteral("Relay logic"));
    b.add(1010, Param, style(5), 5, 0, 0, QByteArray("\xC0\xA8\x01\x14\x18", 5), QStringLiteral("IP address"));
    // The explicit length keeps the zero bytes; read as a C string, the value would end after its
    // first byte.
    b.add(1011, Param, style(5), 5, 0, 0, QByteArray("\x0A\x00\x00\x01\x00", 5), QStringLiteral("Gateway"));
    b.add(1012, Param, fixed(0), 1, 1, 247, le(1, 1), QStringLiteral("Modbus address"));
    b.add(1013, Param, 0x9040, 1, 0, 3, le(1, 1), QStringLiteral("Baud rate"), QStringLiteral("Bd"));
    b.add(1014, Param, fixed(0), 2, -100, 100, le(2, -1), QStringLiteral("Display offset"));
    b.add(1015, Param, style(4), 8, 0, 0, le(8, 123456789012LL), QStringLiteral("Total volume"), QStringLiteral("l"));
    b.add(1016, Param, style(2), 12, 0, 0, energyCounter(), QStringLiteral("Energy counter"), QStringLiteral("kWh"));
    b.add(1017, Param, style(10), 12, 0, 0, latinText("QRS480V-A1C", 12), QStringLiteral("Order code"));
    b.add(1018, Param, style(7), 2, 0, 0, le(2, 7), QStringLiteral("Reserved"));
    b.add(1019, Param, style(0), 2, 0, 0, le(2, 0x0101), QStringLiteral("Options word"));
    b.add(1020, Param, style(11), 4, 0, 0, le(4, 0), QStringLiteral("Service code"));
    b.add(1021, Param, fixed(2), 2, 0, 9999, le(2, 1250), QStringLiteral("Level limit"), QStringLiteral("%"));
    // 8760 hours in seconds are 31,536,000, which fits the four bytes.
    b.add(1022, Param, style(9), 4, 0, 0, le(4, 8760u * 3600u), QStringLiteral("Service interval"));
    b.add(1023, Param, style(6), 7, 0, 0, bcdTime(2024, 3, 15, 10, 30, 0, 5), QStringLiteral("Commissioning date"));
    b.add(1024, Param, style(4), 6, 0, 0, QByteArray(6, '\xFF'), QStringLiteral("Sensor ID"));
    b.add(1025, Param, 0xC000, 1, 0, 0, le(1, 2), QStringLiteral("Display mode"));
    b.add(1030, Command, 0, 0, 0, 0, {}, QStringLiteral("Restore factory settings"));
    // Without a name the list of names stays empty, and descriptor sends ten empty strings.
    b.add(1099, NoKind, 0, 0, 0, 0, {}, QString());

    // Live values: shown and exported, never stored.
    b.add(1200, Param, fixed(1), 2, -400, 1250, le(2, 235), QStringLiteral("Temperature"), deg, false).mayLive = true;
    // Passing false for stored leaves eep at 0, so a write to a live value is answered with the
    // present value and changes nothing.
    b.add(1201, Param, fixed(3), 4, 0, 100000, le(4, 1013), QStringLiteral("Pressure"), QStringLiteral("bar"), false).mayLive = true;
    b.add(1202, Param, style(9), 4, 0, 0, le(4, 3600u * 1234 + 1800), QStringLiteral("Operating hours"), {}, false);
    b.add(1203, Param, style(6), 7, 0, 0, bcdTime(2026, 12, 20, 2, 15, 0, 0), QStringLiteral("Device time"), {}, false);

    // System data.
    b.add(1101, Param | Sys, style(10), 4, 0, 0, latinText("HW-C", 4), QStringLiteral("Hardware revision"));
    b.add(1102, Param | Sys, style(6), 7, 0, 0, bcdTime(2023, 7, 12, 14, 5, 0, 3), QStringLiteral("Production date"));
    // This entry has a storage address like its neighbours, so it is the ReadOnly mark that makes
    // writeReply refuse it.
    b.add(1103, Param | Sys, fixed(0), 4, 0, 999999, le(4, serial), QStringLiteral("Serial number"))
        .store = TSimParam::Store::ReadOnly;
    b.add(1104, Param | Sys, style(8), 4, 0, 0, le(4, 0x00000005), QStringLiteral("Feature bits"));

    // Calibration.
    b.add(1850, Menu, 0, 0, 0, 0, {}, QStringLiteral("Calibration"));
    b.add(1840, Param, fixed(3), 4, -10000, 10000, le(4, 12), QStringLiteral("Zero point"), QStringLiteral("mbar"));
    b.add(1841, Param, fixed(4), 4, 5000, 15000, le(4, 10012), QStringLiteral("Span"));
    b.add(1842, Param, fixed(4), 2, -1000, 1000, le(2, -15), QStringLiteral("Temperature coefficient"), QStringLiteral("%/K"));
    // Already packed in the order bcdTime uses: 30 s, 59 min, 23 h, then weekday, day, month and
    // year.
    b.add(1845, Param, style(6), 7, 0, 0, QByteArray("\x30\x59\x23\x03\x31\x12\x24", 7), QStringLiteral("Calibration date"));
    b.add(1846, Param, style(3), 12, 0, 0, devText(QStringLiteral("LAB 3"), 12), QStringLiteral("Calibrated by"));
    b.add(1860, Param, fixed(1), 2, -400, 1250, le(2, 200), QStringLiteral("Reference temperature"), deg);

    // Sensor curve: eight points of input (% of span) against pressure.
    b.add(2100, Param, fixed(0), 1, 2, 16, le(1, 8), QStringLiteral("Curve points"));
    b.add(2300, Param, 0x9050, 1, 0, 1, le(1, 0), QStringLiteral("Curve type"));
    // The points lie 14.28 % apart. Seven steps make only 9996, so the last point adds 4 to end at
    // exactly 100.00 %.
    for (int i = 0; i < 8; ++i)
        b.add(quint16(2101 + i), Param, fixed(2), 4, -100000, 100000, le(4, i * 1428 + (i == 7 ? 4 : 0)),
              QStringLiteral("Curve X%1").arg(i + 1), QStringLiteral("%"));
    // A parabola from raw -25 at the first point to 49 * 180 - 25 = 8795 at the last, so the curve
    // also holds a negative value.
    for (int i = 0; i < 8; ++i)
        b.add(quint16(2201 + i), Param, fixed(3), 4, -100000, 100000, le(4, i * i * 180 - 25),
              QStringLiteral("Curve Y%1").arg(i + 1), QStringLiteral("bar"));

    // Beyond the dataset's ID range: internal, never exported.
    b.add(10010, Param, fixed(0), 4, 0, 0, le(4, 17), QStringLiteral("Internal counter"));


    // Each entry repeats the size of its enumeration: the keys 0x9010 to 0x9013 all carry 4.
    auto text = [&t](quint16 key, quint16 count, QStringList texts) { t.append({key, count, texts}); };
    text(0x1010, 3, {QStringLiteral("Sensor fault"), QStringLiteral("Sensorfehler")});
    text(0x1011, 3, {QStringLiteral("Overrange"), QStringLiteral("\u00DCberlauf")});
    text(0x1012, 3, {QStringLiteral("Underrange"), QStringLiteral("Unterlauf")});
    text(0x9010, 4, {QStringLiteral("English"), QStringLiteral("Englisch")});
    text(0x9011, 4, {QStringLiteral("Deutsch"), QStringLiteral("Deutsch")});
    text(0x9012, 4, {QStringLiteral("Fran\u00E7ais"), QStringLiteral("Franz\u00F6sisch")});
    text(0x9013, 4, {QStringLiteral("\u0420\u0423\u0421\u0421\u041A\u0418\u0419"), QStringLiteral("Russisch")});
    text(0xD020, 4, {QStringLiteral("bar"), QStringLiteral("bar")});
    text(0xD021, 4, {QStringLiteral("mbar"), QStringLiteral("mbar")});
    text(0xD022, 4, {QStringLiteral("kPa"), QStringLiteral("kPa")});
    text(0xD023, 4, {QStringLiteral("psi"), QStringLiteral("psi")});
    text(0x9030, 3, {QStringLiteral("4-20 mA"), QStringLiteral("4-20 mA")});
    text(0x9031, 3, {QStringLiteral("0-20 mA"), QStringLiteral("0-20 mA")});
    text(0x9032, 3, {QStringLiteral("0-10 V"), QStringLiteral("0-10 V")});
    text(0x9040, 4, {QStringLiteral("9600"), QStringLiteral("9600")});
    text(0x9041, 4, {QStringLiteral("19200"), QStringLiteral("19200")});
    text(0x9042, 4, {QStringLiteral("38400"), QStringLiteral("38400")});
    text(0x9043, 4, {QStringLiteral("115200"), QStringLiteral("115200")});
    text(0x9050, 2, {QStringLiteral("linear"), QStringLiteral("linear")});
    text(0x9051, 2, {QStringLiteral("spline"), QStringLiteral("Spline")});
}

// Packs whole entries from index first on while they fit one reply (at least one entry).
template <typename F>
QByteArray packEntries(int first, int wanted, int total, int limit, F entry)
{
    QByteArray r;
    const int last = qMin(total, first + wanted);
    int n = 0;
    for (int i = first; i < last; ++i) {
        // The size tested below includes the length prefix that each entry carries in the reply.
        const QByteArray e = counted(entry(i));
        // Testing n first lets an entry larger than ReplyMax go out alone; with an empty reply the
        // requester could not get past it. A limit of 0 leaves only the size to stop the loop.
        if (n > 0 && (r.size() + e.size() > TSimParams::ReplyMax || (limit > 0 && n >= limit)))
            break;
        r.append(e);
        ++n;
    }
    return r;
}

} // namespace

TSimParams::TSimParams(quint32 serial)
{
    buildTable(params, texts, serial);
    // The snapshot is taken before any value can change; changedValues compares with it to find
    // what has to be saved.
    for (const TSimParam& p : std::as_const(params))
        factory.insert(p.cod, p.raw);
}

// A linear search in table order. The pointers that find makes from the result hold only until
// entries are added or removed.
int TSimParams::indexOf(quint16 cod) const
{
    for (int i = 0; i < params.size(); ++i)
        if (params[i].cod == cod)
            return i;
    return -1;
}

TSimParam* TSimParams::find(quint16 cod)
{
    const int i = indexOf(cod);
    return i < 0 ? nullptr : &params[i];
}

const TSimParam* TSimParams::find(quint16 cod) const
{
    const int i = indexOf(cod);
    return i < 0 ? nullptr : &params[i];
}

// The baseline changes together with the value, so a new serial number does not count as a changed
// value and stays out of the state file. In an emptied table there is no entry 1103 and nothing
// happens.
void TSimParams::setSerial(quint32 serial)
{
    if (TSimParam* p = find(1103)) {
        p->raw = le(4, serial);
        factory.insert(1103, p->raw);
    }
}

// The field order is the wire format. Fields of variable length carry their own counts, so a
// reader has to walk the record from the front.
QByteArray TSimParams::descriptor(int index) const
{
    const TSimParam& p = params.at(index);
    QByteArray d;
    SIM_PutLE(d, 2, quint64(index));
    SIM_PutLE(d, 2, p.cod);
    SIM_PutLE(d, 2, p.flg);
    SIM_PutLE(d, 2, p.xfg);
    SIM_PutLE(d, 2, p.len);
    SIM_PutLE(d, 2, p.fmt);
    // Negative limits keep their bit pattern: -500 goes out as 0C FE FF FF.
    SIM_PutLE(d, 4, quint32(p.min));
    SIM_PutLE(d, 4, quint32(p.max));
    SIM_PutCounted(d, p.def);
    SIM_PutLE(d, 1, p.zOrder);
    SIM_PutLE(d, 2, p.lstCod);
    SIM_PutLE(d, 2, p.nxtCod);
    SIM_PutCounted(d, p.raw);
    // Bit 0 is mayLive and bit 1 is canSee: Temperature gives 3, an ordinary entry 2.
    d.append(char((p.mayLive ? 1 : 0) | (p.canSee ? 2 : 0)));
    SIM_PutLE(d, 4, p.eep);
    SIM_PutCounted(d, SIMAPP_ToDeviceChars(p.uni));
    // value(i) gives an empty string past the end of the list, so the record has ten names however
    // few are set.
    for (int i = 0; i < 10; ++i)
        SIM_PutCounted(d, SIMAPP_ToDeviceChars(p.names.value(i)));
    return d;
}

QByteArray TSimParams::textEntry(int index) const
{
    const TSimText& e = texts.at(index);
    QByteArray d;
    SIM_PutLE(d, 2, e.key);
    SIM_PutLE(d, 2, e.count);
    // The number of texts is not sent; a reader finds the end from the length prefix that
    // packEntries adds.
    for (const QString& s : e.texts)
        SIM_PutCounted(d, SIMAPP_ToDeviceChars(s));
    return d;
}

// Tells three requests apart by the first two bytes: 0xFFFF alone asks for the number of entries,
// a number below the table size is an index, and a larger one is a parameter ID. This works
// because the lowest ID, 1000, is well above the number of entries.
QByteArray TSimParams::paramTableReply(const QByteArray& payload) const
{
    const quint32 first = SIM_GetLE(payload, 0, 2);
    const int total = int(params.size());
    if (payload.size() == 2 && first == 0xFFFF)
        return le(2, total);
    const int wanted = int(SIM_GetLE(payload, 2, 2));
    // A wanted count of 0 is raised to 1, so a valid index brings at least one entry.
    if (int(first) < total)
        return packEntries(int(first), qMax(1, wanted), total, batchLimit,
                           [this](int i) { return descriptor(i); });
    // Beyond the table the key is a parameter ID. The firmware answers an ID it does not have
    // with the next entry in ID order (or nothing past the last one); the tool sees the cod.
    int best = -1;
    // The table is not sorted by ID, so without an exact match all of it is searched for the
    // smallest larger ID: 1026 is answered with 1030.
    for (int i = 0; i < total; ++i) {
        if (params[i].cod == first)
            return counted(descriptor(i));
        if (params[i].cod > first && (best < 0 || params[i].cod < params[best].cod))
            best = i;
    }
    return best < 0 ? QByteArray() : counted(descriptor(best));
}

QByteArray TSimParams::textTableReply(const QByteArray& payload) const
{
    const quint32 first = SIM_GetLE(payload, 0, 2);
    const int total = int(texts.size());
    if (payload.size() == 2 && first == 0xFFFF)
        return le(2, total);
    // Texts have no lookup by key. An index past the end gives an empty reply, which handle still
    // counts as an answer, unlike a malformed request.
    if (int(first) >= total)
        return {};
    const int wanted = int(SIM_GetLE(payload, 2, 2));
    return packEntries(int(first), qMax(1, wanted), total, batchLimit,
                       [this](int i) { return textEntry(i); });
}

// Replies with the value held after the write, not the one sent, so the requester can see a limit
// or a refusal. handle has already checked the layout: ID, counted value and one more byte, which
// is not used here.
QByteArray TSimParams::writeReply(const QByteArray& payload)
{
    QByteArray rest = payload;
    const quint16 cod = quint16(SIM_GetLE(rest, 0, 2));
    rest.remove(0, 2);
    QByteArray value;
    SIM_TakeCounted(rest, value);
    // Refused writes and unknown IDs count too.
    ++writes;

    TSimParam* p = find(cod);
    if (!p || (p->flg & 0x3000) != Param)
        return counted({});
    if (p->eep == 0 || p->store == TSimParam::Store::ReadOnly)
        return counted(p->raw);

    // raw keeps len bytes whatever is sent; applyValues compares saved values with that size.
    QByteArray stored = value.left(p->len);
    stored.append(QByteArray(p->len - stored.size(), '\0'));
    if (p->store == TSimParam::Store::Clamp) {
        // For Filter time, with limits 0 and 600, the bytes BC 02 are 700; they are limited to 600
        // and stored as 58 02.
        const qint64 v = std::clamp<qint64>(signedValue(stored), p->min, p->max);
        stored = le(p->len, v);
    }
    p->raw = stored;
    return counted(stored);
}

// The reply is set only when the result is true.
bool TSimParams::handle(int command, quint16 value, const QByteArray& payload, QByteArray& reply)
{
    if (command == 0x1E && (value == 0x0101 || value == 0x0102)) {
        if (payload.size() != 2 && payload.size() != 4)
            return false;
        const int first = int(SIM_GetLE(payload, 0, 2));
        // Only batches that start at an index inside the table go unanswered. A two-byte request,
        // or a four-byte one that gives an ID, is still served.
        if (value == 0x0101 && noReplyFrom >= 0 && payload.size() == 4 && first >= noReplyFrom
            && first < params.size())
            return false;
        if (value == 0x0102 && textNoReplyFrom >= 0 && payload.size() == 4 && first >= textNoReplyFrom)
            return false;
        reply = value == 0x0101 ? paramTableReply(payload) : textTableReply(payload);
        return true;
    }
    if (command == 0x18 && value == 0x0002) {
        QByteArray rest = payload.mid(2);
        QByteArray v;
        // The ID and the value must leave exactly one byte over.
        if (payload.size() < 3 || !SIM_TakeCounted(rest, v) || rest.size() != 1)
            return false;
        reply = writeReply(payload);
        return true;
    }
    if (command == 0x16 && value == 0x0101) {
        ++importsFinished;
        reply = le(2, 0);
        return true;
    }
    return false;
}

// The hex digits follow the stored byte order: Filter time at 60.0 is saved as 5802 under 1006.
QHash<QString, QString> TSimParams::changedValues() const
{
    QHash<QString, QString> out;
    for (const TSimParam& p : params)
        if (p.raw != factory.value(p.cod))
            out.insert(QString::number(p.cod), QString::fromLatin1(p.raw.toHex().toUpper()));
    return out;
}

void TSimParams::applyValues(const QHash<QString, QString>& values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        bool ok = false;
        const uint cod = it.key().toUInt(&ok);
        // The range check comes before the cast, which would turn 66537 into 1001.
        TSimParam* p = ok && cod <= 0xFFFF ? find(quint16(cod)) : nullptr;
        const QByteArray raw = QByteArray::fromHex(it.value().toLatin1());
        // fromHex skips characters that are not hex digits, so the size is the only test of the
        // text. The value goes in directly, past the Clamp and ReadOnly rules of writeReply.
        if (p && raw.size() == p->raw.size())
            p->raw = raw;
    }
}

// ---- sim-module entry points ----

namespace {

// The tables of each device, with the application they were given to: a device whose
// application was replaced (or a new device at the address of a removed one) has none.
struct TRegistered {
    // Only compared with the device's present application, never used to reach it.
    TSimApp* app = nullptr;
    // Shared with the handler given to the application, so the tables live until both have let go.
    std::shared_ptr<TSimParams> tables;
};

QHash<TSimDevice*, TRegistered>& registry()
{
    static QHash<TSimDevice*, TRegistered> r;
    return r;
}

const char* const ValuesKey = "params.values";

} // namespace

// The key names must match those that SIMPARAMS_Attach reads.
void SIMPARAMS_RegisterKeys()
{
    SIM_RegisterKey({QStringLiteral("params.table"), QStringLiteral("full"),
                     QStringLiteral("parameter table: full (every section and style) or empty (no parameters)"),
                     SIM_CheckChoice({QStringLiteral("full"), QStringLiteral("empty")})});
    SIM_RegisterKey({QStringLiteral("params.batch"), QStringLiteral("0"),
                     QStringLiteral("most table entries per reply (0: as many as fit a frame)"),
                     SIM_CheckInteger(0, 255)});
    SIM_RegisterKey({QStringLiteral("params.fault.noReplyFrom"), QStringLiteral("-1"),
                     QStringLiteral("parameter-table requests from this entry index on get no reply, so an export fails (-1: off)"),
                     SIM_CheckInteger(-1, 65535)});
    SIM_RegisterKey({QStringLiteral("params.fault.textNoReplyFrom"), QStringLiteral("-1"),
                     QStringLiteral("text-table requests from this entry index on get no reply, so an export fails (-1: off)"),
                     SIM_CheckInteger(-1, 65535)});
}

void SIMPARAMS_Attach(TSimDevice& dev, TSimState& state)
{
    TSimApp* app = SIMAPP_Of(dev);
    if (!app)
        return;
    auto tables = std::make_shared<TSimParams>(app->identity.serial);
    if (state.value(QStringLiteral("params.table")) == QLatin1String("empty")) {
        tables->params.clear();
        tables->texts.clear();
    }
    tables->batchLimit = int(state.intValue(QStringLiteral("params.batch")));
    tables->noReplyFrom = int(state.intValue(QStringLiteral("params.fault.noReplyFrom")));
    tables->textNoReplyFrom = int(state.intValue(QStringLiteral("params.fault.textNoReplyFrom")));

    QHash<QString, QString> saved;
    const QJsonObject obj = state.data(QLatin1String(ValuesKey)).toObject();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        saved.insert(it.key(), it.value().toString());
    // Saved values go on top of the defaults; in an emptied table they find no entry and are
    // dropped.
    tables->applyValues(saved);

    registry().insert(&dev, {app, tables});
    // The handler holds the shared pointer by value, so it keeps its tables even when the registry
    // entry is replaced.
    app->setTableService([tables](int command, quint16 value, const QByteArray& payload, QByteArray& reply) {
        return tables->handle(command, value, payload, reply);
    });
}

void SIMPARAMS_Save(TSimDevice& dev, TSimState& state)
{
    TSimParams* tables = SIMPARAMS_Of(dev);
    if (!tables)
        return;
    QJsonObject obj;
    const QHash<QString, QString> values = tables->changedValues();
    for (auto it = values.begin(); it != values.end(); ++it)
        obj.insert(it.key(), it.value());
    // With every value back at its default the key is removed, since old values left there would
    // be restored by the next attach.
    if (obj.isEmpty())
        state.removeData(QLatin1String(ValuesKey));
    else
        state.setData(QLatin1String(ValuesKey), obj);
}

// The registry keeps ownership; do not hold the pointer across another attach of the same device.
TSimParams* SIMPARAMS_Of(TSimDevice& dev)
{
    const auto it = registry().constFind(&dev);
    if (it == registry().constEnd() || it->app != SIMAPP_Of(dev))
        return nullptr;
    return it->tables.get();
}
