// The busy view: while a long operation (firmware update, dataset export or import) owns the link,
// the display and keys give way to the firmware log, the progress bar and the ABORT/OK button.
// The operation always runs to its end; the view then waits for the user's "OK".
#pragma once

#include <functional>

// Set while the busy view is shown; the supervision cycle leaves the device alone then.
extern bool UI_Busy;
// Abort or acknowledge request: the ABORT/OK button, a quit request and a lost link set it,
// each through an operation of this unit.
extern const bool& UI_AbortRequested;

// A quit request or a lost link: the abort request is set, whether or not a busy view is shown
// (UI_RequestAbort is the button's, with its view changes).
void UI_RaiseAbort();

// On: clear the abort request, switch the window to the busy view. Off: show "OK" and wait,
// handling window messages, until the user acknowledges (or an abort was already requested),
// then back to the normal view.
void UI_SetBusyMode(bool on);

// The ABORT/OK button, and the long operations before they start: true when no busy view was
// active (nothing done); false when the request was taken.
bool UI_RequestAbort();

// Whether the final wait of UI_SetBusyMode(false) really waits for the user. A window sets it;
// without one (command-line tool, tests) the end of the operation acknowledges itself.
void UI_SetAcknowledgeWait(bool wait);

// Called on every pass of the final wait (tests press "OK" through it).
void UI_SetAcknowledgeProbe(std::function<void()> probe);

// Back to the start state: flags cleared, no acknowledge wait, no probe.
void UI_ResetBusy();
