// qrsflash identify: connect as the supervision does, read the identity and print the side
// panel's values.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "cli/climulti.h"
#include "cli/clireport.h"
#include "cli/consoleview.h"
#include "myProg/device/supervision.h"

namespace {

// Waits for the supervision to identify a device, then prints the values it left in a recorded
// view as NAME=value data. No call returns the identity: the supervision writes it into the labels
// of the view, and the command reads the captions back afterwards. The view is therefore set up
// before the link and the supervision start. With --all, this path is left early and the
// multi-device run takes over.
const TCLI_SYNTAX syntax{
    QStringLiteral("identify"),
    QStringLiteral("[--all] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Reads the device identity and prints PRJ, OPT, PCB, SER, VER, PRD, HRS, TYPE, BUILD and BRIDGE,"),
     QStringLiteral("one per line as NAME=<value>.")},
    {{QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("give up after this long without a usable identity (default 3000)")},
     {QStringLiteral("--all"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("identify every provisioned bridge at once (one process each) and print a summary")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 when a device answered with a usable identity, 3 when none was found,"),
     QStringLiteral("4 when it gave no usable identity (what each candidate did is on standard error).")}};

} // namespace

QRS_CLI_COMMAND(cmdIdentify, "identify", "read and print the device identity")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    if (a.has(QStringLiteral("--all")))
        return CLIMULTI_Run(syntax.command, args, a.link);

    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.beginSupervision())
        return CLI_FailStatus();
    if (!CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000)))
        return CLIDIAG_NoDevice(link);
    const TRecordingView& v = console.view;
    auto caption = [&v](const char* c) { return v.prop(QLatin1String(c), TViewProp::Caption).toString(); };
    CLI_Data(QStringLiteral("identity"), {
        {QStringLiteral("PRJ"), caption("LB_DevPrj")},
        {QStringLiteral("OPT"), caption("LB_DevOpt")},
        {QStringLiteral("PCB"), caption("LB_DevPcb")},
        {QStringLiteral("SER"), caption("LB_DevSer")},
        {QStringLiteral("VER"), caption("LB_DevVer")},
        {QStringLiteral("PRD"), caption("LB_DevPrd")},
        {QStringLiteral("HRS"), caption("LB_DevHrs")},
        {QStringLiteral("TYPE"), caption("LB_DevType")},
        {QStringLiteral("BUILD"), v.prop(QStringLiteral("LB_DevVer"), TViewProp::Hint).toString()},
        {QStringLiteral("BRIDGE"), caption("LB_Device")},
    });
    // A simulator state that cannot be written back fails the run, as in every command.
    return link.finish(true);
}
