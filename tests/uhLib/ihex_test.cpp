// Intel HEX loader and row operations.
#include "uhLib/hexgen.h"
#include "uhLib/ihex.h"

#include <QFile>

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// A data record of the given bytes at a 16-bit address.
QString rec(quint8 type, quint16 addr, const QByteArray& data)
{
    const std::string r = hexgen::Record(type, addr, reinterpret_cast<const uint8_t*>(data.constData()),
                                         size_t(data.size()));
    return QString::fromStdString(r);
}
const QString End = QStringLiteral(":00000001FF");

struct Load {
    quint32 code;
    THEX_LOAD r;
    QByteArray image, map;
};

Load load(const QStringList& lines, quint32 size = 0x100, quint32 bufOff = 0, quint32 adrMin = 0,
          quint32 adrMax = 0xFFFFFFFF, bool tolerant = false)
{
    Load l;
    l.image = QByteArray(int(size), HEX_Blank);
    l.map = QByteArray(int(size), 0);
    l.code = hLoadFromTSLHex(lines, l.image, &l.map, bufOff, adrMin, adrMax, tolerant, l.r);
    return l;
}

} // namespace

TEST(HexParse, LineErrorsAndTheirTexts)
{
    struct Case {
        QString line;
        quint32 code;
        const char* text;
    } cases[] = {
        {"", 401, "data string is too short for iHEX"},
        {":00000001F", 401, "data string is too short for iHEX"},
        {"000000001FF", 402, "format violation \":\""},
        {":00000001FF0", 403, "number of digits is not even"},
        {":0000000GFF", 404, "non hex digit(s) found"},
        {":00000001FE", 405, "data checksum"},
        {":0200000001FD", 406, "data length"},   // length byte says 2, one data byte follows
        {":" + QString(514, '0'), 406, "data length"},   // 257 bytes: beyond the work buffer
    };
    for (const Case& c : cases) {
        hClearError();
        qint32 type, addr, len;
        QByteArray data;
        EXPECT_FALSE(hParseRecord(c.line, type, addr, data, len)) << c.line.toStdString();
        EXPECT_EQ(hError().cod, c.code) << c.line.toStdString();
        EXPECT_EQ(hError().msg, QString::fromUtf8(c.text));
        EXPECT_EQ(type, -1);
        EXPECT_EQ(len, -1);
    }
}

TEST(HexParse, FieldsOfARecord)
{
    hClearError();
    qint32 type, addr, len;
    QByteArray data;
    ASSERT_TRUE(hParseRecord(":0300300002337A1E", type, addr, data, len));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(addr, 0x0030);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(data, QByteArray::fromHex("02337A1E"));   // the data, then the checksum byte
}

TEST(HexParse, AcceptsLowerCaseBlanksAndControlCharacters)
{
    const QStringList lines = {":020000040000fa\r", ": 04 0010 00 01 02 03 04 E2\t", End};
    Load l = load(lines);
    EXPECT_EQ(l.code, 0u);
    EXPECT_EQ(l.r.count, 4u);
    EXPECT_EQ(l.image.mid(0x10, 4), QByteArray::fromHex("01020304"));
    EXPECT_EQ(quint8(l.map[0x10]), 0xFF);
    EXPECT_EQ(l.map[0x0F], 0);
}

TEST(HexParse, RecordsUpToTheLongestALengthByteAllows)
{
    // 251 data bytes (256 decoded bytes) up to 255, the most a length byte can say; tools that
    // write long records use them.
    for (int n : {251, 252, 255}) {
        QStringList lines = {rec(0, 0, QByteArray(n, '\x11')), End};
        Load l = load(lines, 0x200);
        EXPECT_EQ(l.code, 0u) << n;
        EXPECT_EQ(l.r.count, quint32(n));
        EXPECT_EQ(quint8(l.image[n - 1]), 0x11);
    }
    // One byte more than any length byte can announce: refused, never decoded into the buffer.
    QString tooLong = rec(0, 0, QByteArray(255, '\x11'));
    tooLong.insert(9, QStringLiteral("11"));
    EXPECT_EQ(load({tooLong, End}, 0x200).code, 406u);
}

