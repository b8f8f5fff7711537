// qrsflash: the command-line front end over the same core as the window program.
#include "cli/clicommand.h"
#include "cli/clipicture.h"
#include "cli/clireport.h"
#include "utLib/env.h"
#include "utLib/osconsole.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

QList<TCliCommand>& registry()
{
    // Built on the first call, so a command registered during the static initialisation of another
    // source file finds a ready list whatever the order of the files.
    static QList<TCliCommand> commands;
    return commands;
}

// To standard output when asked for, to standard error after a call without a command.
void printHelp(void (*line)(const QString&))
{
    line(QStringLiteral("Usage: qrsflash <command> [options]"));
    line(QStringLiteral("       qrsflash --version | --help | help [command]"));
    line(QString());
    line(QStringLiteral("Commands:"));
    for (const TCliCommand& c : CLI_Commands())
        line(QStringLiteral("  %1 %2").arg(QString::fromLatin1(c.name), -14).arg(QString::fromUtf8(c.summary)));
    line(QString());
    line(QStringLiteral("qrsflash <command> --help describes a command's options. Every command also takes:"));
    for (const QString& l : CLI_OutputOptionsHelp())
        line(l);
    line(QString());
    line(QStringLiteral("Output:"));
    line(QStringLiteral("  Data goes to standard output; messages, the firmware log, progress and errors go to"));
    line(QStringLiteral("  standard error. The last line of standard output is the result:"));
    line(QStringLiteral("    result: OK [log: FILE]"));
    line(QStringLiteral("    result: FAIL CODE TEXT [log: FILE]"));
    line(QStringLiteral("  CODE is the failing step's own error code (an update's 807) or else the exit status;"));
    line(QStringLiteral("  FILE is the protocol log of the run. Off a terminal the progress is a line at every"));
    line(QStringLiteral("  tenth of the way or every 5 s. --json turns every output into one JSON object per"));
    line(QStringLiteral("  line on standard output (events: data, identity, bridge, decision, provision, candidate,"));
    line(QStringLiteral("  answers, summary, message, log, progress, trace, result)."));
    line(QString());
    line(QStringLiteral("Exit status:"));
    for (const TCLI_EXIT_ROW& row : CLI_ExitTable())
        line(QStringLiteral("  %1 %2").arg(row.status, -4).arg(QString::fromUtf8(row.meaning)));
    line(QString());
    line(QStringLiteral("Files:"));
    line(QStringLiteral("  The protocol log is Temp/_protocol_.log next to the program, or _protocol_.log in"));
    line(QStringLiteral("  ~/.cache/qrsflash/ (%LOCALAPPDATA%\\qrsflash\\ on Windows) when the program folder is"));
    line(QStringLiteral("  not writable (an installed tool); it is started afresh by every command. QRSFLASH_TEMP"));
    line(QStringLiteral("  names another folder for it. It is UTF-16 text with CR LF line ends; qrsflash log"));
    line(QStringLiteral("  prints it as UTF-8."));
    line(QStringLiteral("  [log incomplete: FILE] in the result line: lines could not be written (a full disk)."));
    line(QStringLiteral("  --all keeps each device's log in all_<bridge>/ below that folder."));
    line(QStringLiteral("  The settings file is qrsflash.ini next to the program, or in ~/.config/qrsflash/"));
    line(QStringLiteral("  (%APPDATA%\\qrsflash\\ on Windows) when the program folder is not writable. Its section"));
    line(QStringLiteral("  [Interface] holds UsbLatency, the bridge's latency timer: how long it holds a short"));
    line(QStringLiteral("  answer before sending it (milliseconds, 1..255, default 2; 0 leaves the bridge's own;"));
    line(QStringLiteral("  higher values cost time on every exchange), and BridgeDriver (auto, libftdi1, vendor)."));
}

const TCliCommand* findCommand(const QString& name)
{
    for (const TCliCommand& c : CLI_Commands()) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Options before the command ("qrsflash -q identify") go with the command's own.
int commandIndex(const QStringList& args)
{
    if (!args.first().startsWith(u'-'))
        return 0;
    for (int i = 1; i < args.size(); ++i) {
        if (findCommand(args[i]))
            return i;
    }
    return -1;
}

} // namespace

bool CLI_Register(const TCliCommand& command)
{
    registry().append(command);
    // Sorted again after each registration, so the help lists commands by name and not in the
    // order in which they happened to register.
    std::sort(registry().begin(), registry().end(),
              [](const TCliCommand& a, const TCliCommand& b) { return qstrcmp(a.name, b.name) < 0; });
    // The constant result lets a registration serve as the initialiser of a variable.
    return true;
}

const QList<TCliCommand>& CLI_Commands() { return registry(); }

int main(int argc, char** argv)
{
    // A write past a file-size limit fails with the reason the command reports.
    OSC_SurviveFileSizeLimit();
    ENV_ProvideRuntimeFolder();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrsflash"));
    // The program's one version text, as the protocol log and the window show it ("V01.07").
    QCoreApplication::setApplicationVersion(ENV_VersionText(QCoreApplication::applicationFilePath()));
    CLI_InstallPictureWriter();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printHelp(CLI_Err);
        return CLI_EXIT_USAGE;
    }
    if (args.first() == QLatin1String("help")) {
        // "qrsflash help update" is "qrsflash update --help".
        if (args.size() == 1) {
            printHelp(CLI_Out);
            return 0;
        }
        args = QStringList{args[1], QStringLiteral("--help")};
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp(CLI_Out);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        CLI_Out(QStringLiteral("qrsflash ") + QCoreApplication::applicationVersion());
        return 0;
    }
    const int at = commandIndex(args);
    if (at < 0)
        return CLI_Finish(CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("no command given (see qrsflash --help)")));
    const QString name = args.takeAt(at);
    if (const TCliCommand* c = findCommand(name)) {
        CLI_SetCommand(name);
        QString error;
        if (!CLI_TakeOutputOptions(args, error))
            return CLI_Finish(CLI_Fail(CLI_EXIT_USAGE, error));
        return CLI_Finish(c->run(args));
    }
    return CLI_Finish(CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("unknown command \"%1\" (see qrsflash --help)").arg(name)));
}
