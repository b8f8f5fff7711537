// The protective layers of the program's text files: checksum trailer, cipher block, Base64,
// comment removal and the text-file encodings they are written in.
#include "utLib/chkfile.h"
#include "utLib/fmt.h"

#include "ordinaryuser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

constexpr quint32 kKey = 0x12345678u;

QStringList sample() { return {"Dictionary \"X\"", "[X]", "[XXA]", "[DICTIONARY]", "00000100 File"}; }

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ChkSum, LineSumShiftsByLineNumberAndAddsFactor)
{
    const quint32 f = kKey & CHK_Keys().factorMask;
    EXPECT_EQ(CHK_LineSum("A", 1, kKey), 1 * f + (0x41u << 1));
    EXPECT_EQ(CHK_LineSum("A", 16, kKey), 16 * f + 0x41u);           // shift wraps at 16
    EXPECT_EQ(CHK_LineSum(QString(QChar(0xFFFF)), 15, 0), 0xFFFFu << 15);
}

TEST(ChkSum, AStoredFileNumberedFromOneVerifies)
{
    // Sums worked out by hand: line n adds n times the factor and its code units shifted by n;
    // the trailer is numbered with the rest but not summed.
    const quint32 f = kKey & CHK_Keys().factorMask & 0xFFu;
    const QString sum = FMT_Hex(3 * f + (0x41u << 1) + (0x42u << 2), 8);
    EXPECT_TRUE(CHK_Verify({"A", "B", "CheckSum=<" + sum + ">"}, kKey));
    EXPECT_TRUE(CHK_Verify({"A", "B", "CheckSum=<0000018A>"}, 0));
    EXPECT_TRUE(CHK_Verify({"CheckSum=<00000104>", "A"}, 0));
    EXPECT_FALSE(CHK_Verify({"A", "B", "CheckSum=<000000C5>"}, 0));   // numbered from 0
}

TEST(ChkSum, StampTwiceKeepsOneTrailerWithTheSameValue)
{
    QStringList a = sample();
    CHK_Stamp(a, kKey);
    ASSERT_EQ(a.size(), 6);
    EXPECT_TRUE(a.last().startsWith("CheckSum=<"));
    EXPECT_TRUE(CHK_Verify(a, kKey));
    QStringList b = a;
    CHK_Stamp(b, kKey);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(CHK_Verify(a, kKey ^ 0xFFu));
}

TEST(ChkSum, EditsAndMovedTrailerFailVerification)
{
    QStringList a = sample();
    CHK_Stamp(a, kKey);
    QStringList edited = a;
    edited[4] = "00000100 Filf";
    EXPECT_FALSE(CHK_Verify(edited, kKey));
    QStringList moved = a;
    moved.move(5, 2);
    EXPECT_FALSE(CHK_Verify(moved, kKey));
}

TEST(ChkSum, ContentLineWithMarkerIsTreatedAsChecksumLine)
{
    QStringList a = sample();
    a.insert(2, "note: checksum=<1234> here");
    CHK_Stamp(a, kKey);
    EXPECT_EQ(a.size(), 6);                 // the marked content line is gone
    EXPECT_FALSE(a.join('\n').contains("note"));
    QStringList b = sample();
    b << "cHeCkSuM=<0>";                    // a second, later trailer is ignored
    CHK_Stamp(b, kKey);
    EXPECT_EQ(a, b);
    QStringList c = a;
    c << "CheckSum=<00000000>";
    EXPECT_TRUE(CHK_Verify(c, kKey));       // only the first trailer is read
}

TEST(ChkSum, VerifyOfEmptyAndUntrailedLists)
{
    EXPECT_FALSE(CHK_Verify({}, kKey));
    EXPECT_TRUE(CHK_Verify({""}, 0));       // sum 0, stored value 0
    EXPECT_FALSE(CHK_Verify({"a"}, 0));
}

TEST(ChkSum, RemoveLinesIgnoresBlanksAndCase)
{
    QStringList a{"keep", "Check Sum=<1>", "x", "checksum = <2>", "CHECK-SUM=<3>"};
    CHK_RemoveLines(a);
    EXPECT_EQ(a, (QStringList{"keep", "x", "CHECK-SUM=<3>"}));
}

