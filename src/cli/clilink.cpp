// Shared argument syntax, link set-up and end of the qrsflash subcommands.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/clireport.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "sim/simbackend.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/osconsole.h"

namespace {

std::atomic<bool> stopRequested{false};

// Set for a command that stops at a safe point of its own and may be ended by a second signal.
void (*stopHook)() = nullptr;
const char* stopNote = nullptr;

void onStopRequest()
{
    if (stopHook && stopRequested)
        OSC_ExitNow(CLI_EXIT_INTERRUPTED);
    stopRequested = true;
    if (stopHook) {
        stopHook();
        OSC_WriteError(stopNote);
    }
}

constexpr int HelpColumn = 20;   // where an option's description starts

QString optionLine(const QString& name, const QString& arg, const QString& help)
{
    return (QStringLiteral("  ") + name + (arg.isEmpty() ? QString() : QLatin1Char(' ') + arg)).leftJustified(HelpColumn - 1)
           + QLatin1Char(' ') + help;
}

QString usageLine(const TCLI_SYNTAX& syntax)
{
    return QStringLiteral("Usage: qrsflash %1 %2").arg(syntax.command, syntax.synopsis).trimmed();
}

const TCLI_OPTION* findOption(const TCLI_SYNTAX& syntax, const QString& name)
{
    for (const TCLI_OPTION& o : syntax.options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

bool validValue(const TCLI_OPTION& o, const QString& value)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    switch (o.kind) {
    case TCLI_OPTION::Millis: return ok && n > 0;
    case TCLI_OPTION::Count: return ok && n >= 0;
    case TCLI_OPTION::Text: return !value.isEmpty();
    case TCLI_OPTION::Flag: break;
    }
    return true;
}

QString valueDemand(const TCLI_OPTION& o)
{
    switch (o.kind) {
    case TCLI_OPTION::Millis: return QStringLiteral("a positive number of milliseconds");
    case TCLI_OPTION::Count: return QStringLiteral("a number (0 or more)");
    default: return o.arg.isEmpty() ? QStringLiteral("a value") : o.arg;
    }
}

bool bad(const TCLI_SYNTAX& syntax, const QString& reason)
{
    CLI_Fail(CLI_EXIT_USAGE, reason);
    CLI_Err(usageLine(syntax) + QStringLiteral(" (see qrsflash %1 --help)").arg(syntax.command));
    return false;
}

} // namespace

void CLI_PrintUsage(const TCLI_SYNTAX& syntax)
{
    CLI_Out(usageLine(syntax));
    for (const QString& l : syntax.about)
        CLI_Out(l);
    for (const TCLI_OPTION& o : syntax.options) {
        const QStringList help = o.help.split(u'\n');
        CLI_Out(optionLine(o.name, o.arg, help.first()));
        for (const QString& more : help.mid(1))
            CLI_Out(QString(HelpColumn, u' ') + more);
    }
    if (syntax.link) {
        for (const QString& l : CLILINK_OptionsHelp())
            CLI_Out(l);
    }
    for (const QString& l : CLI_OutputOptionsHelp())
        CLI_Out(l);
    for (const QString& l : syntax.notes)
        CLI_Out(l);
    CLI_HelpShown();
}

bool CLI_ParseArgs(const TCLI_SYNTAX& syntax, const QStringList& args, TCLI_ARGS& parsed, int& exitCode)
{
    parsed = TCLI_ARGS();
    exitCode = 2;
    QStringList rest;
    if (syntax.link) {
        if (!CLILINK_ParseArgs(args, parsed.link, rest))
            return false;
    } else {
        rest = args;
    }
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            CLI_PrintUsage(syntax);
            exitCode = 0;
            return false;
        }
        if (a == QLatin1String("--")) {
            // Everything after it is a name, even one that starts with "--".
            parsed.positional << rest.mid(i + 1);
            break;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            parsed.positional << a;
            continue;
        }
        const qsizetype eq = a.indexOf(u'=');
        const QString name = eq < 0 ? a : a.left(eq);
        const TCLI_OPTION* o = findOption(syntax, name);
        if (!o) {
            const bool linkOption = name == QLatin1String("--device") || name == QLatin1String("--simulate")
                                    || name == QLatin1String("--driver");
            return bad(syntax, linkOption ? QStringLiteral("%1 has no meaning here").arg(name)
                                          : QStringLiteral("unknown argument \"%1\"").arg(a));
        }
        if (o->kind == TCLI_OPTION::Flag) {
            if (eq >= 0)
                return bad(syntax, QStringLiteral("%1 takes no value").arg(name));
            parsed.values.insert(name, QString());
            continue;
        }
        QString value;
        if (eq >= 0)
            value = a.mid(eq + 1);
        else if (i + 1 < rest.size())
            value = rest[++i];
        else
            return bad(syntax, QStringLiteral("%1 needs %2").arg(name, valueDemand(*o)));
        if (!validValue(*o, value))
            return bad(syntax, QStringLiteral("%1 needs %2, got \"%3\"").arg(name, valueDemand(*o), value));
        parsed.values.insert(name, value);
    }
    if (parsed.positional.size() < syntax.minArgs)
        return bad(syntax, QStringLiteral("missing argument"));
    if (syntax.maxArgs >= 0 && parsed.positional.size() > syntax.maxArgs) {
        // "--simulate FILE" is the usual slip: the state file is joined with "=".
        const bool simulateSlip = parsed.link.simulate && parsed.link.stateFile.isEmpty();
        return bad(syntax, QStringLiteral("unexpected argument \"%1\"%2")
                               .arg(parsed.positional.value(syntax.maxArgs),
                                    simulateSlip ? QStringLiteral(" (a state file is given as --simulate=FILE)") : QString()));
    }
    if (parsed.link.stateFiles.size() > 1 && !parsed.values.contains(QStringLiteral("--all")))
        return bad(syntax, QStringLiteral("--simulate=FILE given %1 times: a command works on one device, "
                                          "--all on one simulated device per file").arg(parsed.link.stateFiles.size()));
    return true;
}

