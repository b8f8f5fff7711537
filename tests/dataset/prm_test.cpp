// Parameter descriptors and value texts, decoded from byte strings without a device.
#include "myProg/dataset/prmtable.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "utLib/fmt.h"

#include <gtest/gtest.h>

namespace {

// Holds one descriptor as a test fills it in, with defaults for whatever the test does not look
// at. len stands apart from raw, so the announced size and the bytes present can differ on
// purpose.
struct Desc {
    int idx = 0, cod = 1000, flg = 0, xfg = 0, len = 2, fmt = 0;
    qint32 min = 0, max = 0;
    QByteArray raw;
    quint8 live = 0;
    quint32 eep = 0;
    QByteArray uni, nam0;

    // Writes the fields in the order in which they are decoded. The first six words fill bytes 0
    // to 11, with cod at bytes 2 and 3, and the test that cuts a descriptor after 12 bytes relies
    // on this. With raw, uni and nam0 empty the result has 45 bytes.
    QByteArray bytes() const
    {
        QByteArray d;
        for (int v : {idx, cod, flg, xfg, len, fmt})
            BIN_PutLE(d, 2, quint32(v));
        // The cast keeps the two's complement bits, so min = -5 goes out as FB FF FF FF and can be
        // read back as signed.
        BIN_PutLE(d, 4, quint32(min));
        BIN_PutLE(d, 4, quint32(max));
        BIN_PutCounted(d, QByteArray("\x01\x02", 2));   // def
        BIN_PutLE(d, 1, 7);                             // zOrder
        BIN_PutLE(d, 2, 999);                           // lstCod
        BIN_PutLE(d, 2, 1001);                          // nxtCod
        BIN_PutCounted(d, raw);
        BIN_PutLE(d, 1, live);
        BIN_PutLE(d, 4, eep);
        BIN_PutCounted(d, uni);
        BIN_PutCounted(d, nam0);
        for (int i = 1; i < 10; ++i)
            BIN_PutCounted(d, QByteArray());
        return d;
    }
    // Puts a length header in front of the body, because PRM_TakeDescriptor takes one counted
    // entry off the front of its buffer. The buffer is local, so repeated calls decode the same
    // bytes.
    TPRM_DATA decode() const
    {
        QByteArray buf;
        BIN_PutCounted(buf, bytes());
        return PRM_TakeDescriptor(buf);
    }
};

// A negative len stands for the size of raw. Passing len matters where the two differ, as with an
// empty raw and len 2, a parameter whose value bytes are absent.
TPRM_DATA withFormat(int fmt, const QByteArray& raw, qint32 min = 0, qint32 max = 0, int len = -1)
{
    Desc d;
    d.fmt = fmt;
    d.raw = raw;
    d.min = min;
    d.max = max;
    d.len = len < 0 ? int(raw.size()) : len;
    return d.decode();
}

} // namespace

TEST(PrmDescriptor, DecodesEveryFieldInWireOrder)
{
    Desc d;
    d.idx = 12;
    d.cod = 1103;
    d.flg = 0x0004;
    d.xfg = 0x00A5;
    d.len = 4;
    d.fmt = 0x8100;
    d.min = -5;
    d.max = 999999;
    d.raw = BIN_MakeLE(4, 123456);
    d.live = 3;
    d.eep = 0x40;
    // The literal is split because a hex escape takes in every hex digit that follows: \x01C would
    // be the single byte 1C. Byte 01 decodes to the degree sign and, in the name below, 80 to
    // U+0410.
    d.uni = QByteArray("\x01" "C");
    d.nam0 = QByteArray("Serial \x80");
    const TPRM_DATA p = d.decode();
    EXPECT_EQ(p.idx, 12);
    EXPECT_EQ(p.cod, 1103);
    EXPECT_EQ(p.flg, 4);
    EXPECT_EQ(p.xfg, 0xA5);
    EXPECT_EQ(p.len, 4);
    EXPECT_EQ(p.fmt, 0x8100);
    EXPECT_EQ(p.min, -5);
    EXPECT_EQ(p.max, 999999);
    EXPECT_EQ(p.def, QByteArray("\x01\x02", 2));
    EXPECT_EQ(p.zOrder, 7);
    EXPECT_EQ(p.lstCod, 999);
    EXPECT_EQ(p.nxtCod, 1001);
    EXPECT_EQ(p.raw, BIN_MakeLE(4, 123456));
    EXPECT_EQ(p.val, 123456u);
    EXPECT_TRUE(p.mayLive);
    EXPECT_TRUE(p.canSee);
    EXPECT_EQ(p.eep, 0x40);
    EXPECT_EQ(p.uni, QStringLiteral("\u00B0C"));           // device characters
    EXPECT_EQ(p.nam[0], QStringLiteral("Serial \u0410"));
    EXPECT_TRUE(p.nam[1].isEmpty());
}

