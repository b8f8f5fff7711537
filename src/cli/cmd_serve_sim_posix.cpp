// qrsflash serve-sim: the simulated device on a pseudo-terminal until stopped.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "sim/simapp_pty.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "utLib/clock.h"

#include <QFileInfo>
#include <QFile>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("serve-sim"),
    QStringLiteral("[--state FILE] [--link PATH]"),
    {QStringLiteral("Serves the simulated QRS-480V on a pseudo-terminal until Ctrl-C; its path is printed.")},
    {{QStringLiteral("--state"), TCLI_OPTION::Text, QStringLiteral("FILE"),
      QStringLiteral("state file of the simulated device (created with defaults when missing)")},
     {QStringLiteral("--link"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("also make PATH a symbolic link to the terminal (an existing link is replaced)")}},
    false, 0, 0,
    {QStringLiteral("The CBUS pins do not exist on this path: in-circuit programming needs --simulate.")}};

} // namespace

QRS_CLI_COMMAND(cmdServeSim, "serve-sim", "serve the simulated device on a pseudo-terminal")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const QString stateFile = a.value(QStringLiteral("--state")), linkPath = a.value(QStringLiteral("--link"));

    QString error;
    if (!SIM_Install(stateFile, &error))
        return CLI_Fail(CLI_EXIT_FILE, error);
    if (SIM_HeldElsewhere()) {
        SIM_Uninstall();
        return CLI_Fail(CLI_EXIT_NODEVICE, QStringLiteral("the simulated device of %1 is held by another program (close it and try again)").arg(stateFile));
    }
    TSimDevice* dev = SIM_Device();
    TSimPtyServer server(*dev);
    if (!dev || !server.open(&error)) {
        SIM_Uninstall();
        return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("cannot create a pseudo-terminal: %1").arg(error));
    }
    dev->reset(TIM_Clock().nowNs());   // power-up
    if (dev->run() == TSimDevice::Run::Off)
        CLI_Err(QStringLiteral("serve-sim: warning: the simulated flash holds no firmware that starts"));

    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        // Only a symbolic link is replaced; a real file at that path is never removed.
        if (existing.isSymLink()) {
            QFile::remove(linkPath);
        } else if (existing.exists()) {
            SIM_Uninstall();
            return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath));
        }
        if (!QFile::link(server.path(), linkPath)) {
            SIM_Uninstall();
            return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("cannot create the link %1").arg(linkPath));
        }
    }
    CLI_Out(server.path());

    {
        TCliStopOnSignal stop;
        server.run(stop.requested());
    }

    if (!linkPath.isEmpty() && QFileInfo(linkPath).isSymLink())
        QFile::remove(linkPath);
    int rc = 0;
    if (!SIM_Save(&error)) {
        rc = CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("state not saved: %1").arg(error));
    }
    SIM_Uninstall();
    return rc;
}
