// The simulated application's settings and its operating time across runs.
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simstate.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

TEST(SimAppState, SettingsConfigureTheFirmwareAndHoursRunOnAcrossRuns)
{
    TScopedVirtualClock clock;
    SIM_RegisterAllKeys();
    TSimState state;
    for (const char* a : {"app.serial=4711", "app.option=", "app.production=2021.11", "app.hours=10",
                          "app.fault.delayMs=250", "app.fault.emptyVersion=1"}) {
        QString error;
        ASSERT_TRUE(state.apply(QString::fromLatin1(a), &error)) << a << " " << error.toStdString();
    }
    QString error;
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
        EXPECT_EQ(app->operatingSeconds(clock.clock.nowNs()), 36000u);
        clock.clock.advanceMs(90'000);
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
    EXPECT_EQ(SIMAPP_Of(dev)->operatingSeconds(clock.clock.nowNs()), 72000u);
}