TEST(HexLoad, RecordTypesAndLoadErrors)
{
    const QString d = rec(0, 0, QByteArray("\x01\x02", 2));
    struct Case {
        QStringList lines;
        quint32 code;
        const char* text;
    } cases[] = {
        {{}, 306, "no data found"},
        {{End}, 307, "no data at all"},
        {{d, rec(0x03, 0, QByteArray(4, 0)), End}, 305, "unsupported command <03>"},
        {{d, rec(0x05, 0, QByteArray(4, 0)), End}, 305, "unsupported command <05>"},
        {{d, rec(0x63, 0, QByteArray(1, 0)), End}, 304, "unsupported command \"99\""},
        {{d, rec(0x02, 1, QByteArray(2, 0)), End}, 302, "illegal segment declaration"},
        {{d, rec(0x04, 0, QByteArray(3, 0)), End}, 303, "illeagal linear offset declaration"},
        {{d, "", End}, 401, "data string is too short for iHEX"},
        {{d, End, "", " \t\r"}, 0, ""},   // blank lines after the end record are no data
        {{rec(0x04, 0, QByteArray(2, 0)), d}, 309, "no end of file record"},   // a file cut short
        {{d, End, d}, 310, "data after end of file record"},
        {{d, End, End}, 310, "data after end of file record"},
        {{d, End, "garbage"}, 310, "data after end of file record"},
    };
    for (const Case& c : cases) {
        Load l = load(c.lines);
        EXPECT_EQ(l.code, c.code) << c.text;
        EXPECT_EQ(hError().msg, QString::fromUtf8(c.text));
    }
}

TEST(HexLoad, SegmentAndLinearOffsetsReplaceEachOther)
{
    const QByteArray b("\xAA", 1);
    Load l = load({rec(0x02, 0, QByteArray::fromHex("0010")), rec(0, 0x0001, b),   // 0x100 + 1
                   rec(0x04, 0, QByteArray::fromHex("0001")), rec(0, 0x0002, b),   // 0x10000 + 2
                   End},
                  0x20000);
    EXPECT_EQ(l.code, 0u);
    EXPECT_EQ(quint8(l.image[0x101]), 0xAA);
    EXPECT_EQ(quint8(l.image[0x10002]), 0xAA);
    EXPECT_EQ(l.r.aLo, 0x101u);
    EXPECT_EQ(l.r.aHi, 0x10002u);
}

TEST(HexLoad, WindowBoundsStrictTolerantAndBelowOffset)
{
    const QStringList lines = {rec(0, 0x0E, QByteArray("\x01\x02\x03\x04", 4)), rec(0, 0x40, QByteArray(1, 9)), End};

    // Strict: the bytes below adrMin are an error, the rest of that record is still stored and
    // the load stops after the line.
    Load s = load(lines, 0x100, 0, 0x10, 0xFF);
    EXPECT_EQ(s.code, 301u);
    EXPECT_EQ(hError().msg, "data out of specified range");
    EXPECT_EQ(s.r.count, 2u);
    EXPECT_EQ(s.r.aLo, 0x10u);
    EXPECT_EQ(s.r.aHi, 0x11u);
    EXPECT_EQ(quint8(s.image[0x40]), 0xFF);

    // Tolerant: skipped silently.
    Load t = load(lines, 0x100, 0, 0x10, 0xFF, true);
    EXPECT_EQ(t.code, 0u);
    EXPECT_EQ(t.r.count, 3u);

    // Inside the window but below the buffer's offset: the buffer is exceeded, not the window.
    Load o = load(lines, 0x100, 0x20, 0, 0xFFFF);
    EXPECT_EQ(o.code, 308u);
    EXPECT_EQ(hError().msg, "data exceeds buffer size");

    // Past the end of the buffer likewise.
    EXPECT_EQ(load(lines, 0x20).code, 308u);
}

