// Program entry of the window program: single-instance check, the environment probe and log,
// the simulated device when VARNOLUXE_SIMULATOR asks for it, the main window, the message loop
// and the shutdown.
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "myProg/shell/ui/singleinstance.h"
#include "sim/simbackend.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/osconsole.h"
#include "utLib/render/render.h"

#include <QApplication>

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
    // A terminal's Ctrl+C or a service manager's TERM ends the program through the quit request,
    // so the settings are saved and the link is closed as on a normal close.
    OSC_QuitOnStop(&app, [] { SYS_Quit(); });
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
