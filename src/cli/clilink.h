// The link options every qrsflash subcommand shares and the link set-up behind them:
//   --simulate[=FILE]   the simulated QRS-480V (state file optional; created when missing)
//   --device NAME       the port to use: a USB:[serial] name, a bare serial number, COMn or a path
#pragma once

#include <QString>
#include <QStringList>

struct TCLI_LINK_ARGS {
    bool simulate = false;
    QString stateFile;   // with simulate: empty = defaults in memory
    QString device;      // empty: the first bridge the search finds
};

// Takes the link options out of args (both "--opt VALUE" and "--opt=VALUE"); rest gets the
// others in order. False, with the reason printed, for an option without its value.
bool CLILINK_ParseArgs(const QStringList& args, TCLI_LINK_ARGS& opts, QStringList& rest, const QString& command);

// Lines describing the two options, for a command's --help.
QStringList CLILINK_OptionsHelp();

// Installs the simulator when asked and starts the driver layer; false with the reason printed.
bool CLILINK_Begin(const TCLI_LINK_ARGS& opts, const QString& command);

// The device name to open: --device when given, else the first bridge the system's port search
// accepts (filter 0x7FE), else empty.
QString CLILINK_ChooseDevice(const TCLI_LINK_ARGS& opts);

// Closes the link and, with the simulator, writes its state back; false with the reason printed
// when the state could not be saved.
bool CLILINK_End(const QString& command);