TEST(HexLoad, ARecordOneBytePastTheBufferWritesNothingBeyondIt)
{
    // A window wider than the buffer: a record ending one byte past the buffer's end is stored up
    // to that end and refused there; the bytes behind the buffer stay as they were.
    const struct {
        quint32 bufOff;
        quint16 address;
    } cases[] = {{0, 0x1C}, {0x100, 0x11C}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufOff);
        quint8 image[0x24], map[0x24];
        std::fill(std::begin(image), std::end(image), quint8(0xEE));
        std::fill(std::begin(map), std::end(map), quint8(0));
        THEX_LOAD r;
        const QStringList lines = {rec(0, c.address, QByteArray("\x01\x02\x03\x04\x05", 5)), End};
        EXPECT_EQ(hLoadFromTSLHex(lines, image, map, c.bufOff, 0x20, 0, 0xFFFF, false, r), 308u);
        EXPECT_EQ(hError().msg, "data exceeds buffer size");
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image + 0x1C), 4), QByteArray("\x01\x02\x03\x04", 4));
        EXPECT_EQ(r.count, 4u);
        for (int i = 0x20; i < 0x24; ++i) {
            EXPECT_EQ(image[i], 0xEE) << i;
            EXPECT_EQ(map[i], 0) << i;
        }
    }
}

TEST(HexRows, PackingDropsPhantomBytes)
{
    const QByteArray raw = QByteArray::fromHex("112233004455660077889900AABBCC00");
    EXPECT_EQ(picPackRow(raw), QByteArray::fromHex("112233664455778899CCAABB"));
    EXPECT_TRUE(picRowIsBlank(QByteArray(8, HEX_Blank)));
    EXPECT_FALSE(picRowIsBlank(raw));
}

TEST(HexRows, UntouchedRowIsBlankButAnErasedLookingInstructionIsNot)
{
    // One instruction 0xFFFFFF written by the file: its phantom byte 0x00 makes the row hold data.
    Load l = load({rec(0, 0x0200, QByteArray::fromHex("FFFFFF00")), End}, 0x400);
    QByteArray packed;
    EXPECT_FALSE(picGetRow(l.image, 0, 128, packed));
    EXPECT_EQ(packed, QByteArray(384, HEX_Blank));
    EXPECT_TRUE(picGetRow(l.image, 0x200, 128, packed));
    EXPECT_EQ(packed, QByteArray(384, HEX_Blank));   // packing drops the phantom byte
    // A row reaching past the buffer's end reads the missing part as erased.
    EXPECT_FALSE(picGetRow(l.image, 0x3F0, 128, packed));
}

TEST(HexBuiltIn, ImageFiguresInProgrammingAndScanWindows)
{
    QFile f(":/FIRMWARE");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 21533);
    EXPECT_EQ(lines.first(), ":020000040000FA");

    Load p = load(lines, HEX_ImageSize, 0, 0, HEX_ImageMax);
    EXPECT_EQ(p.code, 0u);
    EXPECT_EQ(p.r.aLo, 0u);
    EXPECT_EQ(p.r.aHi, 0x1F00027u);
    EXPECT_EQ(p.r.count, 343820u);
    EXPECT_EQ(quint8(p.image[HEX_FuseIndex]), hexgen::ConfigBytes[0]);

    // The signature scan skips the configuration records.
    Load s = load(lines, HEX_ScanSize, 0, 0, HEX_ScanMax, true);
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.r.count, 343820u - 32);
}

TEST(HexPagedImage, UntouchedBytesReadErasedWrittenOnesAreKept)
{
    THexImage img(0x30000);   // three pages
    EXPECT_EQ(img.at(0x1234), 0xFFu);
    EXPECT_EQ(img.lastWritten(0x2FFFF), -1);
    img.store(0x0FFFF, 0x00);   // the last byte of the first page, an erased-looking value too
    img.store(0x10000, 0xFF);   // an erased value that was written still counts as written
    img.store(0x30000, 0x12);   // beyond the size: ignored
    EXPECT_EQ(img.bytes(0x0FFFE, 4), QByteArray::fromHex("FF00FFFF"));
    EXPECT_EQ(img.bytes(0x2FFFE, 4), QByteArray::fromHex("FFFFFFFF"));   // the end reads erased
    EXPECT_EQ(img.bytes(0xFFFFFFFE, 4), QByteArray::fromHex("FFFFFFFF")); // an index that wraps
    EXPECT_TRUE(img.written(0x10000));
    EXPECT_FALSE(img.written(0x10001));
    EXPECT_EQ(img.lastWritten(0x2FFFF), 0x10000);   // the third page was never made
    EXPECT_EQ(img.lastWritten(0x0FFFF), 0x0FFFF);
    EXPECT_EQ(img.lastWritten(0x0FFFE), -1);
}

