#include "cli/clilink.h"
#include "cli/clicommand.h"
#include "sim/simbackend.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"

bool CLILINK_ParseArgs(const QStringList& args, TCLI_LINK_ARGS& opts, QStringList& rest, const QString& command)
{
    rest.clear();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--simulate")) {
            opts.simulate = true;
        } else if (a.startsWith(QLatin1String("--simulate="))) {
            opts.simulate = true;
            opts.stateFile = a.mid(int(qstrlen("--simulate=")));
            if (opts.stateFile.isEmpty()) {
                CLI_Err(QStringLiteral("%1: --simulate= needs a state file name").arg(command));
                return false;
            }
        } else if (a == QLatin1String("--device")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                CLI_Err(QStringLiteral("%1: --device needs a port name").arg(command));
                return false;
            }
            opts.device = args[++i];
        } else if (a.startsWith(QLatin1String("--device="))) {
            opts.device = a.mid(int(qstrlen("--device=")));
            if (opts.device.isEmpty()) {
                CLI_Err(QStringLiteral("%1: --device= needs a port name").arg(command));
                return false;
            }
        } else {
            rest << a;
        }
    }
    return true;
}

QStringList CLILINK_OptionsHelp()
{
    return {
        QStringLiteral("  --device NAME     port to use: USB:[serial] ..., a bridge serial number, COMn or a device path"),
        QStringLiteral("  --simulate[=FILE] use the simulated QRS-480V (FILE keeps its state; created when missing)"),
    };
}

bool CLILINK_Begin(const TCLI_LINK_ARGS& opts, const QString& command)
{
    if (opts.simulate) {
        QString error;
        if (!SIM_Install(opts.stateFile, &error)) {
            CLI_Err(QStringLiteral("%1: %2").arg(command, error));
            return false;
        }
    } else if (!SIM_InstallFromEnvironment()) {
        FTDI_Initialize();
    }
    return true;
}

QString CLILINK_ChooseDevice(const TCLI_LINK_ARGS& opts)
{
    if (!opts.device.isEmpty())
        return opts.device;
    QStringList ports;
    serQueryPorts(ports, QString(), SER_FilterSystem, QString());
    for (const QString& p : std::as_const(ports)) {
        if (p.startsWith(QLatin1String("USB:"), Qt::CaseInsensitive))
            return p;
    }
    return {};
}

bool CLILINK_End(const QString& command)
{
    serClose();
    if (!SIM_Installed())
        return true;
    QString error;
    const bool ok = SIM_Save(&error);
    if (!ok)
        CLI_Err(QStringLiteral("%1: %2").arg(command, error));
    SIM_Uninstall();
    return ok;
}
