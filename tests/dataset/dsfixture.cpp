#include "dsfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/shell/resetall.h"
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QDir>

void DsSim::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ENV_Reset();
    TENV_PROBE_INPUT in;
    in.programFile = dir.filePath(QStringLiteral("Varnoluxe"));
    ENV_Probe(in);
    CHK_ResetKeys();
    LOG_SetTap([this](const QString& line) { log.append(line); });
    FMT_SetNow([] { return QDateTime(QDate(2026, 12, 20), QTime(10, 30, 5)); });
    UI_SetView(&view);
    resetAll();
    DEV_TextList().clear();

    QString error;
    ASSERT_TRUE(SIM_Install(QString(), &error)) << error.toStdString();
    dev = SIM_Device();
    ASSERT_TRUE(dev);
    LINK_Connect();
    ASSERT_TRUE(serValid());
    dev->runApplication(clock.clock.nowNs());
    app = SIMAPP_Of(*dev);
    tables = SIMPARAMS_Of(*dev);
    ASSERT_TRUE(app && tables);
    identified();
}

void DsSim::TearDown()
{
    if (qEnvironmentVariableIsSet("DS_TRACE"))
        for (const QString& l : log)
            printf("%s\n", qPrintable(l));
    serClose();
    SIM_Uninstall();
    resetAll();
    UI_SetView(nullptr);
    FMT_SetNow(nullptr);
    LOG_SetTap(nullptr);
    ENV_Reset();
    CHK_ResetKeys();
}

QStringList DsSim::logged(const QString& part) const
{
    QStringList out;
    for (const QString& l : log)
        if (l.contains(part))
            out << l;
    return out;
}

QStringList DsSim::readLines(const QString& path) const
{
    QStringList lines;
    EXPECT_TRUE(CHK_ReadLines(path, lines)) << path.toStdString();
    return lines;
}

QString DsSim::writeFile(const QString& name, const QStringList& lines) const
{
    const QString path = datasetFolder() + name;
    QDir().mkpath(datasetFolder());
    EXPECT_TRUE(CHK_WriteLines(path, lines, TCHK_ENCODING::CodePage));
    return path;
}

QStringList DsSim::exportAll()
{
    EXPECT_TRUE(DS_Export(DS_AllSections()));
    return readLines(dsState.lastFile);
}

QString DsSim::datasetFolder() const { return FIL_Slash(ENV_WorkFolder()) + QStringLiteral("Dataset/"); }

TSimParam& DsSim::param(int cod)
{
    TSimParam* p = tables->find(quint16(cod));
    EXPECT_TRUE(p) << cod;
    static TSimParam none;
    return p ? *p : none;
}

void DsSim::identified() { devWatch.cur = devWatch.prev = 1; }
