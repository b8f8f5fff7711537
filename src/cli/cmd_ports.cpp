// qrsflash ports: the port list the connection search sees, then the platform's serial ports.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/serobj.h"

#include <algorithm>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("ports"),
    QStringLiteral("[--simulate[=FILE]] [--driver NAME]"),
    {QStringLiteral("Prints the port list as the connection search builds it (\"NONE\", then every"),
     QStringLiteral("USB bridge as USB:[serial] description {serial port}), then the serial ports;"),
     QStringLiteral("on standard error each bridge left out and why (held, no permission), and the bridge"),
     QStringLiteral("driver in use, or why it is missing.")},
    {},
    true, 0, 0,
    {}};

} // namespace

QRS_CLI_COMMAND(cmdPorts, "ports", "list the bridges the connection search accepts and the serial ports")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    if (!a.link.device.isEmpty())
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--device has no meaning here"));
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_FailStatus();
    QStringList ports;
    serQueryPorts(ports, QString(), SER_FilterSystem, QString());
    // The serial ports a bridge entry already names are not listed twice.
    const QStringList all = [&] {
        QStringList l;
        serQueryPorts(l, QString(), SER_FilterSystem | 0x001, QString());
        return l;
    }();
    for (const QString& p : all) {
        if (!ports.contains(p))
            ports << p;
    }
    for (const QString& p : std::as_const(ports))
        CLI_Out(p);
    // A bridge on the bus that the list leaves out, with the reason and what to do.
    for (const TCLI_CANDIDATE& c : CLIDIAG_Candidates(a.link)) {
        const QString bridge = c.name.startsWith(QLatin1String("USB:[")) ? c.name.section(u' ', 0, 0) : c.name;
        if (!std::any_of(ports.cbegin(), ports.cend(), [&](const QString& p) { return p.startsWith(bridge); }))
            CLI_Err(QStringLiteral("left out %1: %2").arg(c.name, c.verdict));
    }
    CLI_Err(QStringLiteral("bridge driver: ") + FTDI_DriverSummary());
    return link.finish(true);
}