TEST(PrmDescriptor, KindFlagsFromFlagsAndFormat)
{
    struct Case { int flg, fmt; bool param, enumer, dirCmd, menu; };
    // In these rows bits 0x1000 and 0x2000 of flg choose the kind: neither gives a parameter, the
    // first alone a menu entry, the second alone isDirCmd, and both together nothing. For a
    // parameter, bit 0x1000 of fmt makes it an enumeration: 0x9005, 0xB005 and 0xD010 have it,
    // 0x8100 does not.
    const Case cases[] = {
        {0x0000, 0x8100, true, false, false, false},
        {0x0004, 0x9005, true, true, false, false},
        {0x0000, 0xB005, true, true, false, false},    // an enumeration by flag, without texts
        {0x0000, 0xD010, true, true, false, false},
        {0x1004, 0x9005, false, false, false, true},   // a menu entry, whatever its format
        {0x2000, 0x0000, false, false, true, false},
        {0x3000, 0x9000, false, false, false, false},  // none of the kinds
    };
    for (const Case& c : cases) {
        Desc d;
        d.flg = c.flg;
        d.fmt = c.fmt;
        const TPRM_DATA p = d.decode();
        SCOPED_TRACE(QStringLiteral("flg %1 fmt %2").arg(c.flg, 0, 16).arg(c.fmt, 0, 16).toStdString());
        EXPECT_EQ(p.isParam, c.param);
        EXPECT_EQ(p.isEnum, c.enumer);
        EXPECT_EQ(p.isDirCmd, c.dirCmd);
        EXPECT_EQ(p.isMenu, c.menu);
    }
}

TEST(PrmDescriptor, ShortDescriptorGivesZerosAndNeverReadsIntoTheNext)
{
    // A descriptor cut after its format word, followed by a complete one.
    Desc full;
    full.cod = 2101;
    full.raw = BIN_MakeLE(2, 5);
    QByteArray cut = full.bytes().left(12);
    QByteArray buf;
    // The cut body gets its own length, 12, where reading must stop. Reading on would take the
    // next header, 2F for 47 bytes, and the bytes 00 00 35 after it into min, giving 0x3500002F
    // instead of 0.
    BIN_PutCounted(buf, cut);
    BIN_PutCounted(buf, full.bytes());

    const TPRM_DATA a = PRM_TakeDescriptor(buf);
    EXPECT_EQ(a.cod, 2101);
    EXPECT_EQ(a.min, 0);
    EXPECT_TRUE(a.raw.isEmpty());
    EXPECT_EQ(a.eep, 0);
    EXPECT_TRUE(a.nam[0].isEmpty());
    const TPRM_DATA b = PRM_TakeDescriptor(buf);
    EXPECT_EQ(b.cod, 2101);
    EXPECT_EQ(b.raw, BIN_MakeLE(2, 5));
    EXPECT_TRUE(buf.isEmpty());

    // Nothing left: a descriptor of zeros, which belongs to no section.
    const TPRM_DATA z = PRM_TakeDescriptor(buf);
    EXPECT_EQ(z.cod, 0);
    EXPECT_FALSE(PRM_InSection(z, TDATASET_OPT{1, 1, 1, 1, 0}));
}

TEST(PrmValue, SignedUpToFourBytesUnsignedBeyond)
{
    EXPECT_EQ(PRM_Value(withFormat(0x8100, QByteArray(2, '\xFF'), -100, 100, 2)), -1);
    const TPRM_DATA six = withFormat(0x8400, QByteArray(6, '\xFF'), 0, 0, 6);
    EXPECT_EQ(PRM_Value(six), 281474976710655LL);
    EXPECT_EQ(six.val, 281474976710655ULL);
    // val is always the unsigned reading.
    EXPECT_EQ(withFormat(0x8100, QByteArray(2, '\xFF'), -100, 100, 2).val, 65535u);
    EXPECT_EQ(PRM_Value(withFormat(0x8100, QByteArray(), 0, 0, 2)), 0);
}

