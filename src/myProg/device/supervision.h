// The supervision cycle: two state watches (link open, device answering) fed once per tick of the
// timer TIM_AutoStart. Everything here is headless: the window's timer only mirrors the interval
// and enabled state kept in supTimer and calls TIM_AutoStartTimer when it fires; the command-line
// tool and the tests drive the same tick from the clock with SUP_RunFor.
#pragma once

#include <QtGlobal>
#include <functional>

struct TDEVICE_INFO;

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

// State of the timer TIM_AutoStart. The view is told its interval and enabled state (the window's
// QTimer of that name follows them); the headless runner uses dueNs.
struct TSUP_TIMER {
    int intervalMs = 1000;
    bool enabled = false;
    qint64 dueNs = 0;                                  // clock time of the next tick
};
extern TSUP_TIMER supTimer;

// Sets the interval and the enabled state; enabling (re)starts the interval from now.
void SUP_SetTimer(int intervalMs, bool enabled);

// What the supervision leaves to the front end above the device library: the layout when the
// link watch starts, and the parts of the identity panel that follow the comparison of the
// device's firmware with the current image (the firmware library owns that comparison). One
// instance is installed; until then, and after SUP_Reset, nothing is done.
class TSupervisionSink {
public:
    virtual ~TSupervisionSink() = default;
    virtual void prepareLink() = 0;                                 // firmware identity, display and busy view layout
    virtual void showVersion(const TDEVICE_INFO& info) = 0;         // font colour and style of LB_DevVer
    virtual void showUpdateButton(const TDEVICE_INFO& info) = 0;    // BTN_PicUpdate caption, SHP_Update brush
    virtual void resetUpdateButton() = 0;                           // "FLASH" + CR + image version, button face
    // The link is up and the device has left several requests unanswered: true when it turned
    // out to sit in its boot loader, which the panel then shows (DEV_Clear takes it away).
    virtual bool probeSilentDevice() { return false; }
};
// nullptr restores the default that does nothing. The caller keeps ownership.
void SUP_SetSink(TSupervisionSink* sink);
TSupervisionSink& SUP_Sink();

// Whether DEV_Poll mirrors the display and the keys on every tick while the device answers. The
// window does; the command-line tool only keeps the contact, so its traffic is the keep-alive.
void SUP_SetMirror(bool on);

// FormCreate's part: both watches set up (their down procedures run once), timer on at 1000 ms.
void SUP_Initialize();

// Back to the start-up state (tests): watches and timer cleared, no sink, no mirror.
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
