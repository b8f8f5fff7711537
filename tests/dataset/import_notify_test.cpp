// The notifications an import leaves on the window: the version mismatch, and the skipped lines
// in the colour of the import's result.
#include "dsfixture.h"

#include "myProg/device/notify.h"
#include "utLib/fmt.h"

namespace {
struct TStrip {
    QString text;
    quint32 colour;
    qint32 totalMs;
};

QList<TStrip> strips()
{
    QList<TStrip> out;
    for (const QString& e : NOFY_List())
        out.append({STR_GetField(e, 4), STR_HexToInt(STR_GetField(e, 2)), STR_ToInt(STR_GetField(e, 1))});
    return out;
}
} // namespace

TEST_F(DsSim, ImportNotifiesMismatchAndSkippedLines)
{
    const quint32 red = CLR_Make(255, 0, 0);
    const quint32 lime = CLR_Make(0, 255, 0);
    const QStringList full = exportAll();
    const QString column = full.value(1);
    const QString mismatch = QStringLiteral("QRS480V parameter list, serial=[000042], version=2021");

    ASSERT_GT(full.size(), 2);

    struct Case {
        const char* name;
        QStringList lines;
        TDATASET_OPT opt;
        bool ok;
        QList<QString> texts;   // empty: no strip
        quint32 colour;
    };
    const Case cases[] = {
        {"version mismatch", {mismatch, column, full.value(2)}, DS_AllSections(), false,
         {QStringLiteral("file version mismatch 2021/2022")}, red},
        {"full import skips nothing", full, DS_AllSections(), true, {}, 0},
        {"lines outside the selection", full, DS_SensorCurveOnly(), true, {QStringLiteral("objects skipped: ")}, lime},
        {"an out-of-range line fails", {full.value(0), column, QStringLiteral("1,12,0x01,1,\"1\",\"x\"")},
         DS_AllSections(), false, {QStringLiteral("objects skipped: 1")}, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NOFY_List().clear();
        identified();
        const TDS_IMPORT_RESULT r = DS_Import(c.lines, c.opt);
        EXPECT_EQ(r.ok(), c.ok);
        const QList<TStrip> got = strips();
        ASSERT_EQ(got.size(), c.texts.size());
        if (got.isEmpty())
            continue;
        const QString want = c.texts[0].endsWith(u' ') ? c.texts[0] + QString::number(r.skipped) : c.texts[0];
        EXPECT_EQ(got[0].text, want);
        EXPECT_EQ(got[0].colour, c.colour);
        EXPECT_EQ(got[0].totalMs, NOFY_DisplayTime() * 1000);
    }
}
