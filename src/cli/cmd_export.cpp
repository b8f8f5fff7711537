// qrsflash export: the Dataset menu's export without a window. The report lines go to standard
// output, then the path of the file written.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "cli/climulti.h"
#include "cli/clireport.h"
#include "cli/consoleview.h"
#include "myProg/dataset/dataset.h"

#include <QFile>
#include <QFileInfo>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("export"),
    QStringLiteral("[--protect] [--output PATH] [--all] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Writes every parameter of the device (system, calibration, sensor curve and setup data)"),
     QStringLiteral("into a dataset file, by default a new QRS480V_PRM_*.txt in the \"Dataset\" folder.")},
    {{QStringLiteral("--protect"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("write the protected form (checksum, cipher, Base64)")},
     {QStringLiteral("--output"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("write this file instead (an existing file is never replaced)")},
     {QStringLiteral("--all"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("export from every provisioned bridge at once (one process each) and print a summary")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to look for the device first (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 after a complete export, 1 when it failed (an incomplete file is renamed"),
     QStringLiteral("to end in .incomplete), 2 for bad arguments, 3 or 4 without a device, 5 when the file"),
     QStringLiteral("cannot be written.")}};

} // namespace

QRS_CLI_COMMAND(cmdExport, "export", "export the device's parameters into a dataset file")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    if (a.has(QStringLiteral("--all"))) {
        if (a.has(QStringLiteral("--output")))
            return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--all writes one file per device; --output names only one"));
        return CLIMULTI_Run(syntax.command, args, a.link);
    }
    TDATASET_OPT sel = DS_AllSections();
    if (a.has(QStringLiteral("--protect")))
        sel.protect = 1;
    QString output = a.value(QStringLiteral("--output"));
    if (!output.isEmpty()) {
        output = QFileInfo(output).absoluteFilePath();
        if (QFileInfo::exists(output))
            return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("\"%1\" exists; a dataset file is never replaced").arg(output));
    }

    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.beginSupervision())
        return CLI_FailStatus();
    if (!CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000)))
        return CLIDIAG_NoDevice(link);
    CLILINK_ReportBridge();
    const bool ok = DS_Export(sel, output);
    const QString written = dsState.lastFile;
    if (ok) {
        CLI_Out(written);
        return link.finish(true);
    }
    // A name that could not be taken or a file that could not be written (a folder that takes
    // no file stops the export before anything is read): the file is at fault, not the device.
    if (written.isEmpty() && dsState.fileFailed)
        return link.fail(CLI_EXIT_FILE, QStringLiteral("the dataset file cannot be written"));
    if (written.isEmpty())
        return link.fail(CLI_EXIT_FAIL, QStringLiteral("the device gave no parameters; nothing was written"));
    // What was read is kept, but under a name no import takes for a whole dataset.
    const QString marked = written + QStringLiteral(".incomplete");
    QFile::remove(marked);
    QFile::rename(written, marked);
    CLI_Out(marked);
    return link.fail(CLI_EXIT_FAIL, QStringLiteral("the parameter table is incomplete: %1 objects kept in %2").arg(dsState.exported).arg(marked));
}
