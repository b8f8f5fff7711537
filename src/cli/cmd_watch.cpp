// qrsflash watch: the supervision cycle on the console, printing each change of the link state,
// the device state and the device name label.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "cli/clireport.h"
#include "cli/consoleview.h"
#include "myProg/device/supervision.h"
#include "utLib/clock.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("watch"),
    QStringLiteral("[--seconds N] [--device NAME] [--simulate[=FILE]]"),
    {QStringLiteral("Runs the supervision cycle (first tick after 1 s, then every 100 ms) and prints"),
     QStringLiteral("each change of the link, the device contact and the device name, until Ctrl-C"),
     QStringLiteral("or N seconds have passed.")},
    {{QStringLiteral("--seconds"), TCLI_OPTION::Count, QStringLiteral("N"), QStringLiteral("stop after N seconds")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 when stopped after the link was up at least once, 3 when it never came up"),
     QStringLiteral("(what each candidate did is on standard error), 1 when the link could not be set up.")}};

QString upDown(int v) { return v ? QStringLiteral("up") : QStringLiteral("down"); }

} // namespace

QRS_CLI_COMMAND(cmdWatch, "watch", "run the supervision cycle and print its state changes")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const qint64 seconds = a.number(QStringLiteral("--seconds"), -1);

    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_FailStatus();
    bool everUp = false;
    TClock& clock = TIM_Clock();
    const qint64 startNs = clock.nowNs();
    int shownLink = -1, shownDevice = -1;
    QString name;
    auto report = [&] {
        const QString t = QStringLiteral("%1s ").arg(double(clock.nowNs() - startNs) / 1e9, 8, 'f', 3);
        everUp = everUp || linkWatch.cur == 1;
        if (linkWatch.cur != shownLink) {
            shownLink = linkWatch.cur;
            CLI_Out(t + QStringLiteral("link=") + upDown(shownLink));
        }
        if (devWatch.cur != shownDevice) {
            shownDevice = devWatch.cur;
            CLI_Out(t + QStringLiteral("device=") + upDown(shownDevice));
        }
        CLILINK_KeepGivenDevice(a.link);
        const QString n = console.view.prop(QStringLiteral("LB_Device"), TViewProp::Caption).toString();
        if (n != name) {
            name = n;
            CLI_Out(t + QStringLiteral("LB_Device=") + name);
        }
        return TCliStopOnSignal::requested().load();
    };

    {
        TCliStopOnSignal stop;
        CLILINK_StartSupervision(a.link);
        report();
        if (seconds >= 0) {
            SUP_RunFor(seconds * 1000, report);
        } else {
            while (!stop.requested().load())
                SUP_RunFor(1000, report);
        }
    }
    if (!everUp)
        return CLIDIAG_NoDevice(link);
    return link.finish(true);
}
