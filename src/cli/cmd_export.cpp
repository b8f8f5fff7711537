// qrsflash export: the Dataset menu's export without a window. The report lines go to standard
// output, then the path of the file written.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/dataset/dataset.h"
#include "myProg/device/link.h"
#include "myProg/shell/supervision.h"
#include "utLib/env.h"

#include <QFileInfo>

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash export [--protect] [--output PATH] [--device NAME] [--simulate[=FILE]] [--timeout MS]"));
    CLI_Out(QStringLiteral("Writes every parameter of the device (system, calibration, sensor curve and setup data)"));
    CLI_Out(QStringLiteral("into a dataset file, by default a new QRS480V_PRM_*.txt in the \"Dataset\" folder."));
    CLI_Out(QStringLiteral("  --protect         write the protected form (checksum, cipher, Base64)"));
    CLI_Out(QStringLiteral("  --output PATH     write this file instead (an existing file is never replaced)"));
    for (const QString& l : CLILINK_OptionsHelp())
        CLI_Out(l);
    CLI_Out(QStringLiteral("  --timeout MS      how long to look for the device first (default 3000)"));
    CLI_Out(QStringLiteral("Exit status 0 after a complete export, 1 when it failed, 2 for bad arguments."));
}

} // namespace

QRS_CLI_COMMAND(cmdExport, "export", "export the device's parameters into a dataset file")
{
    TCLI_LINK_ARGS opts;
    QStringList rest;
    TDATASET_OPT sel = DS_AllSections();
    QString output;
    qint64 timeoutMs = 3000;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("export")))
        return 2;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a == QLatin1String("--protect")) {
            sel.protect = 1;
        } else if (a.startsWith(QLatin1String("--output="))) {
            output = a.mid(9);
        } else if (a == QLatin1String("--output") && i + 1 < rest.size()) {
            output = rest[++i];
        } else if (a == QLatin1String("--timeout") && i + 1 < rest.size()) {
            bool ok = false;
            timeoutMs = rest[++i].toLongLong(&ok);
            if (!ok || timeoutMs <= 0) {
                CLI_Err(QStringLiteral("export: --timeout needs a positive number of milliseconds"));
                return 2;
            }
        } else {
            CLI_Err(QStringLiteral("export: unknown argument \"%1\"").arg(a));
            usage();
            return 2;
        }
    }
    if (!output.isEmpty()) {
        output = QFileInfo(output).absoluteFilePath();
        if (QFileInfo::exists(output)) {
            CLI_Err(QStringLiteral("export: \"%1\" exists; a dataset file is never replaced").arg(output));
            return 2;
        }
    }

    ENV_Probe();
    TScopedConsoleView console;
    if (!CLILINK_Begin(opts, QStringLiteral("export")))
        return 1;
    LINK_ResetState();
    linkState.lastDevice = opts.device;
    SUP_Initialize();
    SUP_SetTimer(0, true);
    SUP_RunFor(timeoutMs, [] { return devWatch.cur == 1; });
    SUP_SetTimer(0, false);
    if (devWatch.cur != 1) {
        CLI_Err(QStringLiteral("export: no device answering"));
        CLILINK_End(QStringLiteral("export"));
        return 1;
    }
    const bool ok = DS_Export(sel, output);
    if (ok)
        CLI_Out(dsState.lastFile);
    const bool saved = CLILINK_End(QStringLiteral("export"));
    return ok && saved ? 0 : 1;
}
