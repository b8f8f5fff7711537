// Writes a picture of the main window connected to the simulated device: the window is built
// off screen, the supervision runs on the virtual clock until the device is identified, one key
// is pressed so the display shows the device's menu, and the window is grabbed into a PNG file.
// Usage: varnoluxe_shot <file.png>
#include "myProg/device/keys.h"
#include "myProg/device/notify.h"
#include "myProg/device/supervision.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "sim/simbackend.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/render/render.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ENV_ProvideRuntimeFolder();
    QApplication app(argc, argv);
    UI_InstallRenderer();
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        err << "usage: varnoluxe_shot <file.png>\n";
        return 2;
    }
    TScopedVirtualClock clock;
    ENV_Probe();
    QString error;
    if (!SIM_Install(QString(), &error)) {
        err << "simulator: " << error << "\n";
        return 1;
    }
    int rc = 0;
    {
        TForm1 form;
        SYS_Initialize({});
        form.show();
        const auto run = [&app](qint64 ms) {
            SUP_RunFor(ms);
            app.processEvents();
        };
        run(2500);
        for (int s = 0; s < 3; ++s)
            NOFY_Tick();   // the greeting has run out by now
        KEY_Down(2);   // "Ok" opens the device's menu
        run(150);
        KEY_Up(2);
        run(300);
        KEY_Down(5);   // one step down, held so the key shows its state
        run(450);
        if (!form.grab().save(args[1], "PNG")) {
            err << "cannot write " << args[1] << "\n";
            rc = 1;
        }
        KEY_Up(5);
        run(200);
        SYS_FormDestroy();
    }
    SIM_Uninstall();
    return rc;
}
