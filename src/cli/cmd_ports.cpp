// qrsflash ports: the port list the connection search sees, then the platform's serial ports.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "usLib/serobj.h"

QRS_CLI_COMMAND(cmdPorts, "ports", "list the bridges the connection search accepts and the serial ports")
{
    TCLI_LINK_ARGS opts;
    QStringList rest;
    if (!CLILINK_ParseArgs(args, opts, rest, QStringLiteral("ports")))
        return 2;
    for (const QString& a : rest) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            CLI_Out(QStringLiteral("Usage: qrsflash ports [--simulate[=FILE]]"));
            CLI_Out(QStringLiteral("Prints the port list as the connection search builds it (\"NONE\", then every"));
            CLI_Out(QStringLiteral("USB bridge as USB:[serial] description {serial port}), then the serial ports."));
            CLI_Out(CLILINK_OptionsHelp().last());
            return 0;
        }
        CLI_Err(QStringLiteral("ports: unknown argument \"%1\"").arg(a));
        return 2;
    }
    if (!opts.device.isEmpty()) {
        CLI_Err(QStringLiteral("ports: --device has no meaning here"));
        return 2;
    }
    if (!CLILINK_Begin(opts, QStringLiteral("ports")))
        return 1;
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
    return CLILINK_End(QStringLiteral("ports")) ? 0 : 1;
}
