// Dataset export against the simulated device.
#include "dsfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/display.h"
#include "sim/simapp.h"
#include "utLib/chkfile.h"
#include "utLib/fmt.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {

QString lineOf(const QStringList& lines, int cod)
{
    const QString id = u',' + QString::number(cod);
    for (const QString& l : lines) {
        const int comma = int(l.indexOf(u','));
        if (comma > 0 && l.mid(comma).startsWith(id) && (l.size() == comma + id.size() || l[comma + id.size()] == u','))
            return l;
    }
    return QString();
}

} // namespace

TEST_F(DsSim, ExportWritesTheFileFormat)
{
    const QStringList lines = exportAll();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("QRS480V parameter list, serial=[000042], stamp=2026-12-20, version=2022"));
    EXPECT_EQ(lines[1], QStringLiteral("Index,ID,Flags,Value_num,Value_txt,Name,Unit"));

    const int offset = tables->indexOf(1014);
    // Flags are the raw bytes, Value_num the unsigned reading, Value_txt the signed text.
    EXPECT_EQ(lineOf(lines, 1014), QString::number(offset) + QStringLiteral(",1014,0xFFFF,65535,\"-001\",\"Display offset\""));
    // A comma inside a name stays inside its quotes; the unit in the file's code page.
    EXPECT_TRUE(lineOf(lines, 1004).endsWith(QStringLiteral(",0x5203,850,\"+085.0\",\"Alarm, high\",\"\u00B0C\"")))
        << lineOf(lines, 1004).toStdString();
    // Enumeration texts arrive quoted and end up doubled; blanks and NULs are taken out.
    EXPECT_TRUE(lineOf(lines, 1001).endsWith(QStringLiteral(",0x00,0,\"\"English\"\",\"Language\""))) << lineOf(lines, 1001).toStdString();
    EXPECT_TRUE(lineOf(lines, 1003).contains(QStringLiteral(",\"K\u00FChlkreis2\",\"Tag name\"")));
    // No value: empty value fields; no name or unit either: only index and ID.
    EXPECT_EQ(lineOf(lines, 1030), QString::number(tables->indexOf(1030)) + QStringLiteral(",1030,,,,\"Restore factory settings\""));
    EXPECT_EQ(lineOf(lines, 1099), QString::number(tables->indexOf(1099)) + QStringLiteral(",1099"));
    // Menu entries and IDs outside 1..9999 never appear.
    for (int cod : {1000, 1040, 1850, 10010})
        EXPECT_TRUE(lineOf(lines, cod).isEmpty()) << cod;

    int expected = 0;
    for (const TSimParam& p : tables->params)
        expected += (p.flg & 0x3000) != 0x1000 && p.cod >= 1 && p.cod <= 9999;
    EXPECT_EQ(lines.size() - 2, expected);
    EXPECT_EQ(dsState.exported, expected);

    // CR LF line ends and the 8-bit code page.
    QFile f(dsState.lastFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("QRS480V parameter list"));
    EXPECT_EQ(bytes.count("\r\n"), lines.size());
    EXPECT_TRUE(bytes.contains("\"K\xFChlkreis2\""));

    // The bar ran over the whole table.
    EXPECT_EQ(view.prop(QStringLiteral("PB_Flash"), TViewProp::ProgressMax).toInt(), tables->params.size() - 1);
    EXPECT_EQ(view.prop(QStringLiteral("PB_Flash"), TViewProp::ProgressPos).toInt(), tables->params.size() - 1);

    EXPECT_EQ(dsState.lastFile, datasetFolder() + QStringLiteral("QRS480V_PRM__20261220103005A.txt"));
    EXPECT_EQ(memo(), (QStringList{QStringLiteral("DATASET EXPORT..."), QStringLiteral("...DATASET EXPORT FINISHED"),
                                   QStringLiteral("objects exported: ") + QString::number(expected),
                                   QStringLiteral("path=\"") + datasetFolder() + u'"',
                                   QStringLiteral("file=\"QRS480V_PRM__20261220103005A.txt\""),
                                   QStringLiteral("result:OK")}));
    EXPECT_EQ(logged(QStringLiteral("Parameters saved to <")).value(0),
              QStringLiteral("Parameters saved to <") + dsState.lastFile + u'>');
}

