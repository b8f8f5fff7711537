// The console and the requests to stop that reach a program from outside: Ctrl-C, a service
// manager's TERM, the console window closed. osconsole_posix.cpp handles signals,
// osconsole_win.cpp the console's control events.
#pragma once

#include <QObject>
#include <QProcess>

#include <cstdio>
#include <functional>

// True when the stream goes to a terminal (a console window) rather than a file or a pipe.
bool OSC_IsTerminal(std::FILE* stream);

// handler runs for every request to stop, outside the program's normal flow (a signal handler,
// or the system's own thread): it may only set flags, OSC_WriteError and OSC_ExitNow.
void OSC_SetStopHandler(void (*handler)());
// Back to the system's default: a request to stop ends the program.
void OSC_ClearStopHandler();
// Writes text to standard error from a stop handler.
void OSC_WriteError(const char* text);
// Ends the program at once with status, from a stop handler.
[[noreturn]] void OSC_ExitNow(int status);
// Whether the last request to stop reached this program's child processes as well: Ctrl-C at a
// terminal or console reaches every program attached to it, a TERM (or OSC_AskToStop) only the
// program it was sent to.
bool OSC_StopReachedChildren();

// Asks a running child to stop at its next safe point, as a request to stop from outside would
// (TERM here; on Windows a request the child's stop handler waits for); false when the system
// cannot deliver it.
bool OSC_AskToStop(QProcess& child);

// Past a file-size limit a write is to fail like one on a full disk, not end the program.
void OSC_SurviveFileSizeLimit();

// For a program with an event loop: quit runs in context's thread, in the loop, when a request
// to stop comes.
void OSC_QuitOnStop(QObject* context, std::function<void()> quit);
