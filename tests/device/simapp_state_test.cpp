// The simulated application's settings and its operating time across runs.
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simstate.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SimAppState, SettingsConfigureTheFirmwareAndHoursRunOnAcrossRuns)
{
    // The virtual clock stands still unless it is advanced, which is why the seconds below can be
    // compared exactly.
    TScopedVirtualClock clock;
    SIM_RegisterAllKeys();
    TSimState state;
    for (const char* a : {"app.serial=4711", "app.option=", "app.production=2021.11", "app.hours=10",
                          "app.fault.delayMs=250", "app.fault.emptyVersion=1"}) {
        QString error;
        ASSERT_TRUE(state.apply(QString::fromLatin1(a), &error)) << a << " " << error.toStdString();
    }
    QString error;
    // Month 13 is refused and the earlier 2021.11 stays in force, as the checks on prodY and prodM
    // show.
    EXPECT_FALSE(state.apply(QStringLiteral("app.production=2021.13"), &error));
    EXPECT_FALSE(state.apply(QStringLiteral("app.fault.noReply=yes"), &error));

    {
        TSimDevice dev;
        SIMAPP_Attach(dev, state);
        TSimApp* app = SIMAPP_Of(dev);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->identity.serial, 4711u);
        EXPECT_TRUE(app->identity.featCOD.isEmpty());
        EXPECT_EQ(app->identity.prodY, 2021);
        EXPECT_EQ(app->identity.prodM, 11);
        EXPECT_EQ(app->faults.delayMs, 250);
        EXPECT_TRUE(app->faults.emptyVersion);
        // 10 hours are 36000 seconds.
        EXPECT_EQ(app->operatingSeconds(clock.clock.nowNs()), 36000u);
        clock.clock.advanceMs(90'000);
        // Saving puts the count into state, the one object that outlives this block. The next
        // device therefore starts from 36000 + 90 = 36090 seconds.
        SIMAPP_Save(dev, state);
    }
    {
        TSimDevice dev;
        SIMAPP_Attach(dev, state);
        EXPECT_EQ(SIMAPP_Of(dev)->operatingSeconds(clock.clock.nowNs()), 36090u);
    }
    // A changed hours setting starts the count afresh.
    ASSERT_TRUE(state.apply(QStringLiteral("app.hours=20")));
    TSimDevice dev;
    SIMAPP_Attach(dev, state);
    // 20 hours are 72000 seconds; the 90 seconds gained in the first run are dropped with the old
    // setting.
    EXPECT_EQ(SIMAPP_Of(dev)->operatingSeconds(clock.clock.nowNs()), 72000u);
}

TEST(SimAppState, KeptOperatingTimesOutsideTheDeviceCounterArePulledIntoIt)
{
    // An edited state file: a kept count too large for the device's 32-bit seconds (or not a
    // number of seconds at all) must neither overflow nor wrap.
    TScopedVirtualClock clock;
    SIM_RegisterAllKeys();
    // 4294967296 is 2^32, one more than the counter holds, and 9.3e18 is also beyond a signed
    // 64-bit integer. Such counts stop at the maximum, while a negative count or not-a-number
    // falls back to the 1234 hours of the setting.
    struct Case {
        double kept;
        quint32 seconds;
    } cases[] = {
        {1e300, 0xFFFFFFFFu}, {9.3e18, 0xFFFFFFFFu}, {4294967296.0, 0xFFFFFFFFu}, {-5.0, 1234u * 3600}, {std::nan(""), 1234u * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        TSimState state;
        state.setData(QStringLiteral("app.opSeconds"), c.kept);
        // The kept count is used when it was saved under the hours setting now in force; with
        // another value here the large counts would be dropped.
        state.setData(QStringLiteral("app.opHoursSetting"), 1234.0);
        TSimDevice dev;
        SIMAPP_Attach(dev, state);
        EXPECT_EQ(SIMAPP_Of(dev)->operatingSeconds(clock.clock.nowNs()), c.seconds);
        // The largest time in nanoseconds is about 9.2e9 seconds, so the running count must stop
        // at the 32-bit maximum too.
        EXPECT_EQ(SIMAPP_Of(dev)->operatingSeconds(std::numeric_limits<qint64>::max()), 0xFFFFFFFFu);
    }
}

TEST(SimAppState, ReplyRewriteRules)
{
    QList<TSimAppFaults::Rewrite> rules;
    // An empty result means that the rules were accepted. Spaces after a semicolon and lower-case
    // hex digits are allowed.
    EXPECT_EQ(SIMAPP_ParseRewrites(QStringLiteral("19.0100@0=CBCBCBCB; 1E.0101.2@0=ffff;10@6=FFFFFF7F"), &rules), QString());
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0].command, 0x19);
    EXPECT_EQ(rules[0].value, 0x0100);
    // A part left out of a rule is stored as -1, here the payload length and in the third rule the
    // value.
    EXPECT_EQ(rules[0].payloadLen, -1);
    EXPECT_EQ(rules[0].bytes, QByteArray::fromHex("CBCBCBCB"));
    EXPECT_EQ(rules[1].payloadLen, 2);
    EXPECT_EQ(rules[2].value, -1);
    EXPECT_EQ(rules[2].offset, 6);
    // In turn: an odd number of hex digits, no offset, a command of three digits, and an offset
    // that is not a number. A null list is accepted when just the error text is wanted.
    for (const char* bad : {"19.0100@0=CBC", "19.0100=CB", "119.0100@0=CB", "19.0100@x=CB"})
        EXPECT_FALSE(SIMAPP_ParseRewrites(QLatin1String(bad), nullptr).isEmpty()) << bad;
    SIM_RegisterAllKeys();
    QString error;
    TSimState state;
    EXPECT_FALSE(state.apply(QStringLiteral("app.fault.rewrite=19@0=C"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("CC.VVVV[.N]@OFFSET=HEX"))) << error.toStdString();
}
