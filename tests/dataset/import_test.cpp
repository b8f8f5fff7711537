// Dataset import against the simulated device, through the file import as the menu reaches it.
#include "dsfixture.h"

#include "myProg/firmware/fwimage.h"
#include "myProg/shell/fileimport.h"
#include "sim/simapp.h"
#include "utLib/fmt.h"

#include <QRegularExpression>

namespace {

const QString Column = QStringLiteral("Index,ID,Flags,Value_num,Value_txt,Name,Unit");

QString header(const QString& version)
{
    return QStringLiteral("QRS480V parameter list, serial=[000042], stamp=2026-12-20") + version;
}

// Replaces the Flags field of the line with the given ID.
void setFlags(QStringList& lines, int cod, const QString& flags)
{
    for (QString& l : lines) {
        QStringList f = l.split(u',');
        if (f.size() > 2 && f[1] == QString::number(cod)) {
            f[2] = flags;
            l = f.join(u',');
            return;
        }
    }
    ADD_FAILURE() << "no line for " << cod;
}

QByteArray hex(const QString& h) { return QByteArray::fromHex(h.toLatin1()); }

} // namespace

TEST_F(DsSim, ImportChecksTheFileVersion)
{
    struct Case { QString tail; bool ok; QString logLine; };
    const Case cases[] = {
        {QStringLiteral(", version=2021"), false, QStringLiteral("file version mismatch 2021/2022")},
        {QString(), false, QStringLiteral("file version mismatch /2022")},
        {QStringLiteral(", version="), false, QStringLiteral("file version mismatch /2022")},
        {QStringLiteral(", version=2022"), true, QString()},
        {QStringLiteral(", Version = 2023"), true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.toStdString());
        param(1002).raw = hex(QStringLiteral("05"));
        log.clear();
        const int finished = tables->importsFinished;
        const TDS_IMPORT_RESULT r = DS_Import({header(c.tail), Column, QStringLiteral("3,1002,0x07,7,\"7\",\"Display contrast\"")},
                                              DS_SetupOnly());
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.outcome, c.ok ? TDS_IMPORT_OUTCOME::Imported : TDS_IMPORT_OUTCOME::WrongVersion);
        EXPECT_EQ(r.reason, c.logLine);
        EXPECT_EQ(r.imported, c.ok ? 1 : 0);
        EXPECT_EQ(param(1002).raw, hex(c.ok ? QStringLiteral("07") : QStringLiteral("05")));
        if (!c.ok) {
            EXPECT_EQ(logged(QStringLiteral("file version mismatch")), QStringList{c.logLine});
            EXPECT_EQ(tables->importsFinished, finished);   // nothing was sent to the device
            EXPECT_FALSE(memo().join(u'\n').contains(QStringLiteral("FINISHED")));
        } else {
            EXPECT_EQ(tables->importsFinished, finished + 1);
            EXPECT_EQ(memo(), (QStringList{QStringLiteral("DATASET IMPORT..."), QStringLiteral("[setup data]"),
                                           QStringLiteral("...DATASET IMPORT FINISHED"),
                                           QStringLiteral("objects imported: 1"), QStringLiteral("result:OK")}));
        }
    }
}

