// The platform's list of serial ports, under the link's port discovery: portlist_posix.cpp reads
// the kernel's terminals below /sys, portlist_win.cpp the registry key the serial drivers fill.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The system's serial ports as device names serOpen accepts, in the order "COMn" counts them
// (/dev/ttyS0, /dev/ttyUSB0 ... here; COM1, COM5 ... where ports are numbered).
QStringList PORT_SystemSerialDevices();
// The device a "COMn" name opens, n from 1 ("" when there is none); listed: the ports as
// serSerialDevices gives them.
QString PORT_ComNumberPath(int n, const QStringList& listed);
// The serial port the serial (VCP) driver offers for the USB bridge with this serial number while
// it has the bridge ("/dev/ttyUSB0" here, "COM5" where ports are numbered); "" when it offers none.
QString PORT_OfUsbBridge(const QByteArray& serial);
// What to do about a bridge that will not open while the serial driver offers it as port: on
// Linux the kernel's serial driver keeps a bridge whose terminal a program has open; on Windows
// the COM port open in a program and another program holding the bridge look alike.
QString PORT_SerialDriverHoldsAdvice(const QString& port);
