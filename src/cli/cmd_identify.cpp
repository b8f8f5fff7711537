// qrsflash identify: connect as the supervision does, read the identity and print the side
// panel's values.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/link.h"
#include "myProg/shell/supervision.h"
#include "usLib/serobj.h"

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash identify [--device NAME] [--simulate[=FILE]] [--timeout MS]"));
    CLI_Out(QStringLiteral("Reads the device identity and prints PRJ, OPT, PCB, SER, VER, PRD, HRS, TYPE and BUILD."));
    CLI_Out(QStringLiteral("  --device NAME     open this port (a USB:[serial] name, a serial number, COMn or a path)"));
    CLI_Out(QStringLiteral("  --simulate[=FILE] use the simulated device (state file optional)"));
    CLI_Out(QStringLiteral("  --timeout MS      give up after this long without a usable identity (default 3000)"));
    CLI_Out(QStringLiteral("Exit status 0 when a device answered with a usable identity, 1 otherwise."));
}

} // namespace

QRS_CLI_COMMAND(cmdIdentify, "identify", "read and print the device identity")
{
    TCLI_LINK_ARGS opts;
    qint64 timeoutMs = 3000;
    QStringList rest;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("identify")))
        return 2;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a == QLatin1String("--timeout") && i + 1 < rest.size()) {
            bool ok = false;
            timeoutMs = rest[++i].toLongLong(&ok);
            if (!ok || timeoutMs <= 0) {
                CLI_Err(QStringLiteral("identify: --timeout needs a positive number of milliseconds"));
                return 2;
            }
            continue;
        }
        CLI_Err(QStringLiteral("identify: unknown argument \"%1\"").arg(a));
        usage();
        return 2;
    }

    TScopedConsoleView console;
    if (!CLILINK_Begin(opts, QStringLiteral("identify")))
        return 1;
    LINK_ResetState();
    linkState.lastDevice = opts.device;   // a given name is the preferred device
    // Ticks from now on instead of after the window's first second.
    SUP_Initialize();
    SUP_SetTimer(0, true);
    // A given name stays the one to open: a failed attempt must not fall back to the search.
    SUP_RunFor(timeoutMs, [&opts] {
        if (linkWatch.cur == 0 && !opts.device.isEmpty())
            linkState.lastDevice = opts.device;
        return devWatch.cur == 1;
    });
    const bool ok = devWatch.cur == 1;
    if (ok) {
        const TRecordingView& v = console.view;
        auto caption = [&v](const char* c) { return v.prop(QLatin1String(c), TViewProp::Caption).toString(); };
        CLI_Out(QStringLiteral("PRJ=") + caption("LB_DevPrj"));
        CLI_Out(QStringLiteral("OPT=") + caption("LB_DevOpt"));
        CLI_Out(QStringLiteral("PCB=") + caption("LB_DevPcb"));
        CLI_Out(QStringLiteral("SER=") + caption("LB_DevSer"));
        CLI_Out(QStringLiteral("VER=") + caption("LB_DevVer"));
        CLI_Out(QStringLiteral("PRD=") + caption("LB_DevPrd"));
        CLI_Out(QStringLiteral("HRS=") + caption("LB_DevHrs"));
        CLI_Out(QStringLiteral("TYPE=") + caption("LB_DevType"));
        CLI_Out(QStringLiteral("BUILD=") + v.prop(QStringLiteral("LB_DevVer"), TViewProp::Hint).toString());
    } else if (linkWatch.cur == 1) {
        CLI_Err(QStringLiteral("identify: the device on %1 gave no usable identity").arg(serGetCurrentDevice()));
    } else {
        CLI_Err(QStringLiteral("identify: no device found"));
    }
    CLILINK_End(QStringLiteral("identify"));
    return ok ? 0 : 1;
}
