// The protocol log: one UTF-16LE text file in the program's temporary folder that every unit
// writes its lines into, with optional time fields in front of each line, the start-up header
// describing the machine, the frame-trace switch and the first-error record.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// First error of a series: every error is counted, only the first is kept and logged.
struct TERROR_OBJECT {
    quint32 cnt = 0;  // errors reported since the last reset
    quint32 cod = 0;  // code of the first error, 0 = none
    QString msg;      // message of the first error
};

// Frame trace switch: when set, the frame protocol logs every frame it sends and receives.
extern bool devTrace;

// Appends one line: [date-time][.elapsed ticks][ delta] text. Never reports a failure.
void LOG_Write(const QString& text);
// LOG_Write(FMT_LogStamp(now) + " " + text), stamped whatever the line options say.
void LOG_WriteStamped(const QString& text);
// Appends a line exactly as given (no time fields) under the same lock, creating the file with
// its first line when missing: for writers with their own line format (the link's log).
void LOG_WriteRaw(const QString& line);
// Writes the rule line of 100 "-".
void LOG_Rule();
// "name=<value>", the form values are logged in.
QString LOG_Value(const QString& name, const QString& value);

// Starts a fresh file holding only "FileType=<LogFile>" and restarts the elapsed count.
void LOG_Create();
// The start-up header (one line per machine fact, then the rule line); called by the probe.
void LOG_Header();
// The header lines as LOG_Header wrote them last (empty before).
QStringList LOG_HeaderLines();

void LOG_ErrReset(TERROR_OBJECT& err);
void LOG_ErrSet(TERROR_OBJECT& err, quint32 code, const QString& message);
// "ERROR(<cod>)-[<msg>]" when cod != 0, else "".
QString LOG_ErrText(const TERROR_OBJECT& err);

// The menu command "Log on(off": flips devTrace and frames the new state with rule lines.
void LOG_ToggleTrace();
// The log path remembered when the trace was last switched off ("" when never).
QString LOG_LastLogFile();

// The log file path: the probe sets ENV_LogFile; before it the placeholder "honk.tmp" stands,
// and lines written then are dropped (they would land in whatever folder is current).
// An empty path disables logging.
QString LOG_File();
void LOG_SetFile(const QString& path);
inline constexpr const char* LOG_Placeholder = "honk.tmp";
// True once the log file could not be created or a line could not be written whole: the file
// lacks lines the program wrote.
bool LOG_Incomplete();

// Line prefix options ("DebugLogging" Ticks, Stamp, dTime), set once by the probe.
struct TLOG_OPTIONS {
    bool ticks = false;
    bool stamp = false;
    bool delta = false;
};
void LOG_SetOptions(const TLOG_OPTIONS& options);
TLOG_OPTIONS LOG_Options();

// Every line handed to the log, as written (prefix included), also goes to the tap, with or
// without a file: tests and the console watch the log through it. nullptr removes it.
void LOG_SetTap(std::function<void(const QString& line)> tap);

// Back to the state before the probe (placeholder path, options off, trace off, no tap).
void LOG_Reset();
