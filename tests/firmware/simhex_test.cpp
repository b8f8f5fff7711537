// The simulator's own HEX reader: it loads the simulated flash and is the tests' oracle for
// "the flash holds the image", so it is pinned here to hand-made records, not to the program's
// loader.
#include "sim/simhex.h"

#include <gtest/gtest.h>

namespace {

// A record line with its checksum, written here from the record format alone.
QString rec(int type, quint16 address, const QByteArray& data)
{
    QByteArray r;
    r.append(char(data.size())).append(char(address >> 8)).append(char(address & 0xFF)).append(char(type)).append(data);
    quint8 sum = 0;
    for (char c : std::as_const(r))
        sum = quint8(sum + quint8(c));
    r.append(char(quint8(-sum)));
    return QLatin1Char(':') + QString::fromLatin1(r.toHex().toUpper());
}

const QString End = QStringLiteral(":00000001FF");

QString linear(quint16 upper) { return rec(0x04, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0'))); }

} // namespace

TEST(SimHex, WordsTakeThreeBytesOfFourAtHalfTheHexAddress)
{
    TSimHexImage img;
    ASSERT_TRUE(SIMHEX_Read({linear(0), rec(0, 0x0000, QByteArray::fromHex("1122330044556600")),
                             rec(0, 0x0011, QByteArray::fromHex("AB")), End},
                            img));
    EXPECT_EQ(img.word(0x000000), 0x332211u);
    EXPECT_EQ(img.word(0x000002), 0x665544u);   // phantom bytes dropped
    EXPECT_EQ(img.word(0x000008), 0xFFABFFu);   // one byte given, the others erased
    EXPECT_EQ(img.word(0x000004), 0xFFFFFFu);
    EXPECT_EQ(img.words.size(), 3);
}

TEST(SimHex, AddressRecordsMoveTheBase)
{
    TSimHexImage img;
    ASSERT_TRUE(SIMHEX_Read({linear(0x01F0), rec(0, 0x0008, QByteArray::fromHex("CF")),   // configuration byte 0
                             rec(0x02, 0, QByteArray::fromHex("1000")), rec(0, 0x0004, QByteArray::fromHex("77")),
                             linear(0x0100), rec(0, 0x0000, QByteArray::fromHex("010203")), End,
                             rec(0, 0x0100, QByteArray::fromHex("99"))},   // after the end record: not read
                            img));
    EXPECT_EQ(img.word(0xF80004) & 0xFF, 0xCFu);
    EXPECT_EQ(img.word(0x008002), 0xFFFF77u);   // segment 0x1000: HEX 0x10004
    EXPECT_EQ(img.word(0x800000), 0x030201u);
    EXPECT_EQ(img.word(0x800080), 0xFFFFFFu);
    EXPECT_EQ(img.words.size(), 3);
}

TEST(SimHex, LowerCaseAndTrailingBlanksAreRecords)
{
    TSimHexImage img;
    ASSERT_TRUE(SIMHEX_Read({rec(0, 0x0000, QByteArray::fromHex("0A0B0C00")).toLower() + QStringLiteral(" \r"), End}, img));
    EXPECT_EQ(img.word(0), 0x0C0B0Au);
}

TEST(SimHex, RefusesWhatIsNoImage)
{
    const QString good = rec(0, 0x0000, QByteArray::fromHex("11223300"));
    QString badSum = good;
    badSum.chop(1);
    badSum += good.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    const struct {
        const char* what;
        QStringList lines;
        const char* reason;
    } cases[] = {
        {"checksum", {badSum, End}, "line 1: not a valid record"},
        {"length byte", {QStringLiteral(":050000001122330095"), End}, "not a valid record"},
        {"digit", {QString(good).replace(3, 1, QLatin1Char('G')), End}, "not a valid record"},
        {"colon", {good.mid(1), End}, "not a valid record"},
        {"start address record", {good, rec(0x05, 0, QByteArray::fromHex("00001000")), End}, "line 2: record type 05 not supported"},
        {"beyond the address space", {linear(0x0200), good, End}, "line 2: data beyond the program address space"},
        {"past 4 GiB", {linear(0xFFFF), rec(0, 0xFFF8, QByteArray(16, '\0')), End}, "data beyond the program address space"},
        {"no data", {linear(0), End}, "no data"},
        {"no lines", {}, "no data"},
    };
    for (const auto& c : cases) {
        TSimHexImage img;
        img.words.insert(0, 0);   // a refused read leaves nothing behind
        QString error;
        EXPECT_FALSE(SIMHEX_Read(c.lines, img, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(img.words.isEmpty()) << c.what;
    }
}
