#include "cli/climulti.h"
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "myProg/device/link.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/osconsole.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

// The key names the child's output folder and the progress line, and stands in for the bridge in
// the result when the child reported none.
struct TTARGET {
    QString key;         // bridge serial, or the state file's name
    QStringList link;    // the child's link arguments
};

// Provisioned bridges of the port list ("USB:[serial] QRS-480V", with or without its serial
// port), or one target per simulated state file.
QList<TTARGET> targets(const TCLI_LINK_ARGS& link)
{
    QList<TTARGET> out;
    if (link.simulate) {
        // "sim/unit1.json" becomes the key "unit1" and an absolute path, so the child's argument
        // does not depend on a working directory.
        for (const QString& f : link.stateFiles)
            out.append({QFileInfo(f).completeBaseName(), {QStringLiteral("--simulate=") + QFileInfo(f).absoluteFilePath()}});
        return out;
    }
    QStringList ports;
    serQueryPorts(ports, QString(), SER_FilterSystem, QString());
    // Group 1 is the serial: "USB:[A1B2] QRS-480V {COM5}" gives A1B2, and the part in braces may
    // be missing. Bridges with another description, such as factory-fresh ones, don't match and
    // are left out.
    const QRegularExpression bridge(QStringLiteral("^USB:\\[([^\\]]+)\\]\\s*%1(\\s*\\{.*\\})?$").arg(QLatin1String(LINK_ModelName)),
                                    QRegularExpression::CaseInsensitiveOption);
    for (const QString& p : std::as_const(ports)) {
        const QRegularExpressionMatch m = bridge.match(p);
        if (m.hasMatch())
            out.append({m.captured(1), {QStringLiteral("--device"), m.captured(1)}});
    }
    return out;
}

} // namespace

// The command's own arguments without --all, the link options and the output options the parent
// sets for each child itself; the bridge driver the parent listed with, whether it came from the
// command line, the settings or the environment, so that every child takes the same path.
QStringList CLIMULTI_ChildArgs(const QStringList& args, const TCLI_LINK_ARGS& link)
{
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) {
            out << args.mid(i);
            break;
        }
        if (a == QLatin1String("--device") || a == QLatin1String("--log") || a == QLatin1String("--driver")) {
            ++i;
            continue;
        }
        if (a == QLatin1String("--all") || a == QLatin1String("--simulate") || a.startsWith(QLatin1String("--simulate="))
            || a.startsWith(QLatin1String("--device=")) || a.startsWith(QLatin1String("--log="))
            || a.startsWith(QLatin1String("--driver=")))
            continue;
        out << a;
    }
    if (!link.simulate)
        out << QStringLiteral("--driver") << FTDI_DriverChoice();
    return out;
}

namespace {

// The dash keeps an empty field visible, so the columns of a row can still be told apart.
QString cell(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

constexpr int ChildPollMs = 200;
// How long children are given to say that an interrupt reached them too before it is passed on.
constexpr int GroupStopMs = 1000;
constexpr int ProgressStep = 10;   // percent

// The child's folder inside the temporary folder, named after the bridge serial (or state file),
// which a bridge's EEPROM may fill with separators or control characters.
QString childFolder(const TTARGET& t)
{
    return FIL_SafePath(ENV_TempFolder(), QStringLiteral("all_") + t.key, QString()) + u'/';
}

// The child has said on its standard error that a stop reached it (see CLI_SafePointNote).
bool announcedStop(const TTARGET& t)
{
    QFile err(childFolder(t) + QStringLiteral("stderr.txt"));
    return err.open(QIODevice::ReadOnly) && err.readAll().contains(CLI_SafePointNote);
}

struct TCHILD {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    double seconds = -1;       // the child's run, once it has ended
    qint64 readTo = 0;         // how far its JSON output has been read for progress
    int shownPercent = -1;
};

// The progress events the child wrote since the last look, shown at every tenth of the way.
void showProgress(const TTARGET& t, TCHILD& child)
{
    QFile f(childFolder(t) + QStringLiteral("output.jsonl"));
    if (!f.open(QIODevice::ReadOnly) || f.size() <= child.readTo || !f.seek(child.readTo))
        return;
    const QByteArray fresh = f.readAll();
    const qsizetype whole = fresh.lastIndexOf('\n') + 1;   // a line still being written waits
    child.readTo += whole;
    for (const QByteArray& raw : fresh.left(whole).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(raw).object();
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("progress"))
            continue;
        const int percent = o.value(QStringLiteral("percent")).toInt();
        if (child.shownPercent < 0 || percent / ProgressStep != child.shownPercent / ProgressStep || percent < child.shownPercent) {
            child.shownPercent = percent;
            const QString left = o.value(QStringLiteral("left")).toString();
            CLI_Err(QStringLiteral("%1: %2%").arg(t.key).arg(percent) + (left.isEmpty() ? QString() : QStringLiteral(" (") + left + QLatin1Char(')')));
        }
    }
}

} // namespace