TEST(ChkSum, StampFileKeepsEncodingAndLeavesMissingFilesAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Dict_T.txt");
    const QStringList lines{"Kopf \"ä\"", "[Deutsch]"};
    ASSERT_TRUE(CHK_WriteLines(path, lines, TCHK_ENCODING::Utf16LE));
    EXPECT_TRUE(CHK_StampFile(path, kKey));
    QStringList back;
    TCHK_ENCODING enc = TCHK_ENCODING::CodePage;
    ASSERT_TRUE(CHK_ReadLines(path, back, &enc));
    EXPECT_EQ(enc, TCHK_ENCODING::Utf16LE);
    EXPECT_EQ(back.mid(0, 2), lines);
    EXPECT_TRUE(CHK_Verify(back, kKey));

    const QString missing = dir.filePath("none.txt");
    EXPECT_TRUE(CHK_StampFile(missing, kKey));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(ChkText, AFlushTheDiskRefusesKeepsTheOldFile)
{
    // A share or a quota that takes every write() and refuses the blocks only at the flush.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Dict_Keep.txt"));
    ASSERT_TRUE(CHK_WriteLines(path, sample(), TCHK_ENCODING::Utf16LE));
    const QByteArray before = bytesOf(path);

    CHK_WriteFaults().syncError = ENOSPC;
    const bool written = CHK_WriteLines(path, {QStringLiteral("00000100 new")}, TCHK_ENCODING::Utf16LE);
    CHK_ResetWriteFaults();

    EXPECT_FALSE(written);
    EXPECT_EQ(CHK_LastWriteError(), path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Dict_Keep.txt")});
}

TEST(ChkText, AFileInAFolderThatTakesNoNewFileIsRewrittenInPlaceToTheLastByte)
{
    // The options file of a program folder the user may not write into: no temporary file can be
    // made beside it, so it is rewritten where it is, and a shorter text must leave no old tail.
    QTemporaryDir dir;
    ASSERT_TRUE(TOrdinaryUser::reachable(dir.path()));
    const QString folder = dir.filePath(QStringLiteral("prog"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/qrsflash.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Flash]\r\nDebug=0\r\nExperimental=0\r\nNote=a long line the new text does not have\r\n"));
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
    ASSERT_TRUE(TOrdinaryUser::reachable(folder));   // no one but root writes into it

    const struct {
        QStringList lines;
        TCHK_ENCODING encoding;
        QByteArray bytes;
    } cases[] = {
        {{"[Flash]", "Debug=1"}, TCHK_ENCODING::CodePage, "[Flash]\r\nDebug=1\r\n"},
        {{"[F]"}, TCHK_ENCODING::Utf16LE, QByteArray("\xFF\xFE[\0F\0]\0\r\0\n\0", 12)},
        {{}, TCHK_ENCODING::CodePage, ""},
    };
    TOrdinaryUser user;
    if (!user.ok())
        GTEST_SKIP() << "no ordinary user to run as";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_TRUE(CHK_WriteLines(path, c.lines, c.encoding)) << CHK_LastWriteError().toStdString();
        EXPECT_EQ(bytesOf(path), c.bytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("qrsflash.ini")});
    }
}

TEST(ChkNewFile, TheNameAppearsOnlyCompleteAndNeverInThePlaceOfAnother)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const auto names = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    {
        TCHK_NEW_FILE file;
        ASSERT_TRUE(file.begin(path));
        // Until the end only the partial file is there: a program killed now leaves no "out.txt".
        ASSERT_EQ(names().size(), 1);
        EXPECT_TRUE(names().first().startsWith(QStringLiteral("out.txt.part-")));
        EXPECT_EQ(QFileInfo(dir.filePath(names().first())).size(), 0);
        ASSERT_TRUE(file.write({QStringLiteral("mine")}, TCHK_ENCODING::CodePage));
        // Another program took the name meanwhile: its file stays as it is.
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        other.write("theirs");
        other.close();
        EXPECT_EQ(file.publish(path), TCHK_NEW_FILE::TResult::Exists);
        EXPECT_EQ(bytesOf(path), QByteArray("theirs"));
        EXPECT_EQ(file.publish(dir.filePath(QStringLiteral("out2.txt"))), TCHK_NEW_FILE::TResult::Published);
    }
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("out2.txt"))), QByteArray("mine\r\n"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("out.txt"), QStringLiteral("out2.txt")}));
    {
        TCHK_NEW_FILE unused;   // never written: nothing of it stays
        ASSERT_TRUE(unused.begin(dir.filePath(QStringLiteral("out3.txt"))));
    }
    EXPECT_EQ(names().size(), 2);
    TCHK_NEW_FILE nowhere;
    EXPECT_FALSE(nowhere.begin(dir.filePath(QStringLiteral("no/such/out.txt"))));
    EXPECT_TRUE(CHK_LastWriteError().startsWith(dir.filePath(QStringLiteral("no/such/out.txt: "))));
}