bool CLILINK_ParseArgs(const QStringList& args, TCLI_LINK_ARGS& opts, QStringList& rest)
{
    rest.clear();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) {
            rest << args.mid(i);
            break;
        }
        if (a == QLatin1String("--simulate")) {
            opts.simulate = true;
        } else if (a.startsWith(QLatin1String("--simulate="))) {
            opts.simulate = true;
            opts.stateFile = a.mid(int(qstrlen("--simulate=")));
            opts.stateFiles << opts.stateFile;
            if (opts.stateFile.isEmpty()) {
                CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--simulate= needs a state file name"));
                return false;
            }
        } else if (a == QLatin1String("--driver") || a.startsWith(QLatin1String("--driver="))) {
            const bool joined = a.contains(u'=');
            if (!joined && i + 1 >= args.size()) {
                CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--driver needs one of: %1").arg(FTDI_DriverNames().join(u' ')));
                return false;
            }
            opts.driver = joined ? a.mid(int(qstrlen("--driver="))) : args[++i];
            if (!FTDI_DriverNames().contains(opts.driver)) {
                CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--driver needs one of: %1, got \"%2\"")
                                             .arg(FTDI_DriverNames().join(u' '), opts.driver));
                return false;
            }
        } else if (a == QLatin1String("--device")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--device needs a port name"));
                return false;
            }
            opts.device = args[++i];
        } else if (a.startsWith(QLatin1String("--device="))) {
            opts.device = a.mid(int(qstrlen("--device=")));
            if (opts.device.isEmpty()) {
                CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--device= needs a port name"));
                return false;
            }
        } else {
            rest << a;
        }
    }
    return true;
}

QStringList CLILINK_OptionsHelp()
{
    return {
        optionLine(QStringLiteral("--device"), QStringLiteral("NAME"),
                   QStringLiteral("port to use: USB:[serial] ..., a bridge serial number, COMn or a device path")),
        optionLine(QStringLiteral("--simulate[=FILE]"), QString(),
                   QStringLiteral("use the simulated QRS-480V (FILE keeps its state; created when missing)")),
        optionLine(QStringLiteral("--driver"), QStringLiteral("NAME"),
                   QStringLiteral("bridge driver: auto, libftdi1 or vendor (the D2XX library); default: the setting")),
    };
}