TCLI_CHILD_RESULT CLIMULTI_ParseChild(const QByteArray& jsonLines)
{
    TCLI_CHILD_RESULT r;
    r.result = QStringLiteral("FAIL no result");
    static const QRegularExpression decision(QStringLiteral("^(UPGRADE|DOWNGRADE|UPDATE|RECOVER) (.*) ==> (.*)$"));
    static const QRegularExpression mode(QStringLiteral("^MODE=<(.*)>$"));
    static const QRegularExpression serial(QStringLiteral("^serial number=<(.*)>$"));
    static const QString statePrefix = QStringLiteral("device state: "), todoPrefix = QStringLiteral("to do: ");
    for (const QByteArray& raw : jsonLines.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(raw).object();
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("bridge")) {
            r.bridge = o.value(QStringLiteral("BRIDGE")).toString();
        } else if (event == QLatin1String("identity")) {
            r.device = o.value(QStringLiteral("SER")).toString();
            r.oldVersion = r.newVersion = o.value(QStringLiteral("VER")).toString();
            r.bridge = o.value(QStringLiteral("BRIDGE")).toString();
        } else if (event == QLatin1String("decision")) {
            r.mode = o.value(QStringLiteral("MODE")).toString();
            r.oldVersion = o.value(QStringLiteral("DEVICE")).toString();
            r.newVersion = o.value(QStringLiteral("IMAGE")).toString();
        } else if (event == QLatin1String("log")) {
            const QString text = o.value(QStringLiteral("text")).toString();
            if (const auto m = decision.match(text); m.hasMatch()) {
                r.oldVersion = m.captured(2);
                r.newVersion = m.captured(3);
            } else if (const auto m2 = mode.match(text); m2.hasMatch()) {
                r.mode = m2.captured(1);
            } else if (const auto m3 = serial.match(text); m3.hasMatch()) {
                r.device = m3.captured(1);
            } else if (text.startsWith(statePrefix)) {
                r.state = text.mid(statePrefix.size());
            } else if (text.startsWith(todoPrefix)) {
                r.todo = text.mid(todoPrefix.size());
            }
        } else if (event == QLatin1String("result")) {
            r.ok = o.value(QStringLiteral("ok")).toBool();
            r.result = r.ok ? QStringLiteral("OK")
                            : QStringLiteral("FAIL %1 %2").arg(o.value(QStringLiteral("code")).toInteger())
                                  .arg(o.value(QStringLiteral("text")).toString());
            r.log = o.value(QStringLiteral("log")).toString();
        }
    }
    return r;
}

QStringList CLIMULTI_Table(const QList<TCLI_CHILD_RESULT>& rows)
{
    const QString format = QStringLiteral("%1 %2 %3 %4 %5 %6");
    QStringList out{format.arg(QStringLiteral("BRIDGE"), -10).arg(QStringLiteral("DEVICE"), -8).arg(QStringLiteral("VERSION"), -20)
                        .arg(QStringLiteral("MODE"), -9).arg(QStringLiteral("TIME"), 8).arg(QStringLiteral("RESULT"))};
    for (const TCLI_CHILD_RESULT& r : rows) {
        // A device that failed was not brought to the new version.
        const QString version = r.oldVersion == r.newVersion || !r.ok ? cell(r.oldVersion)
                                                                      : cell(r.oldVersion) + QStringLiteral(" -> ") + cell(r.newVersion);
        out << format.arg(cell(r.bridge), -10).arg(cell(r.device), -8).arg(version, -20).arg(cell(r.mode), -9)
                   .arg(QStringLiteral("%1 s").arg(r.seconds, 0, 'f', 1), 8).arg(r.result);
    }
    for (const TCLI_CHILD_RESULT& r : rows) {
        if (!r.state.isEmpty())
            out << QStringLiteral("%1 device state: %2").arg(cell(r.bridge), r.state);
        if (!r.todo.isEmpty())
            out << QStringLiteral("%1 to do: %2").arg(cell(r.bridge), r.todo);
    }
    return out;
}

