#include "cli/clireport.h"
#include "cli/clicommand.h"
#include "cli/consoleview.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

struct TREPORT {
    TCLI_OUTPUT output;
    QString command;
    bool helpShown = false;
    int failStatus = 0;
    quint32 failCode = 0;
    QString failText;
};

TREPORT& report()
{
    static TREPORT r;
    return r;
}

// Every line is one line on the terminal, whatever a device's text inside it holds: a control
// character in it is shown, so it can neither forge a line of its own nor cut one short.
void writeLine(std::FILE* f, const QString& line)
{
    std::fputs(FMT_Printable(line).toLocal8Bit().constData(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

// The same for the text fields of an event, which a script may print as they are.
QJsonObject printable(QJsonObject o)
{
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString())
            it.value() = FMT_Printable(it.value().toString());
    return o;
}

void writeJson(const QJsonObject& o)
{
    // JSON text is UTF-8 whatever the locale says.
    std::fputs(QJsonDocument(printable(o)).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A line for the reader, not for a script: standard error, or an event with --json; none with -q.
void message(const QString& event, const QString& line)
{
    if (report().output.quiet)
        return;
    if (report().output.json)
        writeJson({{QStringLiteral("event"), event}, {QStringLiteral("text"), line}});
    else
        writeLine(stderr, line);
}

QString exitMeaning(int status)
{
    for (const TCLI_EXIT_ROW& row : CLI_ExitTable()) {
        if (row.status == status)
            return QString::fromUtf8(row.meaning);
    }
    return QStringLiteral("failed");
}

// The protocol log of this run, when one was written.
QString writtenLog()
{
    return ENV_Probed() && QFile::exists(ENV_LogFile()) ? ENV_LogFile() : QString();
}

} // namespace

const QList<TCLI_EXIT_ROW>& CLI_ExitTable()
{
    static const QList<TCLI_EXIT_ROW> table{
        {CLI_EXIT_OK, "the command did what it was asked"},
        {CLI_EXIT_FAIL, "the operation ran and failed"},
        {CLI_EXIT_USAGE, "bad arguments"},
        {CLI_EXIT_NODEVICE, "no device found"},
        {CLI_EXIT_NOANSWER, "the device gave no usable identity"},
        {CLI_EXIT_FILE, "a file is missing, of the wrong kind or cannot be written"},
        {CLI_EXIT_INTERRUPTED, "interrupted"},
    };
    return table;
}

TCLI_OUTPUT& CLI_Output() { return report().output; }

bool CLI_TakeOutputOptions(QStringList& args, QString& error)
{
    TCLI_OUTPUT& o = report().output;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) {
            rest << args.mid(i);
            break;
        }
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("-q") || a == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (a == QLatin1String("-v") || a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--log") || a.startsWith(QLatin1String("--log="))) {
            o.logCopy = a == QLatin1String("--log") ? args.value(++i) : a.mid(int(qstrlen("--log=")));
            if (o.logCopy.isEmpty()) {
                error = QStringLiteral("--log needs a file name");
                return false;
            }
        } else {
            rest << a;
        }
    }
    args = rest;
    return true;
}

QStringList CLI_OutputOptionsHelp()
{
    return {
        QStringLiteral("  -q, --quiet       no messages and no progress, only data and the result line"),
        QStringLiteral("  -v, --verbose     the protocol log with every frame sent and received on standard error"),
        QStringLiteral("  --json            every output as one JSON object per line on standard output"),
        QStringLiteral("  --log FILE        keep a copy of the protocol log in FILE"),
    };
}

void CLI_BeginLogEcho()
{
    if (!report().output.verbose)
        return;
    devTrace = true;
    LOG_SetTap([](const QString& line) {
        if (report().output.json)
            writeJson({{QStringLiteral("event"), QStringLiteral("trace")}, {QStringLiteral("text"), line}});
        else
            writeLine(stderr, line);
    });
}

void CLI_Out(const QString& line)
{
    if (report().output.json)
        writeJson({{QStringLiteral("event"), QStringLiteral("data")}, {QStringLiteral("text"), line}});
    else
        writeLine(stdout, line);
}

void CLI_Err(const QString& line) { message(QStringLiteral("message"), line); }

void CLI_Data(const QString& event, const QList<QPair<QString, QString>>& fields)
{
    if (report().output.json) {
        QJsonObject o{{QStringLiteral("event"), event}};
        for (const auto& [name, value] : fields)
            o.insert(name, value);
        writeJson(o);
        return;
    }
    for (const auto& [name, value] : fields)
        writeLine(stdout, name + QStringLiteral("=<") + value + QLatin1Char('>'));
}

void CLI_LogLine(const QString& line) { message(QStringLiteral("log"), line); }

void CLI_ProgressEvent(int percent, const QString& timeLeft)
{
    if (!report().output.json || report().output.quiet)
        return;
    QJsonObject o{{QStringLiteral("event"), QStringLiteral("progress")}, {QStringLiteral("percent"), percent}};
    if (!timeLeft.isEmpty())
        o.insert(QStringLiteral("left"), timeLeft);
    writeJson(o);
}

void CLI_SetCommand(const QString& command) { report().command = command; }

void CLI_HelpShown() { report().helpShown = true; }

TCONSOLE_SINKS CLI_ConsoleSinks()
{
    const TCLI_OUTPUT& o = report().output;
    if (o.quiet)
        return {[](const QString&) {}, [](int, const QString&) {}};
    if (o.json)
        return {CLI_LogLine, CLI_ProgressEvent};
    return {};
}

int CLI_Fail(int exitStatus, const QString& text, quint32 code)
{
    TREPORT& r = report();
    if (r.failStatus == 0 && exitStatus != 0) {
        r.failStatus = exitStatus;
        r.failCode = code;
        r.failText = text;
        CLI_Err(r.command.isEmpty() ? text : r.command + QStringLiteral(": ") + text);
    }
    return exitStatus;
}

QString CLI_FailText() { return report().failText; }

int CLI_FailStatus() { return report().failStatus ? report().failStatus : int(CLI_EXIT_FAIL); }

int CLI_Finish(int exitStatus)
{
    TREPORT& r = report();
    LOG_SetTap(nullptr);
    if (r.helpShown)
        return exitStatus;
    const QString log = writtenLog();
    if (!r.output.logCopy.isEmpty() && !log.isEmpty()) {
        QFile::remove(r.output.logCopy);
        // The device work is done by now and its result stands; only the copy is missing.
        if (!QFile::copy(log, r.output.logCopy))
            message(QStringLiteral("message"), QStringLiteral("cannot write the log copy %1 (the protocol log is %2)")
                                                   .arg(r.output.logCopy, log));
    }
    const bool ok = exitStatus == 0;
    const bool recorded = !ok && r.failStatus == exitStatus;
    const quint32 code = recorded && r.failCode ? r.failCode : quint32(exitStatus);
    const QString text = recorded && !r.failText.isEmpty() ? r.failText : exitMeaning(exitStatus);
    if (r.output.json) {
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("result")},
                      {QStringLiteral("ok"), ok},
                      {QStringLiteral("exit"), exitStatus}};
        if (!ok) {
            o.insert(QStringLiteral("code"), qint64(code));
            o.insert(QStringLiteral("text"), text);
        }
        if (!log.isEmpty())
            o.insert(QStringLiteral("log"), log);
        if (LOG_Incomplete())
            o.insert(QStringLiteral("logIncomplete"), true);
        writeJson(o);
    } else {
        QString line = ok ? QStringLiteral("result: OK") : QStringLiteral("result: FAIL %1 %2").arg(code).arg(text);
        // A log that lost lines (a full disk, an unwritable folder) is no record of the run.
        if (LOG_Incomplete())
            line += log.isEmpty() ? QStringLiteral(" [log incomplete]") : QStringLiteral(" [log incomplete: %1]").arg(log);
        else if (!log.isEmpty())
            line += QStringLiteral(" [log: %1]").arg(log);
        writeLine(stdout, line);
    }
    return exitStatus;
}

void CLI_ResetReport() { report() = TREPORT(); }
