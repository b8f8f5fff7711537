// qrsflash identify: connect as the supervision does, read the identity and print the side
// panel's values.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/shell/supervision.h"
#include "usLib/serobj.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("identify"),
    QStringLiteral("[--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Reads the device identity and prints PRJ, OPT, PCB, SER, VER, PRD, HRS, TYPE and BUILD,"),
     QStringLiteral("one per line as NAME=<value>.")},
    {{QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("give up after this long without a usable identity (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 when a device answered with a usable identity, 1 otherwise.")}};

} // namespace

QRS_CLI_COMMAND(cmdIdentify, "identify", "read and print the device identity")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;

    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.beginSupervision())
        return 1;
    if (!CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000))) {
        return link.fail(linkWatch.cur == 1
                             ? QStringLiteral("the device on %1 gave no usable identity").arg(serGetCurrentDevice())
                             : QStringLiteral("no device found"));
    }
    const TRecordingView& v = console.view;
    auto out = [](const char* name, const QString& value) {
        CLI_Out(QLatin1String(name) + QStringLiteral("=<") + value + QLatin1Char('>'));
    };
    auto caption = [&v](const char* c) { return v.prop(QLatin1String(c), TViewProp::Caption).toString(); };
    out("PRJ", caption("LB_DevPrj"));
    out("OPT", caption("LB_DevOpt"));
    out("PCB", caption("LB_DevPcb"));
    out("SER", caption("LB_DevSer"));
    out("VER", caption("LB_DevVer"));
    out("PRD", caption("LB_DevPrd"));
    out("HRS", caption("LB_DevHrs"));
    out("TYPE", caption("LB_DevType"));
    out("BUILD", v.prop(QStringLiteral("LB_DevVer"), TViewProp::Hint).toString());
    // A simulator state that cannot be written back fails the run, as in every command.
    return link.finish(true);
}
