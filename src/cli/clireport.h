// What every qrsflash command prints and how it ends: data on standard output, messages on
// standard error, and one final result line a script can rely on:
//
//     result: OK [log: <protocol log>]
//     result: FAIL <code> <text> [log: <protocol log>]
//
// With --json every output is one JSON object per line on standard output instead
// (docs/cli.md). The exit status follows one table (TCLI_EXIT); <code> is the failing
// step's own error code where it has one (an update's 807), else the exit status.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

enum TCLI_EXIT : int {
    CLI_EXIT_OK = 0,
    CLI_EXIT_FAIL = 1,         // the operation ran and failed
    CLI_EXIT_USAGE = 2,        // bad arguments
    CLI_EXIT_NODEVICE = 3,     // no device found, or its port did not open
    CLI_EXIT_NOANSWER = 4,     // the link is open but the device gave no usable identity
    CLI_EXIT_FILE = 5,         // an input file is missing or of the wrong kind, an output cannot be written
    CLI_EXIT_INTERRUPTED = 130 // stopped by Ctrl-C or TERM
};

// The exit table as documented: status, its name in the result, what it means.
struct TCLI_EXIT_ROW {
    int status;
    const char* meaning;
};
const QList<TCLI_EXIT_ROW>& CLI_ExitTable();

// Options every command takes; main() takes them out of the arguments before the command runs.
struct TCLI_OUTPUT {
    bool json = false;      // --json
    bool quiet = false;     // -q: no messages and no progress; data and the result stay
    bool verbose = false;   // -v: the protocol log with the frame trace on standard error
    QString logCopy;        // --log FILE: a copy of the protocol log at the end
};
TCLI_OUTPUT& CLI_Output();

// Removes the output options from args (up to a "--"); false with the reason when --log lacks
// its file.
bool CLI_TakeOutputOptions(QStringList& args, QString& error);
// Their lines for every command's --help.
QStringList CLI_OutputOptionsHelp();

// Starts what -v asks for (frame trace, log lines on standard error); call once the log exists.
void CLI_BeginLogEcho();

// Data: one "NAME=<value>" line per pair, or in JSON one object {"event": event, NAME: value...}.
void CLI_Data(const QString& event, const QList<QPair<QString, QString>>& fields);
// A firmware-log line (what the window's log view shows): a message.
void CLI_LogLine(const QString& line);
// Progress of a long operation in percent, with the time left when one is known (JSON only; the
// console view draws or prints it).
void CLI_ProgressEvent(int percent, const QString& timeLeft);

// The command being run: failures are reported on standard error as "<command>: <text>".
void CLI_SetCommand(const QString& command);
// After a --help text no result line follows: the help is the whole output.
void CLI_HelpShown();

// Records why the command fails (the first reason wins), says so on standard error and returns
// the exit status, so a command ends with "return CLI_Fail(...)". code 0: the exit status is the
// code.
int CLI_Fail(int exitStatus, const QString& text, quint32 code = 0);
// The recorded failure (empty text when none) and its exit status (CLI_EXIT_FAIL when none).
QString CLI_FailText();
int CLI_FailStatus();

// The final line for a command that ended with exitStatus, as printed (without the log part when
// no protocol log was written). Also copies the log for --log; a copy that cannot be written is
// said on standard error and leaves the result as it is. Returns the exit status to end with.
int CLI_Finish(int exitStatus);

// Resets everything above (tests).
void CLI_ResetReport();
