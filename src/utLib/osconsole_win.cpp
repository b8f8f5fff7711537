#include "utLib/osconsole.h"

#include <QMetaObject>
#include <QPointer>

#include <cstring>

#include <io.h>
#include <windows.h>

namespace {
void (*stopHandler)() = nullptr;

// Runs on a thread of its own that the system starts for the event. After a closed console,
// a logoff or a shutdown the system ends the program when this returns, so it gives the
// program the few seconds the system allows to stop at a safe point first.
BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stopHandler();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stopHandler();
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

void OSC_QuitOnStop(QObject* context, std::function<void()> quit)
{
    quitContext = context;
    quitCall = std::move(quit);
    OSC_SetStopHandler(postQuit);
}