TEST_F(DsSim, SetupRoundTripLeavesCurveAndCalibrationAlone)
{
    const TSimParams before = *tables;
    QStringList lines = exportAll();
    setFlags(lines, 1002, QStringLiteral("0x07"));
    setFlags(lines, 1004, QStringLiteral("0x2003"));       // alarm high 80.0
    setFlags(lines, 1011, QStringLiteral("0xC0A80001"));   // gateway, one byte short of its length
    setFlags(lines, 2101, QStringLiteral("0x11111111"));   // curve and calibration edits are not taken
    setFlags(lines, 1840, QStringLiteral("0x22222222"));
    view.fileAnswer = writeFile(QStringLiteral("QRS480V_PRM_edited.txt"), lines);
    identified();

    const bool ok = DS_ImportDialog(DS_SetupOnly());
    EXPECT_FALSE(ok);   // the short gateway value comes back longer than sent
    EXPECT_EQ(tables->importsFinished, 1);
    EXPECT_EQ(param(1002).raw, hex(QStringLiteral("07")));
    EXPECT_EQ(param(1004).raw, hex(QStringLiteral("2003")));
    EXPECT_EQ(param(1011).raw, hex(QStringLiteral("C0A8000100")));
    for (const TSimParam& p : before.params) {
        const bool keep = (p.cod >= 1840 && p.cod <= 1899) || (p.cod >= 2100 && p.cod <= 2399) || (p.flg & 4);
        if (keep) {
            EXPECT_EQ(tables->find(p.cod)->raw, p.raw) << p.cod;
        }
    }

    // Every stored parameter outside the setup section is reported as skipped, by file line.
    int storedSetup = 0, storedOther = 0;
    for (const TSimParam& p : before.params) {
        if (p.eep == 0 || (p.flg & 0x3000) != 0 || p.cod > 9999)
            continue;
        const bool setup = !(p.flg & 4) && !(p.cod >= 1840 && p.cod <= 1899) && !(p.cod >= 2100 && p.cod <= 2399);
        (setup ? storedSetup : storedOther) += 1;
    }
    int skippedLines = 0;
    for (const QString& l : log)
        skippedLines += l.startsWith(QStringLiteral(" LINE(")) && l.endsWith(QStringLiteral(" skipped"));
    EXPECT_EQ(skippedLines, storedOther);
    const int k2101 = int(lines.indexOf(QRegularExpression(QStringLiteral("^\\d+,2101,.*")))) - 1;
    EXPECT_EQ(logged(QStringLiteral(" PRM 2101 ")), QStringList{QStringLiteral(" LINE(%1) PRM 2101 skipped").arg(k2101)});
    EXPECT_EQ(logged(QStringLiteral(" PRM 1011 ")).value(0).endsWith(QStringLiteral("PRM 1011 import trouble")), true);
    EXPECT_TRUE(memo().contains(QStringLiteral("objects imported: %1").arg(storedSetup - 1)));
    EXPECT_TRUE(memo().contains(QStringLiteral("objects skipped: %1").arg(storedOther + 1)));
    EXPECT_EQ(logged(QStringLiteral("RESULT=")), QStringList{QStringLiteral("RESULT=FAIL")});
    EXPECT_EQ(logged(QStringLiteral("ImportFile \"")).value(0), QStringLiteral("ImportFile \"") + view.fileAnswer + QStringLiteral("\" OK"));
}

TEST_F(DsSim, ProtectedSetupRoundTrip)
{
    TDATASET_OPT opt = DS_AllSections();
    opt.protect = 1;
    param(1002).raw = hex(QStringLiteral("03"));
    ASSERT_TRUE(DS_Export(opt));
    const QString file = dsState.lastFile;
    param(1002).raw = hex(QStringLiteral("09"));
    param(2101).raw = hex(QStringLiteral("01000000"));

    view.fileAnswer = file;
    identified();
    EXPECT_TRUE(DS_ImportDialog(DS_SetupOnly()));
    EXPECT_EQ(param(1002).raw, hex(QStringLiteral("03")));
    EXPECT_EQ(param(2101).raw, hex(QStringLiteral("01000000")));   // curve untouched
    // The file import adds its own line after the import's report.
    EXPECT_EQ(memo().mid(memo().size() - 2, 1), QStringList{QStringLiteral("result:OK")});
    EXPECT_GT(logged(QStringLiteral(" LINE(")).size(), 0);
}

TEST_F(DsSim, SensorCurveImportOfAFullExport)
{
    const QStringList lines = exportAll();
    const int writes = tables->writes;
    const TDS_IMPORT_RESULT r = DS_Import(lines, DS_SensorCurveOnly());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.reason.isEmpty());
    int curve = 0;
    for (const TSimParam& p : tables->params)
        curve += p.cod >= 2100 && p.cod <= 2399 && p.eep != 0;
    EXPECT_EQ(tables->writes - writes, curve);
    EXPECT_EQ(r.imported, curve);
    EXPECT_EQ(memo().last(), QStringLiteral("result:OK"));
    EXPECT_EQ(logged(QStringLiteral("RESULT=")), QStringList{QStringLiteral("RESULT=OK")});
    EXPECT_FALSE(view.sounds.contains(QStringLiteral("BEEP")));
}

