// The supervision cycle: the state watch, the tick of TIM_AutoStart and the link watch's
// procedures. The tick owns all device traffic outside the long operations.
#include "myProg/device/supervision.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/link.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

TSTATE_WATCH linkWatch;
TSTATE_WATCH devWatch;
TSUP_TIMER supTimer;

namespace {
constexpr int TickIntervalMs = 100;
constexpr int FirstTickMs = 1000;

// Stands in while no front end has installed its sink: nothing to lay out or to show.
class TNoSupervisionSink final : public TSupervisionSink {
public:
    void prepareLink() override {}
    void showVersion(const TDEVICE_INFO&) override {}
    void showUpdateButton(const TDEVICE_INFO&) override {}
    void resetUpdateButton() override {}
};

struct TSUP_STATE {
    TSupervisionSink* sink = nullptr;
    bool mirror = false;
    int unanswered = 0;          // keep-alive requests in a row without a reply, device down
    bool probed = false;         // the silent device was looked at in this contact
    bool bootLoaderShown = false;
};
TSUP_STATE supState;

// A device that answers nothing may sit in its boot loader (an update broke off after the
// application was erased). Looking costs a restart, so it is done once a link contact and only
// after a few silent ticks.
constexpr int SilentTicksBeforeProbe = 3;

// The next silent spell is looked at again; a boot loader shown goes with it.
void forgetSilence()
{
    supState.unanswered = 0;
    supState.probed = false;
    if (supState.bootLoaderShown) {
        supState.bootLoaderShown = false;
        DEV_Clear();
    }
}

void noteReply(bool answered)
{
    if (answered || devWatch.cur == 1) {
        supState.unanswered = 0;
        supState.probed = false;
        supState.bootLoaderShown = false;   // the identity has taken the panel over
        return;
    }
    if (devLastError != DEV_ERR_NOREPLY || supState.probed) {
        supState.unanswered = 0;
        return;
    }
    if (++supState.unanswered < SilentTicksBeforeProbe)
        return;
    supState.probed = true;
    supState.bootLoaderShown = SUP_Sink().probeSilentDevice();
}

template <typename F> void run(const F& f)
{
    if (f) {
        const F copy = f;   // a procedure may replace the watch's procedures while it runs
        copy();
    }
}
} // namespace

void WATCH_Init(TSTATE_WATCH& w, std::function<void()> onInit, std::function<void()> onDown,
                std::function<bool()> accept, std::function<void()> whileDown, std::function<void()> whileUp)
{
    w.prev = 0;
    w.cur = 0;
    w.onInit = std::move(onInit);
    w.onDown = std::move(onDown);
    w.accept = std::move(accept);
    w.whileDown = std::move(whileDown);
    w.whileUp = std::move(whileUp);
    run(w.onInit);
    run(w.onDown);
}

void WATCH_Tick(TSTATE_WATCH& w, bool sample)
{
    w.cur = sample ? 1 : 0;
    if (w.cur != w.prev) {
        if (w.cur == 1 && w.accept) {
            const auto accept = w.accept;
            if (!accept())
                w.cur = 0;
        }
        if (w.cur == 0)
            run(w.onDown);
    }
    if (w.cur == 0)
        run(w.whileDown);
    else
        run(w.whileUp);
    w.prev = w.cur;
}

void SUP_SetTimer(int intervalMs, bool enabled)
{
    supTimer.intervalMs = intervalMs;
    supTimer.enabled = enabled;
    if (enabled)
        supTimer.dueNs = TIM_Clock().nowNs() + qint64(intervalMs) * 1'000'000;
    UI_View().setProp(QStringLiteral("TIM_AutoStart"), TViewProp::Interval, intervalMs);
    UI_Enabled(QStringLiteral("TIM_AutoStart"), enabled);
}

void SUP_Initialize()
{
    WATCH_Init(linkWatch, LINK_Prepare, LINK_Lost, LINK_Accept, {}, LINK_Poll);
    WATCH_Init(devWatch, {}, DEV_Clear, DEV_Identify, {}, DEV_Poll);
    SUP_SetTimer(FirstTickMs, true);
}

void SUP_Reset()
{
    linkWatch = TSTATE_WATCH();
    devWatch = TSTATE_WATCH();
    supTimer = TSUP_TIMER();
    supState = TSUP_STATE();
}

void SUP_SetSink(TSupervisionSink* sink) { supState.sink = sink; }

TSupervisionSink& SUP_Sink()
{
    static TNoSupervisionSink none;
    return supState.sink ? *supState.sink : none;
}

void SUP_SetMirror(bool on) { supState.mirror = on; }

void SUP_IdentifyAgain()
{
    WATCH_Tick(devWatch, false);
    forgetSilence();
}

void TIM_AutoStartTimer()
{
    // Off while the tick runs: long waits inside it handle window messages, and a tick must not
    // start inside another.
    SUP_SetTimer(supTimer.intervalMs, false);
    LINK_Check();
    SUP_SetTimer(TickIntervalMs, true);
}

void LINK_Check()
{
    if (linkWatch.cur == 0)
        LINK_Connect();
    WATCH_Tick(linkWatch, serValid());
}

void LINK_Prepare()
{
    UI_Brush(QStringLiteral("PNL_SideCar"), CLR_BtnFace);
    SUP_Sink().prepareLink();
}

void LINK_Lost()
{
    UI_Enabled(QStringLiteral("BTN_PicUpdate"), false);
    WATCH_Tick(devWatch, false);   // the device contact falls with the link
    UI_Brush(QStringLiteral("SHP_SysLED"), CLR_Silver);
    UI_RaiseAbort();   // a lost link ends a long operation as an abort would
    forgetSilence();
    DEV_ShowState();
}

bool LINK_Accept()
{
    const bool v = serValid();
    UI_Enabled(QStringLiteral("BTN_PicUpdate"), v);
    DEV_ShowState();
    return v;
}

void LINK_Poll()
{
    if (UI_Busy)
        return;   // a long operation owns the link
    DEV_Request(DEV_CMD_ALIVE, 0);
    const bool answered = devLastError == DEV_OK;
    WATCH_Tick(devWatch, answered);
    noteReply(answered);
}

void DEV_Poll()
{
    if (!supState.mirror)
        return;
    DSP_PollDisplay();
    KEY_PollStatus();
}

void SUP_RunFor(qint64 ms, const std::function<bool()>& stop)
{
    TClock& clock = TIM_Clock();
    const qint64 end = clock.nowNs() + ms * 1'000'000;
    while (clock.nowNs() < end) {
        if (!supTimer.enabled || supTimer.dueNs > end) {
            clock.waitUntilNs(end);
            break;
        }
        clock.waitUntilNs(supTimer.dueNs);
        TIM_AutoStartTimer();
        if (stop && stop())
            break;
    }
}
