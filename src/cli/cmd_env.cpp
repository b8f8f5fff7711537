// qrsflash env: the start-up probe, and the header lines it writes into the protocol log.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "myProg/device/link.h"

#include "usLib/D2XXUnit/backends.h"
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
    // The CRs between adapter addresses: continuation lines on a terminal, "\x0D" (as every
    // control character of an output line) elsewhere.
    const bool terminal = OSC_IsTerminal(stdout);
    for (const QString& line : written) {
        const QStringList parts = terminal ? line.split(u'\r') : QStringList{line};
        for (qsizetype k = 0; k < parts.size(); ++k)
            CLI_Out(k == 0 ? parts[k] : QStringLiteral("     ") + parts[k]);
    }
    CLI_Err(QStringLiteral("Log file: ") + ENV_LogFile());
    LINK_ChooseDriver();
    CLI_Err(QStringLiteral("bridge driver: ") + FTDI_DriverSummary());
    return 0;
}
