/*
 * Runs firmware tests against a simulated device inside a temporary program folder. SetUp points
 * the environment, log tap, view and clock at the fixture's members, and TearDown undoes this.
 * Both start and restart write the device's settings to a state file and pass its path to open,
 * which installs the simulator, connects the link and initialises the firmware module. The helpers
 * then compare flash with an image, search the log or ask the device for its version.
 */
#include "fwfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/resetall.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "sim/simhex.h"
#include "sim/simstate.h"
#include "uhLib/hexgen.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/log.h"

#include <QDir>

QStringList FW_BuiltInLines()
{
    QStringList lines;
    FIL_LoadResource(QStringLiteral("FIRMWARE"), &lines);
    return lines;
}

QStringList FW_GeneratedLines(const QString& version)
{
    QStringList lines;
    SIMBOOT_FirmwareLines(version, lines);
    return lines;
}

namespace {

// ASSERT_TRUE needs a void function and leaves only this one: after a refused setting the rest are
// not applied, but the caller carries on.
void applySettings(TSimState& state, const QStringList& settings)
{
    for (const QString& s : settings) {
        QString error;
        ASSERT_TRUE(state.apply(s, &error)) << s.toStdString() << ": " << error.toStdString();
    }
}

} // namespace

void FwSim::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ENV_Reset();
    TENV_PROBE_INPUT in;
    in.programFile = dir.filePath(QStringLiteral("Varnoluxe"));
    in.localAppData = dir.filePath(QStringLiteral("local"));
    in.roamingAppData = dir.filePath(QStringLiteral("roaming"));
    ENV_Probe(in);
    // Some tests call TearDown and SetUp again on the same fixture, so lines left from the
    // previous round must go.
    log.clear();
    view.memoClear(QStringLiteral("MMO_FirmLog"));
    view.sounds.clear();
    LOG_SetTap([this](const QString& line) { log.append(line); });
    clock.clock.setLocalTime(QDateTime(QDate(2026, 12, 20), QTime(10, 30, 5)));
    UI_SetView(&view);
    resetAll();
}

void FwSim::TearDown()
{
    // The port closes before the simulated device behind it is removed. The view and the log tap
    // refer to members of this fixture, so both are unhooked before it is destroyed.
    serClose();
    SIM_Uninstall();
    resetAll();
    UI_SetView(nullptr);
    FMT_SetNow(nullptr);
    LOG_SetTap(nullptr);
    ENV_Reset();
}

void FwSim::start(const QStringList& settings)
{
    SIM_RegisterAllKeys();
    TSimState state;
    applySettings(state, settings);
    const QString path = dir.filePath(QStringLiteral("sim.json"));
    ASSERT_TRUE(state.save(path));
    open(path);
}

void FwSim::restart(const QStringList& settings)
{
    const QString path = SIM_State()->path();
    serClose();
    // Saving before the uninstall puts what the device holds into the file; the fresh state loaded
    // below starts from that, and only the given settings change.
    ASSERT_TRUE(SIM_Save());
    SIM_Uninstall();
    TSimState state;
    ASSERT_TRUE(state.load(path));
    applySettings(state, settings);
    ASSERT_TRUE(state.save(path));
    resetAll();
    view.memoClear(QStringLiteral("MMO_FirmLog"));
    log.clear();
    open(path);
}

void FwSim::open(const QString& path)
{
    QString error;
    ASSERT_TRUE(SIM_Install(path, &error)) << error.toStdString();
    dev = SIM_Device();
    boot = SIMBOOT_Of(*dev);
    ASSERT_TRUE(dev && boot);
    LINK_Connect();
    ASSERT_TRUE(serValid());
    clock.clock.advanceMs(100);   // the application starts up
    FW_Initialize();
}

void FwSim::setOption(const QString& section, const QString& key, const QString& value)
{
    // Loading first keeps the file's other entries when it is saved.
    TIniFile ini(ENV_AppSettings());
    ini.load();
    ini.write(section, key, value);
    ASSERT_TRUE(ini.save());
}

bool FwSim::logged(const QString& part) const
{
    for (const QString& l : log)
        if (l.contains(part))
            return true;
    return false;
}

QString FwSim::writeFile(const QString& name, const QStringList& lines) const
{
    const QString path = dir.filePath(name);
    CHK_WriteLines(path, lines, TCHK_ENCODING::CodePage);
    return path;
}

::testing::AssertionResult FwSim::flashHolds(const QStringList& lines) const
{
    // The simulator's reader, not the program's loader: a fault in the loader must show here.
    TSimHexImage image;
    if (!SIMHEX_Read(lines, image))
        return ::testing::AssertionFailure() << "image does not load";
    int wrong = 0;
    QString first;
    // A program word spans two addresses, hence the step of 2. The post-increment of wrong counts
    // each difference but describes just the first.
    for (quint32 a = 0; a < TSimFlash::UserEnd; a += 2) {
        if (dev->flash.read(a) != image.word(a)) {
            if (!wrong++)
                first = QStringLiteral("0x%1: flash %2, image %3").arg(a, 6, 16, QLatin1Char('0'))
                            .arg(dev->flash.read(a), 6, 16).arg(image.word(a), 6, 16);
        }
    }
    for (quint32 i = 0; i < 8; ++i) {
        const quint32 a = TSimFlash::ConfigBase + 2 * i;
        // Only the low byte counts here: 0xFF0C in flash would match 0x000C in the image.
        if ((dev->flash.read(a) & 0xFF) != (image.word(a) & 0xFF))
            if (!wrong++)
                first = QStringLiteral("configuration byte %1").arg(i);
    }
    if (wrong)
        return ::testing::AssertionFailure() << wrong << " words differ, first " << first.toStdString();
    return ::testing::AssertionSuccess();
}

QString FwSim::deviceVersion()
{
    clock.clock.advanceMs(50);
    // Drops bytes still waiting from earlier traffic, so that they are not taken for the reply to
    // this request.
    serPurge();
    return DEV_ReadInfo().vers;
}
