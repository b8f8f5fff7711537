// qrsflash log: the protocol log as UTF-8 text with plain line ends, so grep, less and a mail
// can take it; the file itself is UTF-16 with CR LF, as the service department reads it.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/clireport.h"

#include "utLib/clock.h"
#include "utLib/env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("log"),
    QStringLiteral("[FILE] [--follow]"),
    {QStringLiteral("Prints the protocol log of the last qrsflash command (or FILE, any protocol log) as UTF-8"),
     QStringLiteral("with plain line ends.")},
    {{QStringLiteral("--follow"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("keep printing what is added until Ctrl-C (a new run's log is followed from its start)")}},
    false, 0, 1,
    {}};

constexpr qint64 FollowPollMs = 300;

// Where the last command left its log: QRSFLASH_TEMP, the temporary folder next to the program,
// or the per-user one of an installed program. Looked up, not probed: a probe would start it afresh.
QString lastLog()
{
    const QString name = QStringLiteral("/_protocol_.log");
    const QString given = qEnvironmentVariable("QRSFLASH_TEMP");
    if (!given.isEmpty())
        return QFileInfo(given).absoluteFilePath() + name;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/Temp") + name;
    if (QFileInfo::exists(beside))
        return beside;
    return ENV_SpecialFolder(TENV_FOLDER::LocalAppData) + QStringLiteral("/qrsflash") + name;
}

// Reads a protocol log from where it last stopped and prints the lines completed since.
class TLogReader {
public:
    explicit TLogReader(const QString& path) : file(path) {}

    bool open() { return file.open(QIODevice::ReadOnly); }

    void printNew()
    {
        if (file.size() < offset) {   // started afresh by a new run
            CLI_Err(QStringLiteral("log: %1 was started afresh").arg(file.fileName()));
            offset = 0;
            decoder = QStringDecoder(QStringDecoder::Utf16LE);
            pending.clear();
        }
        file.seek(offset);
        const QByteArray bytes = file.read(file.size() - offset);
        offset += bytes.size();
        pending += decoder.decode(offset == bytes.size() && bytes.startsWith("\xFF\xFE") ? bytes.mid(2) : bytes);
        qsizetype end = 0;
        for (qsizetype nl = pending.indexOf(u'\n'); nl >= 0; nl = pending.indexOf(u'\n', end)) {
            QString line = pending.mid(end, nl - end);
            if (line.endsWith(u'\r'))
                line.chop(1);
            CLI_Out(line);
            end = nl + 1;
        }
        pending.remove(0, end);
    }

    void printRest()
    {
        if (!pending.isEmpty())
            CLI_Out(pending);
        pending.clear();
    }

private:
    QFile file;
    qint64 offset = 0;
    QStringDecoder decoder{QStringDecoder::Utf16LE};
    QString pending;
};

} // namespace

QRS_CLI_COMMAND(cmdLog, "log", "print the protocol log as UTF-8 (--follow: as it grows)")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const QString path = a.positional.isEmpty() ? lastLog() : a.positional.first();
    if (QFileInfo(path).isDir())
        return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("\"%1\" is a folder, not a protocol log").arg(path));
    TLogReader reader(path);
    if (!reader.open())
        return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("cannot read the protocol log %1 (no command has written it yet?)").arg(path));
    reader.printNew();
    if (a.has(QStringLiteral("--follow"))) {
        TCliStopOnSignal stop;
        while (!stop.requested()) {
            TIM_WaitMillis(FollowPollMs);
            reader.printNew();
        }
    }
    reader.printRest();
    return CLI_EXIT_OK;
}