TEST_F(DsSim, ExportSectionsAndBatchesGiveTheSameLines)
{
    const QStringList all = exportAll();
    tables->batchLimit = 1;   // one descriptor per request instead of a full frame
    const QStringList single = exportAll();
    EXPECT_EQ(single.mid(1), all.mid(1));

    TDATASET_OPT curve;
    curve.curveData = 1;
    ASSERT_TRUE(DS_Export(curve));
    const QStringList lines = readLines(dsState.lastFile);
    ASSERT_GT(lines.size(), 2);
    for (const QString& l : lines.mid(2)) {
        const int id = l.section(u',', 1, 1).toInt();
        EXPECT_TRUE(id >= 2100 && id <= 2399) << l.toStdString();
    }
}

TEST_F(DsSim, ExportsInOneSecondNeverShareAFile)
{
    QStringList files;
    for (int i = 0; i < 28; ++i) {
        ASSERT_TRUE(DS_Export(DS_AllSections()));
        files << dsState.lastFile;
    }
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("103005A.txt")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("103005B.txt")));
    files.removeDuplicates();
    EXPECT_EQ(files.size(), 28);
    EXPECT_EQ(QDir(datasetFolder()).entryList(QDir::Files).size(), 28);
}

TEST_F(DsSim, ALostReplyIsAskedAgainAndCostsNoValue)
{
    tables->batchLimit = 10;
    const QStringList clean = exportAll();
    ASSERT_GT(clean.size(), 20);
    for (int every : {2, 3, 7}) {
        SCOPED_TRACE(every);
        app->faults.loseEvery = every;
        const QStringList lossy = exportAll();
        EXPECT_EQ(lossy.first().section(u',', 0, 1), clean.first().section(u',', 0, 1));   // the serial
        EXPECT_EQ(lossy.mid(1), clean.mid(1));
    }
}

TEST_F(DsSim, ExportWithoutCountReplyFailsAndWritesNothing)
{
    app->faults.noReply = true;
    EXPECT_FALSE(DS_Export(DS_AllSections()));
    EXPECT_EQ(memo().last(), QStringLiteral("result:FAIL"));
    EXPECT_FALSE(memo().join(u'\n').contains(QStringLiteral("file=")));
    EXPECT_TRUE(QDir(datasetFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dsState.lastFile.isEmpty());
    EXPECT_EQ(logged(QStringLiteral("ERROR(1)=<parameter count not received>")).size(), 1);
}

TEST_F(DsSim, ExportWithAMissingBatchKeepsWhatWasReadButFails)
{
    tables->batchLimit = 10;
    tables->noReplyFrom = 20;
    EXPECT_FALSE(DS_Export(DS_AllSections()));
    EXPECT_EQ(memo().last(), QStringLiteral("result:FAIL"));
    const QStringList lines = readLines(dsState.lastFile);
    ASSERT_GT(lines.size(), 2);
    for (const QString& l : lines.mid(2))
        EXPECT_LT(l.section(u',', 0, 0).toInt(), 20) << l.toStdString();
    EXPECT_EQ(logged(QStringLiteral("ERROR(1)=<parameter 20 of ")).size(), 1);
    // The kept file says so itself, and the import still reads its version.
    const int missing = int(tables->params.size()) - 20;
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(", incomplete=%1 missing").arg(missing))) << lines.first().toStdString();
    EXPECT_EQ(DS_FileVersionOf(lines.first()), QStringLiteral("2022"));
    EXPECT_TRUE(memo().contains(QStringLiteral("objects missing: %1").arg(missing)));
}

TEST_F(DsSim, ExportOfAnEmptyTableHasTheHeaderLinesOnly)
{
    tables->params.clear();
    ASSERT_TRUE(DS_Export(DS_AllSections()));
    const QStringList lines = readLines(dsState.lastFile);
    EXPECT_EQ(lines.size(), 2);
    // No serial number parameter: the serial shows as zeros, not another parameter's value.
    EXPECT_TRUE(lines.value(0).contains(QStringLiteral("serial=[000000]")));
    EXPECT_FALSE(memo().join(u'\n').contains(QStringLiteral("objects exported")));
    EXPECT_EQ(memo().last(), QStringLiteral("result:OK"));
}

