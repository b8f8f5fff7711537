// qrsflash import: the Dataset menu's imports without a window. Each file goes through the
// general file import, as a chosen or dropped file does; the report lines go to standard output.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/dataset/dataset.h"
#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/supervision.h"
#include "utLib/env.h"

#include <QFileInfo>

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash import (--sensor | --setup | --sections LIST) [--device NAME] [--simulate[=FILE]] PATH..."));
    CLI_Out(QStringLiteral("Writes the values of dataset files (plain or protected) into the device; only stored"));
    CLI_Out(QStringLiteral("parameters of the selected sections are written, every other line is reported."));
    CLI_Out(QStringLiteral("  --sensor          the sensor curve (as \"Import sensor curve\")"));
    CLI_Out(QStringLiteral("  --setup           the settings (as \"Import settings\")"));
    CLI_Out(QStringLiteral("  --sections LIST   comma list of: system, calibration, curve, setup"));
    for (const QString& l : CLILINK_OptionsHelp())
        CLI_Out(l);
    CLI_Out(QStringLiteral("  --timeout MS      how long to wait for the device before each file (default 3000)"));
    CLI_Out(QStringLiteral("Exit status 0 when every import's result is OK, 1 otherwise, 2 for bad arguments."));
}

bool addSections(const QString& list, TDATASET_OPT& sel)
{
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString s = raw.trimmed().toLower();
        if (s == QLatin1String("system") || s == QLatin1String("sys"))
            sel.sysData = 1;
        else if (s == QLatin1String("calibration") || s == QLatin1String("cal"))
            sel.calData = 1;
        else if (s == QLatin1String("curve") || s == QLatin1String("sensor"))
            sel.curveData = 1;
        else if (s == QLatin1String("setup"))
            sel.setupData = 1;
        else
            return false;
    }
    return true;
}

bool waitForDevice(qint64 timeoutMs)
{
    SUP_SetTimer(0, true);
    SUP_RunFor(timeoutMs, [] { return devWatch.cur == 1; });
    SUP_SetTimer(0, false);
    return devWatch.cur == 1;
}

} // namespace

QRS_CLI_COMMAND(cmdImport, "import", "import settings or a sensor curve from dataset files")
{
    TCLI_LINK_ARGS opts;
    QStringList rest, files;
    TDATASET_OPT sel;
    sel.protect = 1;   // as the menu entries; the import itself does not use it
    bool chosen = false;
    qint64 timeoutMs = 3000;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("import")))
        return 2;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a == QLatin1String("--sensor")) {
            sel.curveData = 1;
            chosen = true;
        } else if (a == QLatin1String("--setup")) {
            sel.setupData = 1;
            chosen = true;
        } else if (a == QLatin1String("--sections") || a.startsWith(QLatin1String("--sections="))) {
            const QString list = a.contains(u'=') ? a.section(u'=', 1) : (i + 1 < rest.size() ? rest[++i] : QString());
            if (list.isEmpty() || !addSections(list, sel)) {
                CLI_Err(QStringLiteral("import: --sections takes a comma list of system, calibration, curve, setup"));
                return 2;
            }
            chosen = true;
        } else if (a == QLatin1String("--timeout") && i + 1 < rest.size()) {
            bool ok = false;
            timeoutMs = rest[++i].toLongLong(&ok);
            if (!ok || timeoutMs <= 0) {
                CLI_Err(QStringLiteral("import: --timeout needs a positive number of milliseconds"));
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            CLI_Err(QStringLiteral("import: unknown argument \"%1\"").arg(a));
            usage();
            return 2;
        } else {
            files << QFileInfo(a).absoluteFilePath();
        }
    }
    if (!chosen || files.isEmpty()) {
        CLI_Err(QStringLiteral("import: choose the sections (--sensor, --setup or --sections) and give a file"));
        usage();
        return 2;
    }
    for (const QString& f : std::as_const(files)) {
        if (!QFileInfo(f).isFile()) {
            CLI_Err(QStringLiteral("import: \"%1\" not found").arg(f));
            return 2;
        }
    }

    ENV_Probe();
    TScopedConsoleView console;
    if (!CLILINK_Begin(opts, QStringLiteral("import")))
        return 1;
    LINK_ResetState();
    linkState.lastDevice = opts.device;
    SUP_Initialize();

    bool allOk = true;
    for (const QString& f : std::as_const(files)) {
        // Each run's busy view sends the device state back to "not identified"; the supervision
        // identifies it again before the next file, as it would between two menu commands.
        if (!waitForDevice(timeoutMs)) {
            CLI_Err(QStringLiteral("import: no device answering"));
            allOk = false;
            break;
        }
        dsState.importRan = false;
        const bool accepted = FW_ImportFile(f, false, &sel);
        if (!dsState.importRan) {
            CLI_Err(accepted ? QStringLiteral("import: \"%1\" is not a dataset file").arg(f)
                             : QStringLiteral("import: \"%1\" cannot be read as a dataset file (damaged or foreign)").arg(f));
            allOk = false;
            continue;
        }
        if (!dsState.importResult && !console.view.memo(QStringLiteral("MMO_FirmLog")).contains(QStringLiteral("...DATASET IMPORT FINISHED")))
            CLI_Err(QStringLiteral("import: \"%1\" has no file version %2 or later; nothing was written").arg(f, QLatin1String(DS_FileVersion)));
        allOk = allOk && dsState.importResult;
    }
    const bool saved = CLILINK_End(QStringLiteral("import"));
    return allOk && saved ? 0 : 1;
}
