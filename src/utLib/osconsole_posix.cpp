#include "utLib/osconsole.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {
void (*stopHandler)() = nullptr;
volatile std::sig_atomic_t lastWasInterrupt = 0;

void onSignal(int sig)
{
    lastWasInterrupt = sig == SIGINT;
    stopHandler();
}

// The handler of an event-loop program only writes a byte; the loop reads it and quits.
int quitPipe[2] = {-1, -1};

void wakeLoop()
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(quitPipe[0], &b, 1);
}
} // namespace

bool OSC_IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)); }

void OSC_SetStopHandler(void (*handler)())
{
    stopHandler = handler;
    lastWasInterrupt = 0;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void OSC_ClearStopHandler()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    stopHandler = nullptr;
}

void OSC_WriteError(const char* text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void OSC_ExitNow(int status) { ::_exit(status); }

// The terminal sends INT to its whole foreground process group, the children included.
bool OSC_StopReachedChildren() { return lastWasInterrupt; }

bool OSC_AskToStop(QProcess& child)
{
    const qint64 pid = child.processId();
    return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
}

void OSC_SurviveFileSizeLimit()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void OSC_QuitOnStop(QObject* context, std::function<void()> quit)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit = std::move(quit)] {
        char b;
        [[maybe_unused]] const auto n = ::read(quitPipe[1], &b, 1);
        quit();
    });
    OSC_SetStopHandler(wakeLoop);
}
