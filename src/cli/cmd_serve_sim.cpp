// qrsflash serve-sim: the simulated device on a pseudo-terminal until stopped.
#include "cli/clicommand.h"
#include "sim/simapp_pty.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "utLib/clock.h"

#include <QFileInfo>
#include <QFile>
#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> stopServing{false};

void onSignal(int) { stopServing = true; }

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash serve-sim [--state FILE] [--link PATH]"));
    CLI_Out(QStringLiteral("Serves the simulated QRS-480V on a pseudo-terminal until Ctrl-C; its path is printed."));
    CLI_Out(QStringLiteral("  --state FILE  state file of the simulated device (created with defaults when missing)"));
    CLI_Out(QStringLiteral("  --link PATH   also make PATH a symbolic link to the terminal (an existing link is replaced)"));
    CLI_Out(QStringLiteral("The CBUS pins do not exist on this path: in-circuit programming needs --simulate."));
}

} // namespace

QRS_CLI_COMMAND(cmdServeSim, "serve-sim", "serve the simulated device on a pseudo-terminal")
{
    QString stateFile, linkPath;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if ((a == QLatin1String("--state") || a == QLatin1String("--link")) && i + 1 < args.size()) {
            (a == QLatin1String("--state") ? stateFile : linkPath) = args[++i];
        } else if (a.startsWith(QLatin1String("--state="))) {
            stateFile = a.mid(8);
        } else if (a.startsWith(QLatin1String("--link="))) {
            linkPath = a.mid(7);
        } else {
            CLI_Err(QStringLiteral("serve-sim: unknown argument \"%1\"").arg(a));
            usage();
            return 2;
        }
    }

    QString error;
    if (!SIM_Install(stateFile, &error)) {
        CLI_Err(QStringLiteral("serve-sim: %1").arg(error));
        return 1;
    }
    TSimDevice* dev = SIM_Device();
    TSimPtyServer server(*dev);
    if (!dev || !server.open(&error)) {
        CLI_Err(QStringLiteral("serve-sim: cannot create a pseudo-terminal: %1").arg(error));
        SIM_Uninstall();
        return 1;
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
            CLI_Err(QStringLiteral("serve-sim: %1 exists and is not a symbolic link").arg(linkPath));
            SIM_Uninstall();
            return 1;
        }
        if (!QFile::link(server.path(), linkPath)) {
            CLI_Err(QStringLiteral("serve-sim: cannot create the link %1").arg(linkPath));
            SIM_Uninstall();
            return 1;
        }
    }
    CLI_Out(server.path());

    stopServing = false;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    server.run(stopServing);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (!linkPath.isEmpty() && QFileInfo(linkPath).isSymLink())
        QFile::remove(linkPath);
    int rc = 0;
    if (!SIM_Save(&error)) {
        CLI_Err(QStringLiteral("serve-sim: state not saved: %1").arg(error));
        rc = 1;
    }
    SIM_Uninstall();
    return rc;
}
