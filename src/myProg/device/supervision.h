// The supervision cycle: two state watches (link open, device answering) fed once per tick of the
// timer TIM_AutoStart. Everything here is headless: the window's timer only mirrors the interval
// and enabled state kept in supTimer and calls TIM_AutoStartTimer when it fires; the command-line
// tool and the tests drive the same tick from the clock with SUP_RunFor.
#pragma once

#include <QtGlobal>
#include <functional>

// A two-state latch fed one sample per tick. Empty procedures are skipped.
struct TSTATE_WATCH {
    qint32 prev = 0;
    qint32 cur = 0;                     // 0 down, 1 up
    std::function<void()> onInit;
    std::function<void()> onDown;       // a tick changed the state and ended down
    std::function<bool()> accept;       // may refuse a rise
    std::function<void()> whileDown;
    std::function<void()> whileUp;
};

void WATCH_Init(TSTATE_WATCH& w, std::function<void()> onInit, std::function<void()> onDown,
                std::function<bool()> accept, std::function<void()> whileDown,
                std::function<void()> whileUp);
void WATCH_Tick(TSTATE_WATCH& w, bool sample);

extern TSTATE_WATCH linkWatch;
extern TSTATE_WATCH devWatch;

// State of the timer TIM_AutoStart. The window's QTimer follows onChange; the headless runner
// uses dueNs.
struct TSUP_TIMER {
    int intervalMs = 1000;
    bool enabled = false;
    qint64 dueNs = 0;                                  // clock time of the next tick
    std::function<void(int intervalMs, bool enabled)> onChange;
};
extern TSUP_TIMER supTimer;

// Sets the interval and the enabled state; enabling (re)starts the interval from now.
void SUP_SetTimer(int intervalMs, bool enabled);

// Steps of DEV_Poll that live with the display and the keys; empty hooks are skipped.
struct TDEV_POLL_HOOKS {
    std::function<void()> display;   // display request and rendering
    std::function<void()> keys;      // status and key step (KEY_PollStatus)
};
extern TDEV_POLL_HOOKS devPollHooks;

// What the supervision does around the identity panel; filled by the units that own these parts.
struct TSUP_HOOKS {
    std::function<void()> prepare;        // LINK_Prepare's firmware identity, display layout, busy view layout
    std::function<void()> clearDisplay;   // blank the dot-matrix image
    std::function<void()> clearTexts;     // empty the device text list
    std::function<bool()> busy;           // the busy view is active (no keep-alive then)
    std::function<void()> abortRequest;   // a lost link counts as an abort request
};
extern TSUP_HOOKS supHooks;

// FormCreate's part: both watches set up (their down procedures run once), timer on at 1000 ms.
void SUP_Initialize();

// Back to the start-up state (tests): watches, timer and hooks cleared.
void SUP_Reset();

// The device is to be identified anew (another image became current, an update begins): its
// watch falls through its own path, so the panel is cleared, and the next tick that finds the
// device answering identifies it again.
void SUP_IdentifyAgain();

// The tick of TIM_AutoStart.
void TIM_AutoStartTimer();
void LINK_Check();

// The procedures that hang on linkWatch and devWatch.
void LINK_Prepare();
void LINK_Lost();
bool LINK_Accept();
void LINK_Poll();
void DEV_Poll();

// Headless driver: runs the ticks that fall due within the next ms milliseconds of the clock.
// stop, when given, is asked after every tick.
void SUP_RunFor(qint64 ms, const std::function<bool()>& stop = {});