TEST(ChkNewFile, OnlyPartialFilesLeftEmptyAndUnheldAreRemoved)
{
    QTemporaryDir dir;
    const auto make = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    make(QStringLiteral("P_1.txt.part-aB3dE9"), "");             // a killed export's: removed
    make(QStringLiteral("P_2.txt.part-Zz0000"), "written");      // complete, never named: kept
    make(QStringLiteral("P_3.txt.part-short"), "");              // not one of ours
    make(QStringLiteral("Q_1.txt.part-aB3dE9"), "");             // another name's
    make(QStringLiteral("P_4.txt"), "");                          // a file, not a partial one
    TCHK_NEW_FILE running;                                         // an export at work: held
    ASSERT_TRUE(running.begin(dir.filePath(QStringLiteral("P_5.txt"))));

    EXPECT_EQ(CHK_RemoveLeftPartials(dir.path(), QStringLiteral("P_*")), 1);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(left.contains(QStringLiteral("P_1.txt.part-aB3dE9")));
    EXPECT_EQ(left.size(), 5);
    EXPECT_EQ(left.filter(QStringLiteral("P_5.txt.part-")).size(), 1);
}

TEST(ChkText, ReadsAreBoundedByTheKindOfFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'a'));
    f.close();
    QByteArray bytes;
    QString text;
    EXPECT_TRUE(CHK_ReadBytes(path, bytes, 100));
    EXPECT_EQ(bytes.size(), 100);
    EXPECT_TRUE(CHK_LastReadError().isEmpty());
    EXPECT_FALSE(CHK_ReadText(path, text, nullptr, 99));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(CHK_LastReadError().startsWith(path + QStringLiteral(": too large"))) << CHK_LastReadError().toStdString();
    EXPECT_FALSE(CHK_ReadBytes(dir.filePath(QStringLiteral("missing")), bytes, 100));
    EXPECT_FALSE(CHK_LastReadError().isEmpty());
}

TEST(ChkText, EncodingsAndLineSplitting)
{
    EXPECT_EQ(CHK_ToCodePage(QString::fromUtf8("€äA\u4E00")), QByteArray("\x80\xE4" "A?"));
    EXPECT_EQ(CHK_FromCodePage("\x80\xE4\x81"), QString::fromUtf8("€ä\u0081"));
    struct { QByteArray bytes; TCHK_ENCODING enc; } cases[] = {
        {"\xEF\xBB\xBF" "\xC3\xA4", TCHK_ENCODING::Utf8},
        {QByteArray("\xFF\xFE\xE4\x00", 4), TCHK_ENCODING::Utf16LE},
        {QByteArray("\xFE\xFF\x00\xE4", 4), TCHK_ENCODING::Utf16BE},
        {"\xE4", TCHK_ENCODING::CodePage},
    };
    for (const auto& c : cases) {
        TCHK_ENCODING enc{};
        EXPECT_EQ(CHK_DecodeText(c.bytes, &enc), QString::fromUtf8("ä"));
        EXPECT_EQ(enc, c.enc);
        EXPECT_EQ(CHK_EncodeText(QString::fromUtf8("ä"), c.enc), c.bytes);
    }
    EXPECT_EQ(CHK_SplitLines("a\r\nb\rc\n\nd\r\n"), (QStringList{"a", "b", "c", "", "d"}));
    EXPECT_EQ(CHK_SplitLines("\r\r\nx\ry\r"), (QStringList{"", "", "x", "y"}));
    EXPECT_EQ(CHK_SplitLines("\n\nlast"), (QStringList{"", "", "last"}));
}

