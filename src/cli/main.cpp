// qrsflash: the command-line front end over the same core as the window program.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "version.h"

#include <QCoreApplication>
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
    CLI_Out(QStringLiteral("qrsflash <command> --help describes a command's options."));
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrsflash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRS_VERSION_STRING));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp();
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        CLI_Out(QStringLiteral("qrsflash " QRS_VERSION_STRING));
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
