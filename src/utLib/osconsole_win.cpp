#include "utLib/osconsole.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>

namespace {
std::atomic<void (*)()> stopHandler{nullptr};
std::atomic<bool> lastReachedAll{false};

void callStopHandler(bool reachedAll)
{
    lastReachedAll = reachedAll;
    if (void (*handler)() = stopHandler.load())
        handler();
}

// Runs on a thread of its own that the system starts for the event; the console sends its
// events to every program attached to it. After a closed console, a logoff or a shutdown the
// system ends the program when this returns, so it gives the program the few seconds the system
// allows to stop at a safe point first.
BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        callStopHandler(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        callStopHandler(true);
        Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

// A request to stop meant for one program alone (a parent passing a stop on) is a named event
// of its process id: the console has no event for a single program, and a program started
// without the parent's console would not see one.
std::wstring requestName(DWORD pid) { return L"Local\\qrs-stop-request-" + std::to_wstring(pid); }

HANDLE requestEvent = nullptr;
HANDLE endWaiting = nullptr;
HANDLE waiter = nullptr;

DWORD WINAPI waitForRequest(void*)
{
    const HANDLE events[2] = {requestEvent, endWaiting};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
        ResetEvent(requestEvent);
        callStopHandler(false);
    }
    return 0;
}

void stopWaiting()
{
    if (!waiter)
        return;
    SetEvent(endWaiting);
    if (GetCurrentThreadId() != GetThreadId(waiter))
        WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
    CloseHandle(endWaiting);
    waiter = endWaiting = nullptr;
}

void startWaiting()
{
    stopWaiting();
    if (!requestEvent)
        requestEvent = CreateEventW(nullptr, TRUE, FALSE, requestName(GetCurrentProcessId()).c_str());
    endWaiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (requestEvent && endWaiting)
        waiter = CreateThread(nullptr, 0, waitForRequest, nullptr, 0, nullptr);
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
    SetConsoleCtrlHandler(onControl, TRUE);
    startWaiting();
}

void OSC_ClearStopHandler()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    stopWaiting();
    stopHandler = nullptr;
}

void OSC_WriteError(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

void OSC_ExitNow(int status) { ExitProcess(UINT(status)); }

bool OSC_StopReachedChildren() { return lastReachedAll; }

bool OSC_AskToStop(QProcess& child)
{
    const qint64 pid = child.processId();
    if (pid <= 0)
        return false;
    // Kept open for the program's lifetime, so that a child that has not yet begun to wait
    // still finds the request.
    static std::vector<HANDLE> requests;
    const HANDLE h = CreateEventW(nullptr, TRUE, FALSE, requestName(DWORD(pid)).c_str());
    if (!h)
        return false;
    requests.push_back(h);
    return SetEvent(h);
}

void OSC_SurviveFileSizeLimit() {}

void OSC_QuitOnStop(QObject* context, std::function<void()> quit)
{
    quitContext = context;
    quitCall = std::move(quit);
    OSC_SetStopHandler(postQuit);
}
