// The platform's list of serial ports, under the link's port discovery: portlist_posix.cpp reads
// the kernel's terminals below /sys, portlist_win.cpp the registry key the serial drivers fill.
#pragma once

#include <QString>
#include <QStringList>

// The system's serial ports as device names serOpen accepts, in the order "COMn" counts them
// (/dev/ttyS0, /dev/ttyUSB0 ... here; COM1, COM5 ... where ports are numbered).
QStringList PORT_SystemSerialDevices();
// The device a "COMn" name opens, n from 1 ("" when there is none); listed: the ports as
// serSerialDevices gives them.
QString PORT_ComNumberPath(int n, const QStringList& listed);