TEST_F(DsSim, ExportRefusesToOverwriteAGivenFile)
{
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    EXPECT_FALSE(DS_Export(DS_AllSections(), path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

// The front ends tell a file that could not be written from a device that gave nothing by the
// export's record, not by its log lines.
TEST_F(DsSim, TheExportSaysWhenItsFileIsAtFault)
{
    const QString taken = dir.filePath(QStringLiteral("taken.txt"));
    ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly));
    struct Case {
        const char* what;
        QString output;
        int syncError;
        bool silent;
        bool fileFailed;
    } cases[] = {
        {"a given name that exists", taken, 0, false, true},
        {"a disk that refuses the read table", QString(), ENOSPC, false, true},
        {"a device that answers nothing", QString(), 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHK_WriteFaults().syncError = c.syncError;
        app->faults.noReply = c.silent;
        EXPECT_FALSE(DS_Export(DS_AllSections(), c.output));
        EXPECT_EQ(dsState.fileFailed, c.fileFailed);
        EXPECT_TRUE(dsState.lastFile.isEmpty());
    }
    CHK_ResetWriteFaults();
    app->faults.noReply = false;
    EXPECT_TRUE(DS_Export(DS_AllSections()));
    EXPECT_FALSE(dsState.fileFailed);
}

TEST_F(DsSim, AKilledExportBlocksNoRerunAndLeavesNothingBehindIt)
{
    // What a kill during the export leaves: the empty partial file beside the name, never the name.
    const QString named = dir.filePath(QStringLiteral("mine.txt"));
    ASSERT_TRUE(QDir().mkpath(datasetFolder()));
    for (const QString& left : {named + QStringLiteral(".part-k1LLed"),
                                datasetFolder() + QStringLiteral("QRS480V_PRM__20261220102000A.txt.part-k1LLed")}) {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(DS_Export(DS_AllSections(), named));
    EXPECT_EQ(dsState.lastFile, named);
    ASSERT_TRUE(DS_Export(DS_AllSections()));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("mine*")}, QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.txt")});
    EXPECT_EQ(QDir(datasetFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("QRS480V_PRM__20261220103005A.txt")});
}

TEST_F(DsSim, ANameTakenDuringTheExportIsLeftToItsOwner)
{
    // Another export takes the stamped name this one chose while this one reads the device.
    const QString taken = datasetFolder() + QStringLiteral("QRS480V_PRM__20261220103005A.txt");
    // The clock is asked again when the file gets its name.
    FMT_SetNow([&] {
        if (!QFile::exists(taken) && !QDir(datasetFolder()).entryList({QStringLiteral("*.part-*")}, QDir::Files).isEmpty()) {
            QFile f(taken);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            f.write("theirs");
        }
        return QDateTime(QDate(2026, 12, 20), QTime(10, 30, 5));
    });
    ASSERT_TRUE(DS_Export(DS_AllSections()));
    EXPECT_EQ(dsState.lastFile, datasetFolder() + QStringLiteral("QRS480V_PRM__20261220103005B.txt"));
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("theirs"));
    EXPECT_EQ(readLines(dsState.lastFile).value(1), QLatin1String(DS_ColumnLine));
}

TEST_F(DsSim, ExportDuringABusyViewOnlyCountsAsAbortRequest)
{
    UI_SetBusyMode(true);
    const int frames = app->frameCount();
    EXPECT_FALSE(DS_Export(DS_AllSections()));
    EXPECT_TRUE(UI_AbortRequested);
    EXPECT_EQ(app->frameCount(), frames);
    EXPECT_TRUE(QDir(datasetFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(DsSim, ProtectedExportIsBase64)
{
    TDATASET_OPT opt = DS_AllSections();
    opt.protect = 1;
    ASSERT_TRUE(DS_Export(opt));
    const QStringList lines = readLines(dsState.lastFile);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_FALSE(lines[0].contains(QStringLiteral("parameter list")));
    for (const QString& l : lines)
        EXPECT_LE(l.size(), 76);
}

TEST_F(DsSim, LyingTableRepliesFailTheExportWithinAFewRequests)
{
    // Well-formed frames whose counts and indexes lie: each export must end soon, FAIL, and never
    // pass a short file as the whole table.
    struct Case {
        const char* rewrite;
        const char* why;
    } cases[] = {
        {"1E.0101.2@0=FFFF", "a count of 65535 for a table of a few dozen"},
        {"1E.0101.4@0=FF", "a length header that reads nothing at the start of every batch"},
        {"1E.0101.4@1=0500", "every batch starts with the descriptor of index 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(SIMAPP_ParseRewrites(QLatin1String(c.rewrite), &app->faults.rewrites).isEmpty());
        view.memoClear(QStringLiteral("MMO_FirmLog"));
        const int before = app->frameCount();
        EXPECT_FALSE(DS_Export(DS_AllSections()));
        EXPECT_LT(app->frameCount() - before, 2 * int(tables->params.size()) + 10);
        EXPECT_EQ(memo().last(), QStringLiteral("result:FAIL"));
        EXPECT_EQ(memo().filter(QStringLiteral("objects missing: ")).size(), 1);
        if (!dsState.lastFile.isEmpty() && QFile::exists(dsState.lastFile) && memo().join(u'\n').contains(QStringLiteral("file="))) {
            EXPECT_TRUE(readLines(dsState.lastFile).value(0).contains(QStringLiteral(", incomplete=")));
        }
    }
}

TEST_F(DsSim, ATextTableThatCannotBeReadMakesTheExportIncomplete)
{
    // Silent from the first entry on, or after a few: the values would be written as "?n?".
    tables->batchLimit = 2;
    for (int from : {0, 3}) {
        SCOPED_TRACE(from);
        tables->textNoReplyFrom = from;
        DEV_TextList().clear();
        log.clear();
        EXPECT_FALSE(DS_Export(DS_AllSections()));
        EXPECT_EQ(memo().last(), QStringLiteral("result:FAIL"));
        EXPECT_EQ(logged(QStringLiteral("text table not received>")).size(), 1);
        EXPECT_TRUE(readLines(dsState.lastFile).value(0).endsWith(QStringLiteral(", incomplete=1 missing")));
    }
    tables->textNoReplyFrom = -1;
    DEV_TextList().clear();
    EXPECT_TRUE(DS_Export(DS_AllSections()));
}

TEST_F(DsSim, TextEntriesWithHeadersThatReadNothingMakeTheExportIncomplete)
{
    // 0xFF in place of a batch's first entry header or of the first text's, then a cut-off 0xFD
    // header ending the entry: the enumeration texts after it would be written as "?n?", so the
    // table counts as missing, and the export still ends within a few requests.
    for (const char* rewrite : {"1E.0102.4@0=FF", "1E.0102.4@5=FF", "1E.0102.4@0=05;1E.0102.4@5=FD"}) {
        SCOPED_TRACE(rewrite);
        ASSERT_TRUE(SIMAPP_ParseRewrites(QLatin1String(rewrite), &app->faults.rewrites).isEmpty());
        DEV_TextList().clear();
        log.clear();
        const int before = app->frameCount();
        EXPECT_FALSE(DS_Export(DS_AllSections()));
        EXPECT_LT(app->frameCount() - before, 2 * int(tables->params.size()) + 10);
        EXPECT_FALSE(DEV_TextList().isEmpty());
        EXPECT_EQ(logged(QStringLiteral("ERROR(902)=<text table not received>")).size(), 1);
        EXPECT_TRUE(readLines(dsState.lastFile).value(0).endsWith(QStringLiteral(", incomplete=1 missing")));
    }
}

// ABORT in the window (or a lost link) stops an export and an import between two objects: the
// export keeps what it read and says it is incomplete, the import writes no line (it stops while
// it checks them, before the first write, as its report says); neither reads as a success.
TEST_F(DsSim, AbortStopsExportAndImportBetweenObjects)
{
    const QStringList full = exportAll();
    int pumps = 0;
    clock.clock.setPump([&pumps] {
        if (UI_Busy && ++pumps == 5)
            UI_RequestAbort();
    });
    identified();
    EXPECT_FALSE(DS_Export(DS_AllSections()));
    EXPECT_FALSE(memo().filter(QStringLiteral("ERROR(910)=<EXPORT INTERRUPTED before parameter 4 of ")).isEmpty())
        << memo().join(u'\n').toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("result:FAIL")));
    EXPECT_LT(dsState.exported, full.size() - 2);

    pumps = 0;
    identified();
    const int writes = tables->writes;
    const TDS_IMPORT_RESULT r = DS_Import(full, DS_AllSections());
    EXPECT_EQ(tables->writes, writes);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.outcome, TDS_IMPORT_OUTCOME::Interrupted);
    EXPECT_TRUE(r.reason.startsWith(QStringLiteral("ERROR(910)=<IMPORT INTERRUPTED before line 5 of ")) && r.reason.contains(QStringLiteral(": 0 objects written, the rest not>")))
        << r.reason.toStdString();
    EXPECT_TRUE(memo().contains(r.reason)) << memo().join(u'\n').toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("result:FAIL")));
    clock.clock.setPump({});
}
