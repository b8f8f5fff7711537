// qrsflash update: the firmware update of the update button, without a window. The firmware log
// goes to standard output, the progress bar to the terminal.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/device/link.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/supervision.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/env.h"

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash update [--file PATH] [--device NAME] [--simulate[=FILE]] [--timeout MS]"));
    CLI_Out(QStringLiteral("Programs the built-in firmware image (or the firmware file given) into the device:"));
    CLI_Out(QStringLiteral("LIVE through the running firmware's flash service, else through the in-circuit programmer."));
    CLI_Out(QStringLiteral("  --file PATH       a firmware file (QRS480V_FIRMWARE_G*.txt, Intel HEX)"));
    CLI_Out(QStringLiteral("  --device NAME     open this port (a USB:[serial] name, a serial number, COMn or a path)"));
    CLI_Out(QStringLiteral("  --simulate[=FILE] use the simulated device (state file optional)"));
    CLI_Out(QStringLiteral("  --timeout MS      how long to look for the device first (default 3000)"));
    CLI_Out(QStringLiteral("Exit status 0 after a successful update, 1 when it failed, 2 for bad arguments."));
}

} // namespace

QRS_CLI_COMMAND(cmdUpdate, "update", "update the device firmware")
{
    TCLI_LINK_ARGS opts;
    QStringList rest;
    QString file;
    qint64 timeoutMs = 3000;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("update")))
        return 2;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a.startsWith(QLatin1String("--file="))) {
            file = a.mid(7);
            continue;
        }
        if (a == QLatin1String("--file") && i + 1 < rest.size()) {
            file = rest[++i];
            continue;
        }
        if (a == QLatin1String("--timeout") && i + 1 < rest.size()) {
            bool ok = false;
            timeoutMs = rest[++i].toLongLong(&ok);
            if (!ok || timeoutMs <= 0) {
                CLI_Err(QStringLiteral("update: --timeout needs a positive number of milliseconds"));
                return 2;
            }
            continue;
        }
        CLI_Err(QStringLiteral("update: unknown argument \"%1\"").arg(a));
        usage();
        return 2;
    }

    ENV_Probe();
    TScopedConsoleView console;
    FW_Initialize();
    // A file goes through the same import as a dropped one, so only a firmware image is taken.
    if (!file.isEmpty() && (!FW_ImportFile(file, false) || FW_Current().fileName != file)) {
        CLI_Err(QStringLiteral("update: \"%1\" is not a firmware image").arg(file));
        return 2;
    }
    if (!CLILINK_Begin(opts, QStringLiteral("update")))
        return 1;
    picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);

    LINK_ResetState();
    linkState.lastDevice = opts.device;
    SUP_Initialize();
    SUP_SetTimer(0, true);
    SUP_RunFor(timeoutMs, [] { return devWatch.cur == 1; });
    SUP_SetTimer(0, false);
    if (linkWatch.cur != 1) {
        CLI_Err(QStringLiteral("update: no device found"));
        CLILINK_End(QStringLiteral("update"));
        return 1;
    }
    // A device whose firmware does not answer (blank, or a broken update) is still updated:
    // through the in-circuit programmer.
    const bool ok = UPD_Run();
    const bool saved = CLILINK_End(QStringLiteral("update"));
    return ok && saved ? 0 : 1;
}
