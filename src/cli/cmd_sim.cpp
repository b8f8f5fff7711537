// qrsflash sim: creates or changes the state file of a simulated device and prints its settings.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "sim/simbackend.h"
#include "sim/simstate.h"
#include "utLib/osfile.h"

#include <QFileInfo>

namespace {

// Loads a simulator state file, applies the key=value arguments, saves it and prints every
// setting. The help text is built on each call, because its notes list the keys held by
// SIM_Keys(); the keys must therefore be registered before the arguments are parsed. Changes are
// made to the state in memory and reach the file only in the single save after all of them were
// accepted.
TCLI_SYNTAX syntax()
{
    TCLI_SYNTAX s{
        QStringLiteral("sim"),
        QStringLiteral("STATEFILE [key=value ...]"),
        {QStringLiteral("Creates the state file of a simulated QRS-480V with defaults when it is missing, applies"),
         QStringLiteral("the settings given and prints every setting. Other commands use it with --simulate=STATEFILE,"),
         QStringLiteral("the window program with VARNOLUXE_SIMULATOR=STATEFILE (\"1\": defaults, nothing kept).")},
        {},
        false, 1, -1,
        {QString(), QStringLiteral("Settings (default in brackets):")}};
    for (const TSimKey& k : SIM_Keys())
        s.notes << QStringLiteral("  %1 [%2]\n      %3").arg(k.name, k.defaultValue, k.help);
    return s;
}

} // namespace

QRS_CLI_COMMAND(cmdSim, "sim", "create or change a simulated device's state file and print its settings")
{
    SIM_RegisterAllKeys();
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax(), args, a, rc))
        return rc;
    const QString path = a.positional.first();
    if (path.contains(QLatin1Char('=')))
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("the first argument is the state file, got \"%1\"").arg(path));
    TSimState state;
    QString error;
    if (!state.load(path, &error))
        return CLI_Fail(CLI_EXIT_FILE, error);
    for (const QString& line : state.refused())
        CLI_Err(QStringLiteral("sim: ") + line);
    const bool created = !QFileInfo::exists(path);
    // A program that has the device writes the file as the device changes: a change made beside
    // it would be lost, so it is refused; looking is allowed.
    TFileLock hold;
    const bool held = !hold.take(SIM_LockFile(path));
    if (held && a.positional.size() > 1)
        return CLI_Fail(CLI_EXIT_NODEVICE, QStringLiteral("the simulated device of %1 is held by another program (close it and try again)").arg(path));
    // Every assignment is checked before anything is written, so a typing error changes nothing.
    for (const QString& setting : a.positional.mid(1)) {
        if (!state.apply(setting, &error))
            return CLI_Fail(CLI_EXIT_USAGE, error);
    }
    CLI_Probe();
    if (!held && !state.save(path, &error))
        return CLI_Fail(CLI_EXIT_FILE, error);
    if (created)
        CLI_Out(QStringLiteral("# created %1").arg(path));
    for (const QString& line : state.describe())
        CLI_Out(line);
    return CLI_EXIT_OK;
}
