// The supervision cycle on the virtual clock against the simulated device.
#include "simlink.h"

#include "myProg/device/busy.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/display.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "sim/simapp.h"
#include "sim/simbridge.h"
#include "usLib/serobj.h"

// The view as the supervision tells it, counting what the tests look for: every drawing of the
// dot matrix (DEV_Clear blanks it; the display mirror draws the content) and every key status
// shown (only the mirror's key step paints the key shapes), and the supervision timer switched on
// and off.
struct TSupervisedView : TRecordingView {
    int clears = 0, enables = 0, disables = 0;
    QStringList steps;
    void setImage(const QString& c, const TPicture& picture) override
    {
        if (c == QLatin1String("IMG_DotMatrix")) {
            ++clears;
            steps << QStringLiteral("display");
        }
        TRecordingView::setImage(c, picture);
    }
    void setProp(const QString& c, TViewProp p, const QVariant& v) override
    {
        if (c == QLatin1String("SHP_KeyT0") && p == TViewProp::PenWidth)
            steps << QStringLiteral("keys");
        if (c == QLatin1String("TIM_AutoStart") && p == TViewProp::Enabled)
            (v.toBool() ? enables : disables)++;
        TRecordingView::setProp(c, p, v);
    }
};

class Supervision : public SimLink {
protected:
    void SetUp() override
    {
        SimLink::SetUp();
        // Power the device up once, so the firmware started below keeps running.
        connect();
        serClose();
        app = runApp();
        UI_SetView(&shown);
        SUP_Initialize();
        countAbort();
    }
    // A lost link sets the abort request; taking it after every tick counts the losses.
    void countAbort()
    {
        if (UI_AbortRequested) {
            ++aborts;
            UI_ResetBusy();
        }
    }
    void run(qint64 ms)
    {
        SUP_RunFor(ms, [this] {
            countAbort();
            return false;
        });
    }
    QString caption(const char* c) const { return shown.prop(QLatin1String(c), TViewProp::Caption).toString(); }
    uint brush(const char* c) const { return shown.prop(QLatin1String(c), TViewProp::BrushColor).toUInt(); }
    bool visible(const char* c) const { return shown.prop(QLatin1String(c), TViewProp::Visible).toBool(); }
    bool enabled(const char* c) const { return shown.prop(QLatin1String(c), TViewProp::Enabled).toBool(); }
    void expectNoDevice()
    {
        EXPECT_EQ(caption("LB_Device"), QStringLiteral("no device"));
        EXPECT_EQ(brush("SHP_Device"), 0x0000FFu);
        EXPECT_EQ(brush("SHP_PwrLED"), 0xC0C0C0u);
        EXPECT_FALSE(visible("SHP_Update"));
        EXPECT_FALSE(visible("LB_CefPrj"));
        EXPECT_FALSE(enabled("BTN_PicUpdate"));
    }

    TSupervisedView shown;
    TSimApp* app = nullptr;
    int aborts = 0;
    const int& clears = shown.clears;
    const int& enables = shown.enables;
    const int& disables = shown.disables;
};

TEST_F(Supervision, StartsDownThenComesUpOnTheFirstTickAfterOneSecond)
{
    EXPECT_EQ(aborts, 1);   // LINK_Lost once at set-up
    EXPECT_EQ(clears, 1);   // DEV_Clear once at set-up
    expectNoDevice();

    run(990);
    EXPECT_EQ(linkWatch.cur, 0);
    run(20);
    EXPECT_EQ(linkWatch.cur, 1);
    EXPECT_EQ(devWatch.cur, 1);
    EXPECT_EQ(caption("LB_Device"), bridge->serialNumber());
    EXPECT_EQ(linkState.lastDevice, serGetCurrentDevice());
    EXPECT_EQ(brush("SHP_Device"), 0x00FF00u);
    EXPECT_EQ(brush("SHP_PwrLED"), 0x00FF00u);
    EXPECT_TRUE(visible("SHP_Update"));
    EXPECT_TRUE(visible("LB_CefHrs"));
    EXPECT_TRUE(enabled("BTN_PicUpdate"));
    EXPECT_EQ(caption("LB_DevVer"), app->version());

    // Then a keep-alive on every tick, about every 100 ms.
    const int frames = app->frameCount();
    run(1000);
    EXPECT_GE(app->frameCount() - frames, 8);
    EXPECT_LE(app->frameCount() - frames, 10);
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(clears, 1);
}

