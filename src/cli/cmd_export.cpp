// qrsflash export: the Dataset menu's export without a window. The report lines go to standard
// output, then the path of the file written.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/dataset/dataset.h"
#include "utLib/env.h"

#include <QFileInfo>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("export"),
    QStringLiteral("[--protect] [--output PATH] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Writes every parameter of the device (system, calibration, sensor curve and setup data)"),
     QStringLiteral("into a dataset file, by default a new QRS480V_PRM_*.txt in the \"Dataset\" folder.")},
    {{QStringLiteral("--protect"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("write the protected form (checksum, cipher, Base64)")},
     {QStringLiteral("--output"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("write this file instead (an existing file is never replaced)")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to look for the device first (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 after a complete export, 1 when it failed, 2 for bad arguments.")}};

} // namespace

QRS_CLI_COMMAND(cmdExport, "export", "export the device's parameters into a dataset file")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    TDATASET_OPT sel = DS_AllSections();
    if (a.has(QStringLiteral("--protect")))
        sel.protect = 1;
    QString output = a.value(QStringLiteral("--output"));
    if (!output.isEmpty()) {
        output = QFileInfo(output).absoluteFilePath();
        if (QFileInfo::exists(output)) {
            CLI_Err(QStringLiteral("export: \"%1\" exists; a dataset file is never replaced").arg(output));
            return 2;
        }
    }

    ENV_Probe();
    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.beginSupervision())
        return 1;
    if (!CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000)))
        return link.fail(QStringLiteral("no device answering"));
    const bool ok = DS_Export(sel, output);
    if (ok)
        CLI_Out(dsState.lastFile);
    return link.finish(ok);
}
