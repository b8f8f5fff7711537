// qrsflash env: the start-up probe, and the header lines it writes into the protocol log.
#include "cli/clicommand.h"
#include "cli/clilink.h"

#include "utLib/env.h"
#include "utLib/log.h"
#include "utLib/osconsole.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("env"),
    QString(),
    {QStringLiteral("Runs the start-up probe (folders, temporary folder cleaning, log start) and"),
     QStringLiteral("prints the header lines exactly as they were written into the protocol log.")},
    {},
    false, 0, 0,
    {}};

} // namespace

QRS_CLI_COMMAND(cmdEnv, "env", "run the start-up probe and print the log header")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    QStringList written;
    LOG_SetTap([&](const QString& line) { written << line; });
    const bool ran = ENV_Probe();
    LOG_SetTap(nullptr);
    if (!ran)
        written = LOG_HeaderLines();
    // On a terminal a bare CR (between adapter addresses) would overwrite the line it ends.
    const bool terminal = OSC_IsTerminal(stdout);
    for (const QString& line : written)
        CLI_Out(terminal ? QString(line).replace(u'\r', QStringLiteral("\n     ")) : line);
    CLI_Err(QStringLiteral("Log file: ") + ENV_LogFile());
    return 0;
}
