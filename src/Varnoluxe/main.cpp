// Program entry of the window program: single-instance check, the environment probe and log,
// the simulated device when VARNOLUXE_SIMULATOR asks for it, the main window, the message loop
// and the shutdown.
#include "myProg/device/link.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "myProg/shell/ui/singleinstance.h"
#include "sim/simbackend.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/osconsole.h"
#include "utLib/render/render.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* Usage =
    "Usage: Varnoluxe [--help]\n"
    "The window program of the Calvestrin Flash Tool: finds the QRS-480V on its USB bridge, shows and\n"
    "updates it. Other arguments are only written to the protocol log.\n"
    "  VARNOLUXE_SIMULATOR=1       work with the simulated device (a state file path keeps its state)\n"
    "  QT_QPA_PLATFORM=offscreen   run without a screen\n"
    "qrsflash is the same tool on the command line (qrsflash --help).\n";

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// Without a display server Qt would abort. A platform chosen on purpose (offscreen, a frame
// buffer) is the caller's business.
bool noDisplay()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && ENV_WindowSystemMissing();
}

} // namespace

int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (noDisplay()) {
        std::fputs("Varnoluxe: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it\n"
                   "in a desktop session, or use qrsflash, the same tool on the command line (qrsflash --help).\n",
                   stderr);
        return 1;
    }
    ENV_ProvideRuntimeFolder();
    QApplication app(argc, argv);
    // Qt's own dialogs (file selection, message buttons) in the PC's language, as the dates and
    // sizes they show already are.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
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
    LINK_ChooseDriver();
    if (QString error; !SIM_InstallFromEnvironment(&error) && !error.isEmpty()) {
        // Asked for by name, the simulated device is not silently replaced by the real bridges.
        std::fputs(qPrintable(QStringLiteral("Varnoluxe: ") + error + u'\n'), stderr);
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Varnoluxe"), error);
        return 1;
    } else if (!SIM_Installed()) {
        // The driver's facts before the first port search, so it lists the bridges from the start
        // instead of trying the last device by name.
        FTDI_Initialize();
    }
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
