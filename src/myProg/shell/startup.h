// Start-up, quit and shutdown of the window program: the steps of window creation, the start-up
// sequence after the window exists and the orderly shutdown. The window's own platform work
// (single instance, timers, drop acceptance) stays in the window; this is the part that runs and
// is tested without a screen.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

inline constexpr const char* SYS_Title = "Calvestrin Flash Tool";
inline constexpr int SYS_AppYear = 2020;
inline constexpr int SYS_MsgSecondInstance = 0x0443;

struct TSYS_STATE {
    bool quitRequested = false;
    std::function<void()> quitLoop;   // ends the message loop (queued, so a loop not yet running ends after its first pass)
};
TSYS_STATE& SYS_State();
void SYS_ResetState();

// The window's part of the supervision: its sink (layout when the link watch starts, the identity
// panel's comparison with the current firmware image) and the display and key mirror. The window
// creation installs it; resetAll takes it away again.
void SYS_InstallSinks();

// Window creation: centre on the screen, lists, title, the two watches, notifications.
void SYS_FormCreate(const QSize& screen, const QSize& window);
// The start-up sequence; args are the command-line parameters without the program name.
void SYS_Initialize(const QStringList& args);
// The window's first frame is on screen: what the start left so as not to delay it is done now
// (the built-in firmware image decoded, the update button given its version).
void SYS_FirstFrameShown();
// Quit request: abort any busy view, end the message loop.
void SYS_Quit();
// Shutdown: settings, temporary folder, link, lists, notifications.
void SYS_FormDestroy();

// Message of the application's message handler (the second start); true when handled.
bool SYS_AppMessage(int message);
