// --all: one command on every provisioned bridge at once. Each bridge gets its own child process
// of qrsflash (the same command and options, --device <serial> instead of --all, --json so its
// outcome can be read), its own temporary folder and so its own protocol log. At the end a
// summary table: bridge serial, device serial, old -> new version (one version for a device that
// failed), mode, result, time; then what each failed device holds and what to do.
// With --simulate=FILE given more than once, each state file is one simulated bridge.
#pragma once

#include "cli/clilink.h"

#include <QString>
#include <QStringList>

// One child's outcome, as its JSON output tells it.
struct TCLI_CHILD_RESULT {
    QString bridge;        // bridge serial number
    QString device;        // device serial number
    QString oldVersion, newVersion;
    QString mode;          // LIVE, PRIME, RECOVERY (update)
    bool ok = false;
    QString result;        // "OK" or "FAIL <code> <text>"
    QString log;           // the child's protocol log
    QString state, todo;   // a failed update's "device state:" and "to do:" lines
    double seconds = 0;    // the child's own run, start to end
};

// Reads a child's JSON lines into its outcome.
TCLI_CHILD_RESULT CLIMULTI_ParseChild(const QByteArray& jsonLines);

// The summary table's lines (a header, then one line per child).
QStringList CLIMULTI_Table(const QList<TCLI_CHILD_RESULT>& rows);

// A child's arguments from the parent's: without --all, --device, --log and --simulate, and with
// the parent's bridge driver (on a real bridge) as --driver, however the parent was given it.
QStringList CLIMULTI_ChildArgs(const QStringList& args, const TCLI_LINK_ARGS& link);

// Runs command with args (which hold --all) on every target, showing each one's progress; the
// exit status: 0 when every child succeeded, 1 when any failed, 3 when there is no target, 130
// when Ctrl-C or TERM came (it is passed on to the children, which stop at a safe point, and
// the summary still follows).
int CLIMULTI_Run(const QString& command, const QStringList& args, const TCLI_LINK_ARGS& link);
