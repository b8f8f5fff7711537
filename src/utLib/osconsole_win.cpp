#include "utLib/osconsole.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cstring>

#include <io.h>
#include <windows.h>

namespace {
std::atomic<void (*)()> stopHandler{nullptr};
std::atomic<bool> lastReachedAll{false};

void callStopHandler(DWORD event)
{
    // Ctrl-C and the console's end reach every program attached to the console; a Ctrl-Break
    // may have been sent to this program's group alone.
    lastReachedAll = event != CTRL_BREAK_EVENT;
    if (void (*handler)() = stopHandler.load())
        handler();
}

// Runs on a thread of its own that the system starts for the event. After a closed console,
// a logoff or a shutdown the system ends the program when this returns, so it gives the
// program the few seconds the system allows to stop at a safe point first.
BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        callStopHandler(event);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        callStopHandler(event);
        Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

QPointer<QObject> quitContext;
std::function<void()> quitCall;

void postQuit()
{
    if (QObject* c = quitContext.data())
        QMetaObject::invokeMethod(c, [] { if (quitCall) quitCall(); }, Qt::QueuedConnection);
}
} // namespace

bool OSC_IsTerminal(std::FILE* stream) { return stream && _isatty(_fileno(stream)); }

void OSC_SetStopHandler(void (*handler)())
{
    stopHandler = handler;
    lastReachedAll = false;
    // A program started in a process group of its own begins with Ctrl-C ignored.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onControl, TRUE);
}

void OSC_ClearStopHandler()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    stopHandler = nullptr;
}

void OSC_WriteError(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

void OSC_ExitNow(int status) { ExitProcess(UINT(status)); }

bool OSC_StopReachedChildren() { return lastReachedAll; }

// Ctrl-Break is the one console event that can be sent to a single process group; Ctrl-C at the
// console still reaches the child (its stop handler accepts Ctrl-C again).
void OSC_PrepareChild(QProcess& child)
{
    child.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NEW_PROCESS_GROUP; });
}

bool OSC_AskToStop(QProcess& child)
{
    const qint64 pid = child.processId();
    return pid > 0 && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(pid));
}

void OSC_SurviveFileSizeLimit() {}

void OSC_QuitOnStop(QObject* context, std::function<void()> quit)
{
    quitContext = context;
    quitCall = std::move(quit);
    OSC_SetStopHandler(postQuit);
}