TEST(Blk, RoundTripRestoresLinesButTrailingBlanks)
{
    const TBLK_PARAMS p = CHK_Keys().cipher;
    const QStringList plain{"Header,1,2", "", "exactly8", QString::fromUtf8("Grüße €  "), "nine char"};
    QStringList lines = plain;
    BLK_Encode(lines, p);
    ASSERT_EQ(lines.size(), plain.size() + 1);
    // Blocks: 2 + 0 + 1 + 2 + 2.
    const quint32 expected = 32u * p.delta * 7u;
    EXPECT_EQ(lines.first(), "Absqualuation data=<" + QString("%1").arg(expected, 8, 16, QChar('0')).toUpper() + ">");
    EXPECT_LE(lines[2].size(), 6);                         // empty line: noise only
    EXPECT_EQ(lines[3].size() / 16, 1);                    // one block, at most 6 noise digits
    ASSERT_TRUE(BLK_Decode(lines, p));
    QStringList expect = plain;
    expect[3] = QString::fromUtf8("Grüße €");
    EXPECT_EQ(lines, expect);
}

TEST(Blk, DeletedLineFailsAndOnlyLaterLinesSurvive)
{
    const TBLK_PARAMS p = CHK_Keys().cipher;
    QStringList lines{"first line", "second line", "third line", "fourth line"};
    BLK_Encode(lines, p);
    lines.removeAt(3);                                     // "third line"
    EXPECT_FALSE(BLK_Decode(lines, p));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "fourth line");
    EXPECT_NE(lines[1], "second line");
    EXPECT_NE(lines[0], "first line");
}

TEST(Blk, DecodeNeedsTheHeader)
{
    QStringList none;
    EXPECT_FALSE(BLK_Decode(none, CHK_Keys().cipher));
    QStringList lines{"0011223344556677", "x"};
    const QStringList before = lines;
    EXPECT_FALSE(BLK_Decode(lines, CHK_Keys().cipher));
    EXPECT_EQ(lines, before);
    QStringList loose{" absqualuation  DATA =<00000000>"};  // blanks and case do not matter
    EXPECT_TRUE(BLK_Decode(loose, CHK_Keys().cipher));
    EXPECT_TRUE(loose.isEmpty());
}

TEST(B64, EncodeDecodeTable)
{
    struct { QByteArray bytes; QString text; } cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"\xFF\xEF", "/+8="},
    };
    for (const auto& c : cases) {
        QStringList lines;
        ASSERT_TRUE(B64_Encode(c.bytes, lines));
        EXPECT_EQ(lines, QStringList{c.text});
        QByteArray back;
        ASSERT_TRUE(B64_Decode(lines, back));
        EXPECT_EQ(back, c.bytes);
    }
    QStringList lines;
    EXPECT_FALSE(B64_Encode({}, lines));
    EXPECT_TRUE(lines.isEmpty());
}

TEST(B64, LinesOf76AndGroupsAcrossLineEnds)
{
    QByteArray data;
    for (int i = 0; i < 200; ++i)
        data.append(char(i * 7));
    QStringList lines;
    ASSERT_TRUE(B64_Encode(data, lines));
    ASSERT_EQ(lines.size(), 4);                            // 268 characters
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(lines[3].size(), 268 - 3 * 76);
    QByteArray back;
    ASSERT_TRUE(B64_Decode(lines, back));
    EXPECT_EQ(back, data);

    EXPECT_TRUE(B64_Decode({"YW", "Jj"}, back));
    EXPECT_EQ(back, "abc");
    EXPECT_TRUE(B64_Decode({"YW=junk!", "Jj"}, back));     // "=" ends only its own line
    EXPECT_EQ(back, "abc");
    EXPECT_FALSE(B64_Decode({"YW*j"}, back));
    EXPECT_FALSE(B64_Decode({"YWJj", "YW J"}, back));
    EXPECT_FALSE(B64_Decode({"====", ""}, back));           // valid, but no bytes
}

TEST(TxtComments, StripTable)
{
    struct { QStringList in, out; } cases[] = {
        {{"a /* b */ c"}, {"a  c"}},
        {{"x // y"}, {"x"}},
        {{"// only", "", "kept  "}, {"", "kept  "}},
        {{"a /* open", "inside", "  */  z /* not a comment start here", "b"},
         {"a", "z /* not a comment start here", "b"}},
        {{"/* one */", "/* a */ /* b */ t"}, {"t"}},
        {{"p */ q /* r"}, {"p */ q"}},                      // close before open: block begins
        {{"/*", "*/"}, {}},
        {{"a /* x // y", "still */b"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        QStringList lines = c.in;
        TXT_StripComments(lines);
        EXPECT_EQ(lines, c.out) << c.in.join(" | ").toStdString();
    }
}
