// qrsflash: the command-line front end over the same core as the window program.
#include "cli/clicommand.h"
#include "cli/clipicture.h"
#include "cli/clireport.h"
#include "utLib/env.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

namespace {

QList<TCliCommand>& registry()
{
    static QList<TCliCommand> commands;
    return commands;
}

void printHelp()
{
    CLI_Out(QStringLiteral("Usage: qrsflash <command> [options]"));
    CLI_Out(QStringLiteral("       qrsflash --version | --help"));
    CLI_Out(QString());
    CLI_Out(QStringLiteral("Commands:"));
    for (const TCliCommand& c : CLI_Commands())
        CLI_Out(QStringLiteral("  %1 %2").arg(QString::fromLatin1(c.name), -14).arg(QString::fromUtf8(c.summary)));
    CLI_Out(QString());
    CLI_Out(QStringLiteral("qrsflash <command> --help describes a command's options. Every command also takes:"));
    for (const QString& l : CLI_OutputOptionsHelp())
        CLI_Out(l);
    CLI_Out(QString());
    CLI_Out(QStringLiteral("Output:"));
    CLI_Out(QStringLiteral("  Data goes to standard output; messages, the firmware log, progress and errors go to"));
    CLI_Out(QStringLiteral("  standard error. The last line of standard output is the result:"));
    CLI_Out(QStringLiteral("    result: OK [log: FILE]"));
    CLI_Out(QStringLiteral("    result: FAIL CODE TEXT [log: FILE]"));
    CLI_Out(QStringLiteral("  CODE is the failing step's own error code (an update's 807) or else the exit status;"));
    CLI_Out(QStringLiteral("  FILE is the protocol log of the run. Off a terminal the progress is a line at every"));
    CLI_Out(QStringLiteral("  tenth of the way or every 5 s. --json turns every output into one JSON object per"));
    CLI_Out(QStringLiteral("  line on standard output (events: data, identity, bridge, decision, provision, candidate,"));
    CLI_Out(QStringLiteral("  answers, summary, message, log, progress, trace, result)."));
    CLI_Out(QString());
    CLI_Out(QStringLiteral("Exit status:"));
    for (const TCLI_EXIT_ROW& row : CLI_ExitTable())
        CLI_Out(QStringLiteral("  %1 %2").arg(row.status, -4).arg(QString::fromUtf8(row.meaning)));
    CLI_Out(QString());
    CLI_Out(QStringLiteral("Files:"));
    CLI_Out(QStringLiteral("  The protocol log is Temp/_protocol_.log next to the program, or ~/.cache/qrsflash/"));
    CLI_Out(QStringLiteral("  _protocol_.log when the program folder is not writable (an installed tool); it is"));
    CLI_Out(QStringLiteral("  started afresh by every command. QRSFLASH_TEMP names another folder for it."));
    CLI_Out(QStringLiteral("  [log incomplete: FILE] in the result line: lines could not be written (a full disk)."));
    CLI_Out(QStringLiteral("  --all keeps each device's log in all_<bridge>/ below that folder."));
}

// Past a file-size limit (ulimit -f) a write is to fail like one on a full disk, with the reason
// the command reports, not to end the program by the signal.
void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace

bool CLI_Register(const TCliCommand& command)
{
    registry().append(command);
    std::sort(registry().begin(), registry().end(),
              [](const TCliCommand& a, const TCliCommand& b) { return qstrcmp(a.name, b.name) < 0; });
    return true;
}

const QList<TCliCommand>& CLI_Commands() { return registry(); }

int main(int argc, char** argv)
{
    ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrsflash"));
    // The program's one version text, as the protocol log and the window show it ("V01.07").
    QCoreApplication::setApplicationVersion(ENV_VersionText(QCoreApplication::applicationFilePath()));
    CLI_InstallPictureWriter();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp();
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        CLI_Out(QStringLiteral("qrsflash ") + QCoreApplication::applicationVersion());
        return 0;
    }
    const QString name = args.takeFirst();
    for (const TCliCommand& c : CLI_Commands()) {
        if (name == QLatin1String(c.name)) {
            CLI_SetCommand(name);
            QString error;
            if (!CLI_TakeOutputOptions(args, error))
                return CLI_Finish(CLI_Fail(CLI_EXIT_USAGE, error));
            return CLI_Finish(c.run(args));
        }
    }
    return CLI_Finish(CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("unknown command \"%1\" (see qrsflash --help)").arg(name)));
}