void CLI_Probe()
{
    TENV_PROBE_INPUT input;
    input.tempFolder = qEnvironmentVariable("QRSFLASH_TEMP");
    if (ENV_Probe(input))
        CLI_BeginLogEcho();
}

bool CLILINK_Begin(const TCLI_LINK_ARGS& opts)
{
    // Before the simulator: a new driver choice registers the built-in backends again.
    LINK_ChooseDriver(opts.driver);
    if (opts.simulate) {
        QString error;
        if (!SIM_Install(opts.stateFile, &error)) {
            CLI_Fail(CLI_EXIT_FILE, error);
            return false;
        }
    } else if (QString error; !SIM_InstallFromEnvironment(&error)) {
        if (!error.isEmpty()) {
            CLI_Fail(CLI_EXIT_FILE, error);
            return false;
        }
        FTDI_Initialize();
    }
    return true;
}

void CLILINK_ReportBridge()
{
    const QString name = serGetCurrentDevice();
    const QString serial = STR_Between(name, u'[', u']');
    CLI_Data(QStringLiteral("bridge"), {{QStringLiteral("BRIDGE"), serial.isEmpty() ? name : serial}});
}

QString CLILINK_ChooseDevice(const TCLI_LINK_ARGS& opts)
{
    if (!opts.device.isEmpty())
        return opts.device;
    QStringList ports;
    serQueryPorts(ports, QString(), SER_FilterSystem, QString());
    for (const QString& p : std::as_const(ports)) {
        if (p.startsWith(QLatin1String("USB:"), Qt::CaseInsensitive))
            return p;
    }
    return {};
}

bool CLILINK_End()
{
    serClose();
    if (!SIM_Installed())
        return true;
    QString error;
    const bool ok = SIM_Save(&error);
    if (!ok)
        CLI_Fail(CLI_EXIT_FAIL, error);
    SIM_Uninstall();
    return ok;
}

void CLILINK_StartSupervision(const TCLI_LINK_ARGS& opts)
{
    LINK_ResetState();
    linkState.lastDevice = opts.device;
    SUP_Initialize();
}

void CLILINK_KeepGivenDevice(const TCLI_LINK_ARGS& opts)
{
    if (linkWatch.cur == 0 && !opts.device.isEmpty())
        linkState.lastDevice = opts.device;
}

bool CLILINK_WaitForDevice(const TCLI_LINK_ARGS& opts, qint64 timeoutMs)
{
    // Ticks from now on instead of after the window's first second.
    SUP_SetTimer(0, true);
    SUP_RunFor(timeoutMs, [&opts] {
        CLILINK_KeepGivenDevice(opts);
        return devWatch.cur == 1;
    });
    SUP_SetTimer(0, false);
    return devWatch.cur == 1;
}

bool TCliLink::begin()
{
    CLI_Probe();
    begun = CLILINK_Begin(opts);
    return begun;
}

bool TCliLink::beginSupervision()
{
    if (!begin())
        return false;
    CLILINK_StartSupervision(opts);
    return true;
}

bool TCliLink::end()
{
    if (begun) {
        begun = false;
        saved = CLILINK_End();
    }
    return saved;
}

int TCliLink::fail(int exitStatus, const QString& message, quint32 code)
{
    CLI_Fail(exitStatus, message, code);
    end();
    return exitStatus;
}

int TCliLink::finish(bool ok)
{
    return end() && ok ? CLI_EXIT_OK : CLI_EXIT_FAIL;
}

TCliStopOnSignal::TCliStopOnSignal() : TCliStopOnSignal(nullptr, nullptr) {}

TCliStopOnSignal::TCliStopOnSignal(void (*onFirst)(), const char* note)
{
    stopRequested = false;
    stopHook = onFirst;
    stopNote = note ? note : "";
    OSC_SetStopHandler(onStopRequest);
}

TCliStopOnSignal::~TCliStopOnSignal()
{
    OSC_ClearStopHandler();
    stopHook = nullptr;
}

const std::atomic<bool>& TCliStopOnSignal::requested() { return stopRequested; }

bool TCliStopOnSignal::reachedTheGroup() { return OSC_StopReachedChildren(); }