TEST_F(DsSim, ImportReportsEveryBadLineAndGoesOn)
{
    const QStringList lines{
        header(QStringLiteral(", version=2022")), Column,
        QStringLiteral("1,1002,0x07,7,\"7\",\"Display contrast\""),        // 1 imported
        QStringLiteral("2,1500,0x01,1,\"1\",\"Ghost, unknown\""),          // 2 unsupported (device answers another cod)
        QStringLiteral("3,1040,,,,\"Settings\""),                         // 3 menu entry: passed over
        QString(),                                                         // 4 empty: counted, no line
        QStringLiteral("5,500,0x01"),                                      // 5 out of range
        QStringLiteral("6,1012,0X0a"),                                     // 6 "0X" and lower case
        QStringLiteral("7,1013,02"),                                       // 7 without prefix
        QStringLiteral("8,1200,0x0000,0,\"0.0\",\"Temperature\""),         // 8 not stored: passed over
        QStringLiteral("9,1000,,,,\"Main menu\""),                         // 9 menu entry: passed over
        QStringLiteral("10,1005,,,,\"Alarm, low\""),                       // 10 no value: trouble, nothing written
        QStringLiteral("11,9999,0x01"),                                    // 11 beyond the table: unsupported
        QStringLiteral("12,1014,0xZZ"),                                    // 12 not hex: trouble, nothing written
        QStringLiteral("13,1009,0x0G"),                                    // 13 one bad digit: the same
    };
    const QByteArray low = param(1005).raw;
    const TDS_IMPORT_RESULT r = DS_Import(lines, DS_SetupOnly());
    EXPECT_EQ(r.outcome, TDS_IMPORT_OUTCOME::LinesFailed);
    EXPECT_EQ(r.reason, QStringLiteral("LINE(2) PRM 1500 \"Ghost, unknown\" unsupported data skipped"));

    QStringList lineLogs;
    for (const QString& l : log)
        if (l.startsWith(QStringLiteral(" LINE(")))
            lineLogs << l;
    EXPECT_EQ(lineLogs, (QStringList{
        QStringLiteral(" LINE(2) PRM 1500 \"Ghost, unknown\" unsupported data skipped"),
        QStringLiteral(" LINE(5) id code #500 is out of range"),
        QStringLiteral(" LINE(10) PRM 1005 import trouble"),
        QStringLiteral(" LINE(11) PRM 9999  unsupported data skipped"),
        QStringLiteral(" LINE(12) PRM 1014 import trouble"),
        QStringLiteral(" LINE(13) PRM 1009 import trouble"),
    }));
    EXPECT_EQ(param(1002).raw, hex(QStringLiteral("07")));
    EXPECT_EQ(param(1012).raw, hex(QStringLiteral("0A")));
    EXPECT_EQ(param(1013).raw, hex(QStringLiteral("02")));
    EXPECT_EQ(param(1005).raw, low);
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.skipped, 7);
    EXPECT_TRUE(view.sounds.contains(QStringLiteral("BEEP")));
    EXPECT_EQ(memo().mid(2), (QStringList{QStringLiteral("import was not fully successful"),
                                          QStringLiteral("...DATASET IMPORT FINISHED"), QStringLiteral("objects imported: 3"),
                                          QStringLiteral("objects skipped: 7"), QStringLiteral("result:FAIL")}));
    EXPECT_EQ(tables->importsFinished, 1);
}

