// Program entry of the window program: single-instance check, the environment probe and log,
// the simulated device when VARNOLUXE_SIMULATOR asks for it, the main window, the message loop
// and the shutdown.
#include "myProg/device/link.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "myProg/shell/ui/singleinstance.h"
#include "sim/simbackend.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/render/render.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A terminal's Ctrl+C or a service manager's TERM ends the program through the quit request,
// so the settings are saved and the link is closed as on a normal close. The signal handler
// only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[0], &b, 1);
}

void installQuitSignals(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char b;
        [[maybe_unused]] const auto n = ::read(signalPipe[1], &b, 1);
        SYS_Quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    UI_InstallRenderer();
    QApplication::setApplicationName(QStringLiteral("Varnoluxe"));
    QApplication::setApplicationVersion(ENV_VersionText(QApplication::applicationFilePath()));
    QApplication::setQuitOnLastWindowClosed(false);

    // Before the probe: a second copy must leave the first one's temporary folder and log alone.
    TSingleInstance instance;
    if (!instance.SYS_CheckSingleInstance())
        return 0;

    ENV_Probe();
    installQuitSignals(&app);
    LINK_ChooseDriver();
    SIM_InstallFromEnvironment();
    TIM_Clock().setPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    SYS_State().quitLoop = [] {
        // Queued: a quit requested during start-up ends the loop after its first pass.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };

    int rc = 0;
    {
        TForm1 form;
        instance.onSecondStart = [&form] {
            form.raiseWindow();
            SYS_AppMessage(SYS_MsgSecondInstance);
        };
        SYS_Initialize(QApplication::arguments().mid(1));
        form.show();
        rc = QApplication::exec();
        instance.onSecondStart = nullptr;
        SYS_FormDestroy();
    }
    TIM_Clock().setPump(nullptr);
    if (SIM_Installed())
        SIM_Save();
    return rc;
}