TEST(PrmValueText, EveryFamilyAndStyle)
{
    QByteArray style2 = BIN_MakeLE(4, 987654321);
    style2.append(BIN_MakeLE(4, 229903));                  // bytes 1-8: 987654321098765 ... (low/high)
    style2.append(BIN_MakeLE(4, 1234567891));
    // Rebuilds the first eight bytes as one number, 987426853906609; the ULL suffix widens the
    // upper half before it is shifted by 32. Divided by 1000000 it leaves 987426853. The last four
    // bytes, 1234567891 modulo 1000000000, give 234567891, which is shown first.
    const quint64 low8 = 987654321ULL | (229903ULL << 32);

    struct Case { const char* what; TPRM_DATA p; QString text; };
    // The second hex digit of fmt is the style. In the style 1 rows the low digits of fmt give the
    // decimals, and the mask gets the digits of the range less these: -500 to 1000 needs 4 digits,
    // so 0x8101 leads to -03.1, and 0 to 9999 with 0x8102 to 02.2. Style 5 adds its fifth byte as
    // prefix length, 0x18 being 24. Style 8 extends the sign, so FE FF shows as 0xFFFFFFFE.
    const Case cases[] = {
        {"style 0", withFormat(0x8000, BIN_MakeLE(2, 5)), QString()},
        {"style 1 signed", withFormat(0x8101, BIN_MakeLE(2, quint32(-123)), -500, 1000, 2),
         FMT_NumS64(-123, QStringLiteral("-03.1"))},
        {"style 1 unsigned", withFormat(0x8102, BIN_MakeLE(2, 1250), 0, 9999, 2),
         FMT_NumS64(1250, QStringLiteral("02.2"))},
        {"style 1 minus one", withFormat(0x8100, QByteArray(2, '\xFF'), -100, 100, 2),
         FMT_NumS64(-1, QStringLiteral("-03.0"))},
        {"style 2", withFormat(0x8200, style2, 0, 0, 12),
         FMT_NumU32(1234567891u % 1000000000u, QStringLiteral("09")) + FMT_NumU64(low8 / 1000000u, QStringLiteral("011.1"))},
        {"style 3", withFormat(0x8300, QByteArray("K\x80\x01", 3)), QStringLiteral("K\u0410\u00B0")},
        {"style 4", withFormat(0x8400, BIN_MakeLE(4, 77) + QByteArray(4, '\0')), FMT_NumU64(77, QStringLiteral("018.0"))},
        {"style 5", withFormat(0x8500, QByteArray("\xC0\xA8\x01\x14\x18", 5)), QStringLiteral("192.168.1.20/24")},
        {"style 6", withFormat(0x8600, QByteArray("\x30\x59\x23\x03\x31\x12\x24", 7)), QStringLiteral("2024-12-31 23:59:30")},
        {"style 7", withFormat(0x8700, BIN_MakeLE(2, 1)), QStringLiteral("???")},
        {"style 8", withFormat(0x8800, BIN_MakeLE(2, 0xFFFE)), QStringLiteral("0xFFFFFFFE")},
        {"style 9", withFormat(0x8900, BIN_MakeLE(4, 3600 * 12 + 1800)), FMT_OperatingTime(3600 * 12 + 1800, 7)},
        {"style 10", withFormat(0x8A00, QByteArray("A\xC4", 2)), QStringLiteral("A\u00C4")},
        {"style 11", withFormat(0x8B00, BIN_MakeLE(2, 1)), QString()},
        {"style 12", withFormat(0x8C00, BIN_MakeLE(2, 1)), QStringLiteral("???")},
        {"style 15", withFormat(0x8F00, BIN_MakeLE(2, 1)), QStringLiteral("???")},
        {"no-text family", withFormat(0xC000, BIN_MakeLE(2, 1)), QString()},
        {"enumeration flag only", withFormat(0xB005, BIN_MakeLE(1, 3)), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PRM_ValueText(c.p), c.text) << c.what;
}

TEST(PrmValueText, EnumerationsComeFromTheDeviceTextList)
{
    const QChar sep(STR_FieldSep);
    DEV_TextList() = QStringList{QStringLiteral("9008") + sep + u'4' + sep + QStringLiteral("Deutsch"),
                                 QStringLiteral("D021") + sep + u'2' + sep + QStringLiteral("mbar")};
    // fmt 0x9005 with value 0x0103: key (0x9005 + 0x03) and 0x9FFF = 0x9008.
    EXPECT_EQ(PRM_ValueText(withFormat(0x9005, BIN_MakeLE(2, 0x0103))), QStringLiteral("\"Deutsch\""));
    // The match comes from the plain sum 0xD020 + 1 = 0xD021. Masked with 0x9FFF it would be
    // 0x9021, which the list does not hold.
    EXPECT_EQ(PRM_ValueText(withFormat(0xD020, BIN_MakeLE(1, 1))), QStringLiteral("\"mbar\""));
    // Without a text the value itself shows, not only its low byte.
    EXPECT_EQ(PRM_ValueText(withFormat(0x9005, BIN_MakeLE(2, 0x0107))), QStringLiteral("?263?"));
    // DEV_TextList() hands out a shared list, so entries left in it would show up in later tests.
    DEV_TextList().clear();
}

TEST(PrmTexts, DigitCountAddressAndDeviceTime)
{
    EXPECT_EQ(PRM_DigitCount(0, 0), 0);
    EXPECT_EQ(PRM_DigitCount(-500, 1000), 4);
    EXPECT_EQ(PRM_DigitCount(-100000, 99), 6);
    // The magnitude 2147483648 does not fit a signed 32-bit number, so it has to be formed in a
    // wider or unsigned type to give 10 digits.
    EXPECT_EQ(PRM_DigitCount(qint32(0x80000000), 0), 10);

    EXPECT_EQ(PRM_AddressText(QByteArray("\x0A\x00\x00\x01\x00", 5)), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(PRM_AddressText(QByteArray("\x0A\x00\x00\x01", 4)), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(PRM_AddressText(QByteArray()), QStringLiteral("0.0.0.0"));

    // Each byte holds two decimal digits, read as hex: second, minute, hour, a byte that does not
    // show in the result, day, month and the year within 2000.
    const QDateTime t = PRM_DeviceTime(QByteArray("\x30\x59\x23\x03\x31\x12\x24", 7));
    EXPECT_EQ(t.date(), QDate(2024, 12, 31));
    EXPECT_EQ(t.time(), QTime(23, 59, 30));
    // Invalid parts fall back to midnight and to the date-time origin.
    const QDateTime badTime = PRM_DeviceTime(QByteArray("\x61\x00\x25\x01\x15\x03\x24", 7));
    EXPECT_EQ(badTime.date(), QDate(2024, 3, 15));
    EXPECT_EQ(badTime.time(), QTime(0, 0));
    // 31 February voids the date alone and 08:20:10 stays, just as hour 25 above voids the time
    // alone.
    const QDateTime badDate = PRM_DeviceTime(QByteArray("\x10\x20\x08\x01\x31\x02\x24", 7));
    EXPECT_EQ(badDate.date(), QDate(1899, 12, 30));
    EXPECT_EQ(badDate.time(), QTime(8, 20, 10));
    EXPECT_EQ(PRM_DateTimeText(QByteArray()), QStringLiteral("1899-12-30 00:00:00"));
}

TEST(PrmSections, ByIdAndSystemFlag)
{
    struct Case { int cod, flg; TPRM_SECTION s; };
    // The number ranges come first: 1840 to 1899 is calibration and 2100 to 2399 curve, even with
    // flag 4 set. Elsewhere from 1 to 9999 flag 4 decides between system and setup. It is tested
    // as a bit, since 0x1004 counts as well. The rows sit on both sides of each border.
    const Case cases[] = {
        {0, 0, TPRM_SECTION::None},           {1, 0, TPRM_SECTION::Setup},
        {9999, 0, TPRM_SECTION::Setup},       {10000, 4, TPRM_SECTION::None},
        {1839, 0, TPRM_SECTION::Setup},       {1840, 4, TPRM_SECTION::Calibration},
        {1899, 0, TPRM_SECTION::Calibration}, {1900, 4, TPRM_SECTION::System},
        {2099, 0, TPRM_SECTION::Setup},       {2100, 4, TPRM_SECTION::Curve},
        {2399, 0, TPRM_SECTION::Curve},       {2400, 0, TPRM_SECTION::Setup},
        {1103, 4, TPRM_SECTION::System},      {1103, 0x1004, TPRM_SECTION::System},
    };
    for (const Case& c : cases) {
        Desc d;
        d.cod = c.cod;
        d.flg = c.flg;
        EXPECT_EQ(PRM_Section(d.decode()), c.s) << c.cod;
    }
    Desc curve;
    curve.cod = 2150;
    TDATASET_OPT opt;
    EXPECT_FALSE(PRM_InSection(curve.decode(), opt));
    opt.curveData = 1;
    EXPECT_TRUE(PRM_InSection(curve.decode(), opt));
    opt.curveData = 0;
    opt.setupData = opt.sysData = opt.calData = 1;
    EXPECT_FALSE(PRM_InSection(curve.decode(), opt));
}