int CLIMULTI_Run(const QString& command, const QStringList& args, const TCLI_LINK_ARGS& link)
{
    CLI_Probe();
    if (!link.device.isEmpty())
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--all and --device exclude each other"));
    if (link.simulate && link.stateFiles.isEmpty())
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--all with the simulator needs one --simulate=FILE per device"));
    // The bridges as the chosen driver lists them.
    if (!link.simulate && !CLILINK_Begin(link))
        return CLI_EXIT_FILE;
    const QList<TTARGET> all = targets(link);
    if (all.isEmpty())
        return CLI_Fail(CLI_EXIT_NODEVICE, QStringLiteral("no provisioned bridge found"));

    // The parent lives on through Ctrl-C and TERM: it passes the stop on, waits for its children
    // to reach their safe points and still prints what each device holds.
    TCliStopOnSignal stop;
    const QStringList common = CLIMULTI_ChildArgs(args, link);
    std::vector<TCHILD> children(size_t(all.size()));
    for (int i = 0; i < all.size(); ++i) {
        TCHILD& child = children[size_t(i)];
        const QString folder = childFolder(all[i]);
        QDir().mkpath(folder);
        child.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QRSFLASH_TEMP"), folder);
        child.process->setProcessEnvironment(env);
        child.process->setStandardOutputFile(folder + QStringLiteral("output.jsonl"));
        child.process->setStandardErrorFile(folder + QStringLiteral("stderr.txt"));
        child.process->start(QCoreApplication::applicationFilePath(),
                             QStringList{command, QStringLiteral("--json")} + common + all[i].link);
        child.clock.start();
        CLI_Err(QStringLiteral("%1: started on %2").arg(command, all[i].key));
    }
    bool stopping = false, passedOn = false;
    QElapsedTimer sinceStop;
    for (;;) {
        QProcess* waitOn = nullptr;
        for (int i = 0; i < all.size(); ++i) {
            TCHILD& child = children[size_t(i)];
            showProgress(all[i], child);
            if (child.seconds >= 0)
                continue;
            if (child.process->state() == QProcess::NotRunning || child.process->waitForFinished(0))
                child.seconds = double(child.clock.elapsed()) / 1000.0;
            else
                waitOn = child.process.get();
        }
        if (!waitOn)
            break;
        if (stop.requested() && !stopping) {
            stopping = true;
            sinceStop.start();
            CLI_Err(QStringLiteral("%1: stopping every device at its next safe point").arg(command));
        }
        // Ctrl-C at the terminal has reached the children already, and a second signal would end
        // them at once: an interrupt is passed on only to those that have not said it reached
        // them by then (it was sent to this process alone).
        if (stopping && !passedOn && (!TCliStopOnSignal::reachedTheGroup() || sinceStop.elapsed() >= GroupStopMs)) {
            passedOn = true;
            for (int i = 0; i < all.size(); ++i) {
                TCHILD& child = children[size_t(i)];
                if (child.seconds < 0 && !announcedStop(all[i]))
                    OSC_AskToStop(*child.process);
            }
        }
        waitOn->waitForFinished(ChildPollMs);
    }
    QList<TCLI_CHILD_RESULT> rows;
    int failed = 0;
    for (int i = 0; i < all.size(); ++i) {
        const TCHILD& child = children[size_t(i)];
        QFile out(childFolder(all[i]) + QStringLiteral("output.jsonl"));
        out.open(QIODevice::ReadOnly);
        TCLI_CHILD_RESULT r = CLIMULTI_ParseChild(out.readAll());
        r.seconds = child.seconds;
        if (r.bridge.isEmpty())
            r.bridge = all[i].key;
        r.ok = r.ok && child.process->exitStatus() == QProcess::NormalExit && child.process->exitCode() == 0;
        failed += r.ok ? 0 : 1;
        rows << r;
    }
    if (CLI_Output().json) {
        for (const TCLI_CHILD_RESULT& r : std::as_const(rows))
            CLI_Data(QStringLiteral("summary"), {{QStringLiteral("bridge"), r.bridge}, {QStringLiteral("device"), r.device},
                                                 {QStringLiteral("old"), r.oldVersion}, {QStringLiteral("new"), r.newVersion},
                                                 {QStringLiteral("mode"), r.mode}, {QStringLiteral("result"), r.result},
                                                 {QStringLiteral("seconds"), QString::number(r.seconds, 'f', 1)},
                                                 {QStringLiteral("state"), r.state}, {QStringLiteral("todo"), r.todo},
                                                 {QStringLiteral("log"), r.log}});
    } else {
        for (const QString& line : CLIMULTI_Table(rows))
            CLI_Out(line);
        for (const TCLI_CHILD_RESULT& r : std::as_const(rows))
            CLI_Err(QStringLiteral("log of %1: %2").arg(r.bridge, cell(r.log)));
    }
    if (stop.requested())
        return CLI_Fail(CLI_EXIT_INTERRUPTED, QStringLiteral("interrupted; %1 of %2 devices failed").arg(failed).arg(rows.size()));
    if (failed > 0)
        return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("%1 of %2 devices failed").arg(failed).arg(rows.size()));
    return CLI_EXIT_OK;
}
