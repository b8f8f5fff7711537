// qrsflash update: the firmware update of the update button, without a window. The firmware log
// goes to standard output, the progress bar to the terminal.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/supervision.h"
#include "upicLib/pic.h"
#include "utLib/env.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("update"),
    QStringLiteral("[--file PATH] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Programs the built-in firmware image (or the firmware file given) into the device:"),
     QStringLiteral("LIVE through the running firmware's flash service, else through the in-circuit programmer.")},
    {{QStringLiteral("--file"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("a firmware file (QRS480V_FIRMWARE_G*.txt, Intel HEX)")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to look for the device first (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 after a successful update, 1 when it failed, 2 for bad arguments.")}};

} // namespace

QRS_CLI_COMMAND(cmdUpdate, "update", "update the device firmware")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const QString file = a.value(QStringLiteral("--file"));

    ENV_Probe();
    TScopedConsoleView console;
    FW_Initialize();
    // A file goes through the same import as a dropped one, so only a firmware image is taken.
    if (!file.isEmpty() && (!FW_ImportFile(file, false) || FW_Current().fileName != file)) {
        CLI_Err(QStringLiteral("update: \"%1\" is not a firmware image").arg(file));
        return 2;
    }
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return 1;
    picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);

    CLILINK_StartSupervision(a.link);
    // A device whose firmware does not answer (blank, or a broken update) is still updated:
    // through the in-circuit programmer. Only a link is needed.
    CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000));
    if (linkWatch.cur != 1)
        return link.fail(QStringLiteral("no device found"));
    return link.finish(UPD_Run());
}
