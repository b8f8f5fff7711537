// Dataset export against the simulated device.
#include "dsfixture.h"

#include "myProg/shell/busy.h"
#include "sim/simapp.h"

#include <QDir>
#include <QFile>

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
    EXPECT_EQ(logged(QStringLiteral("ERROR(1)=<parameter table incomplete")).size(), 1);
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