TEST_F(DsSim, ValuesTheDeviceWouldRefuseWriteNothing)
{
    // A good line first and last; the one between them the device's own descriptor refuses.
    const struct {
        QString line;
        QString trouble;
    } cases[] = {
        {QStringLiteral("2,1002,0xFF"), QStringLiteral("PRM 1002 (line 2): value 255 outside 1..9")},
        {QStringLiteral("2,1002,0x00"), QStringLiteral("PRM 1002 (line 2): value 0 outside 1..9")},
        {QStringLiteral("2,1004,0x0CFE"), QString()},   // -500, the limit itself: taken
        {QStringLiteral("2,1004,0x0BFE"), QStringLiteral("PRM 1004 (line 2): value -501 outside -500..1000")},
        {QStringLiteral("2,1004,0x520300"), QStringLiteral("PRM 1004 (line 2): value of 3 bytes, the parameter holds 2")},
        {QStringLiteral("2,1006,0x2003"), QStringLiteral("PRM 1006 (line 2): value 800 outside 0..600")},
        {QStringLiteral("2,1012,0x05"), QStringLiteral("PRM 1012 (line 3): given twice (first in line 2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        param(1001).raw = hex(QStringLiteral("00"));
        param(1002).raw = hex(QStringLiteral("05"));
        param(1012).raw = hex(QStringLiteral("01"));
        const TDS_IMPORT_RESULT r = DS_Import({header(QStringLiteral(", version=2022")), Column, QStringLiteral("1,1001,0x02"),
                                               c.line, QStringLiteral("3,1012,0x0A")},
                                              DS_SetupOnly());
        EXPECT_EQ(r.ok(), c.trouble.isEmpty());
        if (c.trouble.isEmpty())
            continue;
        EXPECT_EQ(r.outcome, TDS_IMPORT_OUTCOME::NothingWritten);
        EXPECT_EQ(r.reason, c.trouble);
        EXPECT_EQ(r.skipped, 3);
        const QString all = memo().join(u'\n');
        EXPECT_TRUE(all.contains(c.trouble)) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("nothing written"))) << all.toStdString();
        EXPECT_EQ(param(1001).raw, hex(QStringLiteral("00")));
        EXPECT_EQ(param(1002).raw, hex(QStringLiteral("05")));
        EXPECT_EQ(param(1012).raw, hex(QStringLiteral("01")));
        EXPECT_EQ(r.imported, 0);
    }
}

TEST_F(DsSim, DroppedDatasetSelectsNoSectionAndOnlySkips)
{
    const QStringList lines = exportAll();
    const int writes = tables->writes;
    view.fileAnswer.clear();
    identified();
    const TFILE_IMPORT_RESULT r = FW_ImportFileResult(writeFile(QStringLiteral("dropped.txt"), lines), false, nullptr);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(tables->writes, writes);
    ASSERT_TRUE(r.dataset.has_value());
    EXPECT_TRUE(r.dataset->ok());   // lines outside the selection do not fail the import
    EXPECT_EQ(r.dataset->imported, 0);
    EXPECT_GT(r.dataset->skipped, 0);
}

TEST_F(DsSim, ImportDialogCancelledOrBusy)
{
    view.fileAnswer.clear();
    EXPECT_FALSE(DS_ImportDialog(DS_SetupOnly()));
    EXPECT_EQ(tables->importsFinished, 0);
    EXPECT_FALSE(memo().contains(QStringLiteral("DATASET IMPORT...")));
}

TEST_F(DsSim, AFileCutOffInsideItsLastLineIsTroubleNotAValue)
{
    // A dataset whose last line lost its end (and with it, perhaps, bytes of its value): the
    // lines before it import, the cut one is not written, and the import says FAIL.
    param(1002).raw = hex(QStringLiteral("03"));
    param(1012).raw = hex(QStringLiteral("05"));
    const QStringList lines{header(QStringLiteral(", version=2022")), Column,
                            QStringLiteral("1,1002,0x07,7"), QStringLiteral("2,1012,0x09")};
    const QString whole = writeFile(QStringLiteral("QRS480V_PRM_whole.txt"), lines);
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    ASSERT_TRUE(bytes.endsWith("0x09\r\n"));
    bytes.chop(2);
    const QString cut = dir.filePath(QStringLiteral("QRS480V_PRM_cut.txt"));
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes);
    c.close();

    const TDATASET_OPT setup = DS_SetupOnly();
    identified();
    const TFILE_IMPORT_RESULT cutOff = FW_ImportFileResult(cut, false, &setup);
    ASSERT_TRUE(cutOff.accepted && cutOff.dataset);
    EXPECT_EQ(cutOff.dataset->outcome, TDS_IMPORT_OUTCOME::LinesFailed);
    EXPECT_EQ(cutOff.dataset->reason, QStringLiteral("LINE(2) cut off, import trouble"));
    EXPECT_EQ(param(1002).raw, hex(QStringLiteral("07")));
    EXPECT_EQ(param(1012).raw, hex(QStringLiteral("05")));
    EXPECT_EQ(logged(QStringLiteral(" LINE(2) cut off, import trouble")).size(), 1);

    // The same lines with the line end in place import whole.
    identified();
    const TFILE_IMPORT_RESULT intact = FW_ImportFileResult(whole, false, &setup);
    ASSERT_TRUE(intact.accepted && intact.dataset);
    EXPECT_TRUE(intact.dataset->ok());
    EXPECT_EQ(param(1012).raw, hex(QStringLiteral("09")));
}
