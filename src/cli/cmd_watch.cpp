// qrsflash watch: the supervision cycle on the console, printing each change of the link state,
// the device state and the device name label.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/device/link.h"
#include "myProg/shell/supervision.h"
#include "utLib/clock.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> stopWatching{false};
void onSignal(int) { stopWatching = true; }

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash watch [--seconds N] [--device NAME] [--simulate[=FILE]]"));
    CLI_Out(QStringLiteral("Runs the supervision cycle (first tick after 1 s, then every 100 ms) and prints"));
    CLI_Out(QStringLiteral("each change of the link, the device contact and the device name, until Ctrl-C"));
    CLI_Out(QStringLiteral("or N seconds have passed."));
}

QString upDown(int v) { return v ? QStringLiteral("up") : QStringLiteral("down"); }

} // namespace

QRS_CLI_COMMAND(cmdWatch, "watch", "run the supervision cycle and print its state changes")
{
    TCLI_LINK_ARGS opts;
    QStringList rest;
    qint64 seconds = -1;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("watch")))
        return 2;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a == QLatin1String("--seconds") && i + 1 < rest.size()) {
            bool ok = false;
            seconds = rest[++i].toLongLong(&ok);
            if (!ok || seconds < 0) {
                CLI_Err(QStringLiteral("watch: --seconds needs a number of seconds"));
                return 2;
            }
            continue;
        }
        CLI_Err(QStringLiteral("watch: unknown argument \"%1\"").arg(a));
        usage();
        return 2;
    }

    TScopedConsoleView console;
    if (!CLILINK_Begin(opts, QStringLiteral("watch")))
        return 1;
    LINK_ResetState();
    linkState.lastDevice = opts.device;   // a given name is the preferred device
    TClock& clock = TIM_Clock();
    const qint64 startNs = clock.nowNs();
    int link = -1, device = -1;
    QString name;
    auto report = [&] {
        const QString t = QStringLiteral("%1s ").arg(double(clock.nowNs() - startNs) / 1e9, 8, 'f', 3);
        if (linkWatch.cur != link) {
            link = linkWatch.cur;
            CLI_Out(t + QStringLiteral("link=") + upDown(link));
        }
        if (devWatch.cur != device) {
            device = devWatch.cur;
            CLI_Out(t + QStringLiteral("device=") + upDown(device));
        }
        // A given name stays the one to open: a failed attempt must not fall back to the search.
        if (linkWatch.cur == 0 && !opts.device.isEmpty())
            linkState.lastDevice = opts.device;
        const QString n = console.view.prop(QStringLiteral("LB_Device"), TViewProp::Caption).toString();
        if (n != name) {
            name = n;
            CLI_Out(t + QStringLiteral("LB_Device=") + name);
        }
        return stopWatching.load();
    };

    stopWatching = false;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    SUP_Initialize();
    report();
    if (seconds >= 0) {
        SUP_RunFor(seconds * 1000, report);
    } else {
        while (!stopWatching.load())
            SUP_RunFor(1000, report);
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    CLILINK_End(QStringLiteral("watch"));
    return 0;
}
