// Byte-string codec and frame building.
#include "myProg/device/devframe.h"

#include <gtest/gtest.h>

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
}

// The parts are start F5, total length 07, command 2E, two zero bytes, checksum DE and end F8. The
// checksum brings the sum of all bytes, the end byte included, to 0 modulo 256: here the sum is
// 0x300.
TEST(Frame, KeepAliveIsTheSevenKnownBytes)
{
    const QByteArray f = DEV_BuildFrame(0x2E, 0, {});
    EXPECT_EQ(f, hex("F5072E0000DEF8"));
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    EXPECT_EQ(sum, 0);
}

TEST(Frame, LengthAboveEightBitsGoesIntoTheCommandByte)
{
    const QByteArray f = DEV_BuildFrame(0x10, 0x0704, QByteArray(300, '\x11'));
    // 300 data bytes and 7 of framing make 307 = 0x133. The length byte takes 33, and the ninth
    // bit becomes 0x40 in the command byte, giving 0x50.
    ASSERT_EQ(f.size(), 307);
    EXPECT_EQ(quint8(f[1]), 0x33);
    EXPECT_EQ(quint8(f[2]), 0x40 | 0x10);
    EXPECT_EQ(quint8(f[3]), 0x04);
    EXPECT_EQ(quint8(f[4]), 0x07);
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(quint8(f[306]), 0xF8);
}

TEST(BinCodec, NumbersBothWays)
{
    EXPECT_EQ(BIN_MakeLE(3, 0x12345678), hex("785634"));
    EXPECT_EQ(BIN_MakeLE(6, 0x12345678), hex("785634120000"));
    EXPECT_EQ(BIN_MakeBE(3, 0x12345678), hex("345678"));
    EXPECT_EQ(BIN_MakeBE(5, 0x12345678), hex("0012345678"));

    QByteArray s = hex("FEFF0180");
    // Reading takes the bytes off the front: FE FF gives -2 and leaves 01 80, which the unsigned
    // read turns into 0x8001.
    EXPECT_EQ(BIN_GetS(s, 2), -2);
    EXPECT_EQ(BIN_GetU(s, 2), 0x8001u);
    EXPECT_TRUE(s.isEmpty());

    QByteArray b = hex("123456");
    EXPECT_EQ(BIN_GetBE(b, 2), 0x1234u);
    EXPECT_EQ(b, hex("56"));

    QByteArray wide = hex("FFFFFFFFFFFFFF7F");
    EXPECT_EQ(BIN_GetS64(wide, 8), std::numeric_limits<qint64>::max());
    QByteArray neg = hex("FFFFFF");
    EXPECT_EQ(BIN_GetS64(neg, 3), -1);
}

TEST(BinCodec, ShortStringsReadMissingBytesAsZeroAndEmptyTheString)
{
    QByteArray s = hex("0102");
    EXPECT_EQ(BIN_GetU(s, 4), 0x0201u);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(BIN_GetU(s, 4), 0u);
    QByteArray neg = hex("FF");
    EXPECT_EQ(BIN_GetS(neg, 2), 0xFF);   // missing high byte is 0, so no sign
    // In big-endian order the byte that is missing is the low one, so 12 becomes 0x1200 and not
    // 0x0012.
    QByteArray be = hex("12");
    EXPECT_EQ(BIN_GetBE(be, 2), 0x1200u);
}

TEST(BinCodec, CountedStringsAtEveryHeaderSize)
{
    struct Case { int len; QByteArray header; };
    // Up to 252 the length is its own header. FD adds one byte counted from 253, so FF there means
    // 508. From 509 on, FE is followed by the plain length in two bytes, low byte first.
    const Case cases[] = {
        {0, hex("00")}, {252, hex("FC")}, {253, hex("FD00")}, {508, hex("FDFF")},
        {509, hex("FEFD01")}, {600, hex("FE5802")}, {65535, hex("FEFFFF")},
    };
    for (const Case& c : cases) {
        const QByteArray data(c.len, '\x5A');
        QByteArray s;
        BIN_PutCounted(s, data);
        EXPECT_EQ(s.left(c.header.size()), c.header) << c.len;
        EXPECT_EQ(s.size(), c.header.size() + c.len);
        // A byte behind the data shows that reading takes exactly the header and the data.
        s.append('\x01');
        EXPECT_EQ(BIN_GetCounted(s, 0), data) << c.len;
        EXPECT_EQ(s, hex("01"));
    }
    // 65536 no longer fits the two length bytes. The whole string is then emptied, including the
    // AA BB that was in it before.
    QByteArray s = hex("AABB");
    BIN_PutCounted(s, QByteArray(65536, 'x'));
    EXPECT_TRUE(s.isEmpty());
}

TEST(BinCodec, CountedReadingOfIncompleteHeadersAndShortData)
{
    struct Case { const char* in; const char* out; const char* rest; };
    const Case cases[] = {
        {"FF0102", "", "FF0102"},     // 0xFF: empty, consumes nothing
        {"FD", "", "FD"},             // header incomplete: nothing consumed
        {"FE01", "", "FE01"},
        {"03AABB", "AABB", ""},       // short data: what is there, string emptied
        {"", "", ""},
    };
    for (const Case& c : cases) {
        QByteArray s = hex(c.in);
        EXPECT_EQ(BIN_GetCounted(s, 0), hex(c.out)) << c.in;
        EXPECT_EQ(s, hex(c.rest)) << c.in;
    }
    // A second argument other than 0 is a fixed count and no header is read: 2 takes 01 02, and 5
    // then gets just the 03 that is left.
    QByteArray fixed = hex("010203");
    EXPECT_EQ(BIN_GetCounted(fixed, 2), hex("0102"));
    EXPECT_EQ(BIN_GetCounted(fixed, 5), hex("03"));
    EXPECT_TRUE(fixed.isEmpty());
}

TEST(BinCodec, TextTake)
{
    QString t = QStringLiteral("АБВгд");
    EXPECT_EQ(TXT_Take(t, 2), QStringLiteral("АБ"));
    EXPECT_EQ(t, QStringLiteral("Вгд"));
    EXPECT_EQ(TXT_Take(t, 9), QStringLiteral("Вгд"));
    EXPECT_TRUE(t.isEmpty());
}