TEST(HexPagedImage, RunsMarkExactlyTheirBytesAcrossMapBytesAndPages)
{
    // Runs starting and ending inside a byte of the written map, covering whole map bytes,
    // crossing into the next page, and running past the image's end.
    const struct { quint32 from, n; } runs[] = {{3, 2}, {5, 1}, {6, 20}, {0xFFF9, 16}, {0x2FFFC, 9}};
    for (const auto& run : runs) {
        THexImage img(0x30000);
        QByteArray d(int(run.n), '\0');
        for (int k = 0; k < d.size(); ++k)
            d[k] = char(k + 1);
        img.store(run.from, reinterpret_cast<const quint8*>(d.constData()), run.n);
        for (quint32 i = run.from - 3; i < run.from + run.n + 3 && i < 0x30000; ++i) {
            const bool inRun = i >= run.from && i < run.from + run.n;
            ASSERT_EQ(img.written(i), inRun) << run.from << " " << i;
            ASSERT_EQ(img.at(i), inRun ? quint8(i - run.from + 1) : 0xFFu) << run.from << " " << i;
        }
    }
}

TEST(HexPagedImage, LoadGivesTheFlatBuffersBytesMapAndRows)
{
    QFile f(":/FIRMWARE");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    const Load flat = load(lines, HEX_ImageSize, 0, 0, HEX_ImageMax);
    THexImage paged(HEX_ImageSize);
    THEX_LOAD r;
    ASSERT_EQ(hLoadFromTSLHex(lines, paged, 0, 0, HEX_ImageMax, false, r), flat.code);
    EXPECT_EQ(r.count, flat.r.count);
    EXPECT_EQ(r.aHi, flat.r.aHi);
    for (quint32 row = 0; row < 1368; ++row) {
        QByteArray a, b;
        ASSERT_EQ(picGetRow(paged, row * 512, 128, a), picGetRow(flat.image, row * 512, 128, b)) << row;
        ASSERT_EQ(a, b) << row;
    }
    EXPECT_EQ(paged.bytes(HEX_FuseIndex, 32), flat.image.mid(HEX_FuseIndex, 32));
    qint64 last = 0xAAFFF;
    while (last > 0 && flat.map.at(last) == 0)
        --last;
    EXPECT_EQ(paged.lastWritten(0xAAFFF), last);
}

TEST(HexPagedImage, BytesOfOverlappingRecordsAreCountedFromTheFirst)
{
    const struct {
        QStringList lines;
        quint32 overlap, at;
    } cases[] = {
        {{rec(0, 0x10, "abcd"), rec(0, 0x14, "efgh"), End}, 0, 0},                  // touching, not overlapping
        {{rec(0, 0x10, "abcd"), rec(0, 0x12, "XY"), rec(0, 0x13, "Zq"), End}, 3, 0x12},
        {{":020000040001F9", rec(0, 0xFFFF, "A"), rec(0, 0xFFFE, "BCD"), End}, 1, 0x1FFFF},  // across a page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(u' ').toStdString());
        THexImage image(0x40000);
        THEX_LOAD r;
        ASSERT_EQ(hLoadFromTSLHex(c.lines, image, 0, 0, 0x3FFFF, false, r), 0u);
        EXPECT_EQ(r.overlap, c.overlap);
        EXPECT_EQ(r.overlapAt, c.at);
    }
    // The later record's bytes are the ones kept.
    THexImage image(0x100);
    THEX_LOAD r;
    ASSERT_EQ(hLoadFromTSLHex(QStringList{rec(0, 0x10, "abcd"), rec(0, 0x12, "XY"), End}, image, 0, 0, 0xFF, false, r), 0u);
    EXPECT_EQ(image.bytes(0x10, 4), QByteArray("abXY"));
}