TEST_F(Supervision, WithoutADeviceEveryTickTriesToConnectAndLinkLostRanOnlyOnce)
{
    bridge->unplugged = true;
    run(2000);
    const int ticks = disables;
    EXPECT_GE(ticks, 9);
    EXPECT_EQ(enables - 1, 2 * ticks);   // each tick: LINK_Open re-arms the timer, then the tick does
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(linkState.lastDevice.isEmpty());
    expectNoDevice();
}

TEST_F(Supervision, IdentityFailingIsRetriedOnEveryTick)
{
    app->faults.emptyVersion = true;
    run(1010);
    ASSERT_EQ(linkWatch.cur, 1);
    EXPECT_EQ(devWatch.cur, 0);
    const int before = clears;
    run(500);
    EXPECT_GE(clears - before, 4);   // DEV_Clear after every refused rise
    EXPECT_EQ(brush("SHP_Device"), 0x00FFFFu);
    EXPECT_EQ(caption("LB_Device"), bridge->serialNumber());
    EXPECT_FALSE(visible("LB_CefPrj"));
    EXPECT_TRUE(enabled("BTN_PicUpdate"));

    app->faults.emptyVersion = false;
    run(150);
    EXPECT_EQ(devWatch.cur, 1);
}

TEST_F(Supervision, KeepAliveFailingWhileDownRunsNothing)
{
    app->faults.noReply = true;
    run(1500);
    ASSERT_EQ(linkWatch.cur, 1);
    EXPECT_EQ(devWatch.cur, 0);
    EXPECT_EQ(clears, 1);

    // And a keep-alive failing while up takes the contact down once.
    app->faults.noReply = false;
    run(150);
    ASSERT_EQ(devWatch.cur, 1);
    app->faults.noReply = true;
    run(1500);
    EXPECT_EQ(devWatch.cur, 0);
    EXPECT_EQ(clears, 2);
    EXPECT_TRUE(caption("LB_DevVer").isEmpty());
}

TEST_F(Supervision, CablePulledWhileUp)
{
    run(1010);
    ASSERT_EQ(devWatch.cur, 1);
    DEV_TextList() = QStringList{QStringLiteral("a text of this device")};
    bridge->unplugged = true;
    run(1000);
    EXPECT_EQ(linkWatch.cur, 0);
    EXPECT_EQ(devWatch.cur, 0);
    EXPECT_EQ(aborts, 2);
    EXPECT_EQ(clears, 2);
    EXPECT_TRUE(DEV_TextList().isEmpty());
    EXPECT_TRUE(caption("LB_DevSer").isEmpty());
    expectNoDevice();
}

TEST_F(Supervision, BusyViewSuspendsTheKeepAlive)
{
    run(1010);
    ASSERT_EQ(devWatch.cur, 1);
    UI_Busy = true;
    const int frames = app->frameCount();
    run(1000);
    EXPECT_EQ(app->frameCount(), frames);
    EXPECT_EQ(devWatch.cur, 1);   // untouched while busy
    UI_Busy = false;
    run(150);
    EXPECT_GT(app->frameCount(), frames);
}

TEST_F(Supervision, MirrorPollsDisplayThenKeysWhileTheDeviceAnswers)
{
    SUP_SetMirror(true);
    shown.steps.clear();
    run(1210);
    const QStringList& steps = shown.steps;
    ASSERT_GE(steps.size(), 4);
    EXPECT_EQ(steps.mid(0, 4), QStringList({"display", "keys", "display", "keys"}));
}
