// qrsflash sim: creates or changes the state file of a simulated device and prints its settings.
#include "cli/clicommand.h"
#include "sim/simstate.h"

#include <QFileInfo>

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash sim STATEFILE [key=value ...]"));
    CLI_Out(QStringLiteral("Creates the state file of a simulated QRS-480V with defaults when it is missing, applies"));
    CLI_Out(QStringLiteral("the settings given and prints every setting. Other commands use it with --simulate=STATEFILE,"));
    CLI_Out(QStringLiteral("the window program with VARNOLUXE_SIMULATOR=STATEFILE (\"1\": defaults, nothing kept)."));
    CLI_Out(QString());
    CLI_Out(QStringLiteral("Settings (default in brackets):"));
    for (const TSimKey& k : SIM_Keys())
        CLI_Out(QStringLiteral("  %1 [%2]\n      %3").arg(k.name, k.defaultValue, k.help));
}

} // namespace

QRS_CLI_COMMAND(cmdSim, "sim", "create or change a simulated device's state file and print its settings")
{
    SIM_RegisterAllKeys();
    if (args.isEmpty() || args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        usage();
        return args.isEmpty() ? 2 : 0;
    }
    const QString path = args.first();
    if (path.startsWith(QLatin1String("--")) || path.contains(QLatin1Char('='))) {
        CLI_Err(QStringLiteral("sim: the first argument is the state file, got \"%1\"").arg(path));
        return 2;
    }
    TSimState state;
    QString error;
    if (!state.load(path, &error)) {
        CLI_Err(QStringLiteral("sim: %1").arg(error));
        return 1;
    }
    const bool created = !QFileInfo::exists(path);
    // Every assignment is checked before anything is written, so a typing error changes nothing.
    for (const QString& a : args.mid(1)) {
        if (!state.apply(a, &error)) {
            CLI_Err(QStringLiteral("sim: %1").arg(error));
            return 2;
        }
    }
    if (!state.save(path, &error)) {
        CLI_Err(QStringLiteral("sim: %1").arg(error));
        return 1;
    }
    if (created)
        CLI_Out(QStringLiteral("# created %1").arg(path));
    for (const QString& line : state.describe())
        CLI_Out(line);
    return 0;
}
