// qrsflash env: the start-up probe, and the header lines it writes into the protocol log.
#include "cli/clicommand.h"

#include "utLib/env.h"
#include "utLib/log.h"

#include <unistd.h>

QRS_CLI_COMMAND(cmdEnv, "env", "run the start-up probe and print the log header")
{
    if (!args.isEmpty()) {
        const bool help = args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h");
        (help ? CLI_Out : CLI_Err)(QStringLiteral("Usage: qrsflash env"));
        if (help) {
            CLI_Out(QStringLiteral("Runs the start-up probe (folders, temporary folder cleaning, log start) and"));
            CLI_Out(QStringLiteral("prints the header lines exactly as they were written into the protocol log."));
        }
        return help ? 0 : 2;
    }
    QStringList written;
    LOG_SetTap([&](const QString& line) { written << line; });
    const bool ran = ENV_Probe();
    LOG_SetTap(nullptr);
    if (!ran)
        written = LOG_HeaderLines();
    // On a terminal a bare CR (between adapter addresses) would overwrite the line it ends.
    const bool terminal = isatty(STDOUT_FILENO);
    for (const QString& line : written)
        CLI_Out(terminal ? QString(line).replace(u'\r', QStringLiteral("\n     ")) : line);
    CLI_Err(QStringLiteral("Log file: ") + ENV_LogFile());
    return 0;
}
