// What every qrsflash subcommand shares: its argument syntax (parsing, --help, errors), the link
// options and the link set-up behind them, waiting for the device, and the orderly end.
//   --simulate[=FILE]   the simulated QRS-480V (state file optional; created when missing)
//   --device NAME       the port to use: a USB:[serial] name, a bare serial number, COMn or a path
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

struct TCLI_LINK_ARGS {
    bool simulate = false;
    QString stateFile;   // with simulate: empty = defaults in memory
    QStringList stateFiles;   // every --simulate=FILE given (--all: one simulated bridge each)
    QString device;      // empty: the first bridge the search finds
    QString driver;      // the bridge driver asked for; empty: the setting's
};

// One option of a command besides the link options. A value option takes "--opt VALUE" as well
// as "--opt=VALUE".
struct TCLI_OPTION {
    enum Kind { Flag, Text, Millis, Count };   // Millis: > 0; Count: >= 0
    QString name;      // "--timeout"
    Kind kind = Flag;
    QString arg;       // the value's name in the help ("MS")
    QString help;
};

// How a command is called; the --help text is made from it.
struct TCLI_SYNTAX {
    QString command;          // "update"
    QString synopsis;         // what follows "qrsflash <command> " in the usage line
    QStringList about;        // lines after the usage line
    QList<TCLI_OPTION> options;
    bool link = true;         // takes --device and --simulate
    int minArgs = 0;          // arguments that are not options
    int maxArgs = 0;          // -1: any number
    QStringList notes;        // lines after the options (exit status ...)
};

struct TCLI_ARGS {
    TCLI_LINK_ARGS link;
    QStringList positional;
    QHash<QString, QString> values;   // option given -> its value (empty for a flag)

    bool has(const QString& option) const { return values.contains(option); }
    QString value(const QString& option, const QString& fallback = QString()) const
    {
        return values.value(option, fallback);
    }
    qint64 number(const QString& option, qint64 fallback) const
    {
        return has(option) ? values.value(option).toLongLong() : fallback;
    }
};

// Prints the command's --help text (usage line, about, options, link options, notes).
void CLI_PrintUsage(const TCLI_SYNTAX& syntax);

// Parses args by the syntax. True: run the command. False: stop with exitCode, which is 0 after
// --help was printed and 2 after a bad argument (the reason on standard error).
bool CLI_ParseArgs(const TCLI_SYNTAX& syntax, const QStringList& args, TCLI_ARGS& parsed, int& exitCode);

// Takes the link options out of args (both "--opt VALUE" and "--opt=VALUE"); rest gets the
// others in order. False, with the reason printed, for an option without its value.
bool CLILINK_ParseArgs(const QStringList& args, TCLI_LINK_ARGS& opts, QStringList& rest);

// Lines describing the two options, for a command's --help.
QStringList CLILINK_OptionsHelp();

// The start-up probe (folders, protocol log) and what -v asks for. QRSFLASH_TEMP, when set, is
// the temporary folder of this run: the children of --all keep their logs apart with it.
void CLI_Probe();

// Installs the simulator when asked and starts the driver layer; false with the reason printed.
bool CLILINK_Begin(const TCLI_LINK_ARGS& opts);

// "BRIDGE=<serial>" of the open link (data): which bridge a command worked on.
void CLILINK_ReportBridge();

// The device name to open: --device when given, else the first bridge the system's port search
// accepts (filter 0x7FE), else empty.
QString CLILINK_ChooseDevice(const TCLI_LINK_ARGS& opts);

// Closes the link and, with the simulator, writes its state back; false with the reason printed
// when the state could not be saved.
bool CLILINK_End();

// The supervision from its start-up state, with --device as the preferred port.
void CLILINK_StartSupervision(const TCLI_LINK_ARGS& opts);

// After a failed open the supervision falls back to searching; a port given with --device must
// stay the only one tried. Call after every tick.
void CLILINK_KeepGivenDevice(const TCLI_LINK_ARGS& opts);

// Runs supervision ticks from now on until the device is identified or timeoutMs have passed;
// the timer is stopped afterwards, so nothing else talks to the device. True when identified.
bool CLILINK_WaitForDevice(const TCLI_LINK_ARGS& opts, qint64 timeoutMs);

// A command's use of the link from CLILINK_Begin to CLILINK_End; the end runs on every path.
class TCliLink {
public:
    TCliLink(const QString& command, const TCLI_LINK_ARGS& opts) : command(command), opts(opts) {}
    ~TCliLink() { end(); }
    TCliLink(const TCliLink&) = delete;
    TCliLink& operator=(const TCliLink&) = delete;

    bool begin();
    // begin, then the supervision from its start-up state (CLILINK_StartSupervision).
    bool beginSupervision();
    // False when the simulator's state could not be saved; later calls do nothing.
    bool end();
    // Records the failure (CLI_Fail), ends and gives exitStatus.
    int fail(int exitStatus, const QString& message, quint32 code = 0);
    // Ends; exit status 0 only when ok and the simulator's state was saved, else 1.
    int finish(bool ok);

    const QString command;
    const TCLI_LINK_ARGS opts;

private:
    bool begun = false;
    bool saved = true;
};

// For its lifetime, Ctrl-C (INT), TERM and the console's close ask a long-running command to stop instead of killing
// it, so that it can close the link and save the simulator's state.
class TCliStopOnSignal {
public:
    TCliStopOnSignal();
    // For a command that stops at a safe point of its own: the first signal calls onFirst (which
    // must be async-signal-safe) and writes note to standard error; a second one ends the program
    // at once with the interrupted status.
    TCliStopOnSignal(void (*onFirst)(), const char* note);
    ~TCliStopOnSignal();
    TCliStopOnSignal(const TCliStopOnSignal&) = delete;
    TCliStopOnSignal& operator=(const TCliStopOnSignal&) = delete;

    static const std::atomic<bool>& requested();
    // The stop came as Ctrl-C at the terminal or console, which reaches the child processes too
    // (a TERM reaches only the process it was sent to).
    static bool reachedTheGroup();
};
