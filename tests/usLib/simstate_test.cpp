// The simulated device's state file and its installation as the driver backend: defaults,
// checked settings, round trip, and a bridge EEPROM that survives between runs.
#include "sim/simbackend.h"
#include "sim/simbridge.h"
#include "sim/simstate.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

class SimState : public ::testing::Test {
protected:
    TScopedVirtualClock clk;
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void SetUp() override
    {
        SIM_RegisterAllKeys();
        serResetUnit();
        FTDI_ResetUnit();
    }
    void TearDown() override
    {
        serResetUnit();
        SIM_Uninstall();
        qunsetenv("VARNOLUXE_SIMULATOR");
    }
};

} // namespace

TEST_F(SimState, DefaultsCheckedSettingsAndRoundTrip)
{
    TSimState s;
    QString error;
    ASSERT_TRUE(s.load(file("s.json"), &error)) << error.toStdString();
    EXPECT_EQ(s.value(QStringLiteral("bridge")), QStringLiteral("provisioned"));
    EXPECT_TRUE(s.describe().contains(QStringLiteral("bridge.serial=FT4XK2QA")));

    EXPECT_FALSE(s.apply(QStringLiteral("bridge=broken"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("fresh|provisioned"))) << error.toStdString();
    EXPECT_FALSE(s.apply(QStringLiteral("bridge.colour=red"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("unknown")));
    EXPECT_FALSE(s.apply(QStringLiteral("bridge.serial=FT 12"), &error));
    EXPECT_FALSE(s.apply(QStringLiteral("no assignment"), &error));

    EXPECT_TRUE(s.apply(QStringLiteral("BRIDGE=fresh"), &error));   // keys ignore case
    EXPECT_TRUE(s.apply(QStringLiteral("bridge.serial=AB12CD3"), &error));
    s.setData(QStringLiteral("test.blob"), QJsonArray{1, 2, 3});
    ASSERT_TRUE(s.save({}, &error)) << error.toStdString();

    TSimState r;
    ASSERT_TRUE(r.load(file("s.json"), &error));
    EXPECT_EQ(r.value(QStringLiteral("bridge")), QStringLiteral("fresh"));
    EXPECT_EQ(r.value(QStringLiteral("bridge.serial")), QStringLiteral("AB12CD3"));
    EXPECT_EQ(r.data(QStringLiteral("test.blob")).toArray(), (QJsonArray{1, 2, 3}));
}

// A mistyped key would read as its default, and a fault switch with a typing error would never
// fire: wherever settings come from, it is an error that names the keys meant.
TEST_F(SimState, AMistypedKeyIsAnErrorNamingTheNearestKnownOnes)
{
    const struct { const char* typed; const char* meant; } cases[] = {
        {"pic.fualt.staleWr", "pic.fault.staleWr"},
        {"bridge.serail", "bridge.serial"},
        {"app.fault.noreplay", "app.fault.noReply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QLatin1String(c.typed);
        EXPECT_EQ(SIM_NearestKeys(typed).value(0), QLatin1String(c.meant));
        const QString named = QStringLiteral("unknown simulator setting <%1>, the nearest known: %2").arg(typed, QLatin1String(c.meant));

        // qrsflash sim FILE key=value
        TSimState s;
        QString error;
        EXPECT_FALSE(s.apply(typed + QStringLiteral("=1"), &error));
        EXPECT_TRUE(error.startsWith(named)) << error.toStdString();

        // The state file, as --simulate=FILE and VARNOLUXE_SIMULATOR=FILE read it.
        QFile f(file("typo.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("{\"format\": \"qrs480v-sim-state\", \"version\": 1, \"settings\": {\"%1\": \"1\"}}")
                    .arg(typed).toUtf8());
        f.close();
        error.clear();
        EXPECT_FALSE(s.load(f.fileName(), &error));
        EXPECT_TRUE(error.contains(named)) << error.toStdString();
        error.clear();
        EXPECT_FALSE(SIM_Install(f.fileName(), &error));
        EXPECT_TRUE(error.contains(named)) << error.toStdString();
        EXPECT_FALSE(SIM_Installed());
        qputenv("VARNOLUXE_SIMULATOR", f.fileName().toLocal8Bit());
        error.clear();
        EXPECT_FALSE(SIM_InstallFromEnvironment(&error));
        EXPECT_TRUE(error.contains(named)) << error.toStdString();
        EXPECT_FALSE(SIM_Installed());
    }
}

TEST_F(SimState, BadFilesAreReportedNotGuessed)
{
    struct { const char* content; const char* says; } cases[] = {
        {"{ not json", "not valid JSON"},
        {"{\"format\": \"something-else\"}", "not a simulator state file"},
        {"{\"format\": \"qrs480v-sim-state\", \"version\": 99}", "newer version"},
    };
    for (const auto& c : cases) {
        QFile f(file("bad.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        TSimState s;
        QString error;
        EXPECT_FALSE(s.load(f.fileName(), &error)) << c.content;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_FALSE(SIM_Install(f.fileName(), &error));
        EXPECT_FALSE(SIM_Installed());
    }
}

TEST_F(SimState, ProvisionedEepromSurvivesTheNextRun)
{
    const QString path = file("dev.json");
    {
        TSimState s;
        ASSERT_TRUE(s.load(path));
        ASSERT_TRUE(s.apply(QStringLiteral("bridge=fresh")));
        ASSERT_TRUE(s.save());
    }
    ASSERT_TRUE(SIM_Install(path));
    QStringList ports;
    serQueryPorts(ports, {}, SER_FilterSystem, {});
    EXPECT_EQ(ports, (QStringList{QStringLiteral("NONE"), QStringLiteral("USB:[FT4XK2QA] FT230X Basic UART")}));

    const QString Bar = QString(QChar(0x00A6));
    const QStringList data = {
        QStringLiteral("ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description") + Bar + QStringLiteral("QRS-480V"),
        QStringLiteral("ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C0") + Bar + QStringLiteral("GpIO"),
    };
    EXPECT_GT(serDeFlowerUsbController(ports[1], data, false, false, true), 0);
    ASSERT_TRUE(SIM_Save());
    SIM_Uninstall();

    ASSERT_TRUE(SIM_Install(path));
    EXPECT_EQ(SIM_Bridge()->description(), QStringLiteral("QRS-480V"));
    EXPECT_EQ(SIM_Bridge()->cbusFunction(0), 8);
    EXPECT_EQ(SIM_State()->value(QStringLiteral("bridge")), QStringLiteral("provisioned"));
    EXPECT_EQ(SIM_State()->value(QStringLiteral("bridge.serial")), SIM_Bridge()->serialNumber());
    EXPECT_NE(SIM_Bridge()->serialNumber(), QStringLiteral("FT4XK2QA"));   // 8 characters: regenerated

    // Choosing a bridge again restores its image.
    QString error;
    ASSERT_TRUE(SIM_State()->apply(QStringLiteral("bridge=fresh"), &error));
    EXPECT_TRUE(SIM_State()->data(QStringLiteral("bridge.eeprom")).isUndefined());
}

TEST_F(SimState, EnvironmentSelectsTheSimulator)
{
    qunsetenv("VARNOLUXE_SIMULATOR");
    EXPECT_FALSE(SIM_InstallFromEnvironment());
    EXPECT_FALSE(SIM_Installed());

    qputenv("VARNOLUXE_SIMULATOR", "1");
    ASSERT_TRUE(SIM_InstallFromEnvironment());
    EXPECT_TRUE(FTDI_DATA.present);
    EXPECT_TRUE(SIM_Save());   // nothing to write in memory
    EXPECT_TRUE(SIM_State()->path().isEmpty());

    // The first open powers the device up: it is reset once, not on every open.
    int resets = 0;
    SIM_Bridge()->onFirstOpen = [&] { ++resets; };
    ASSERT_TRUE(serOpen(QStringLiteral("FT4XK2QA"), 0, 500000, 8, 1, 0, 250, 1, 1));
    serClose();
    ASSERT_TRUE(serOpen(QStringLiteral("FT4XK2QA"), 0, 500000, 8, 1, 0, 250, 1, 1));
    EXPECT_EQ(resets, 1);

    const QString path = file("env.json");
    qputenv("VARNOLUXE_SIMULATOR", path.toLocal8Bit());
    ASSERT_TRUE(SIM_InstallFromEnvironment());
    EXPECT_TRUE(QFile::exists(path));   // created with defaults
}

// Asked for by name, a simulator that cannot start is an error with its reason, and nothing of
// it stays installed: the program must not work on with whatever bridge is there.
TEST_F(SimState, ASimulatorThatCannotStartIsAnError)
{
    QFile bad(file("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not json");
    bad.close();
    const struct { QString value; const char* why; } cases[] = {
        {bad.fileName(), "is not valid JSON"},
        {file("no/such/folder/state.json"), "cannot write simulator state"},
    };
    for (const auto& c : cases) {
        qputenv("VARNOLUXE_SIMULATOR", c.value.toLocal8Bit());
        QString error;
        EXPECT_FALSE(SIM_InstallFromEnvironment(&error)) << c.why;
        EXPECT_FALSE(SIM_Installed()) << c.why;
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("unset VARNOLUXE_SIMULATOR"))) << error.toStdString();
    }
    qunsetenv("VARNOLUXE_SIMULATOR");
    QString none;
    EXPECT_FALSE(SIM_InstallFromEnvironment(&none));
    EXPECT_TRUE(none.isEmpty());
}
