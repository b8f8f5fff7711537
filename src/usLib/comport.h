// Serial ports of the platform as the link object needs them: exclusive open, raw 8-bit line
// settings at any standard rate up to 4 Mbaud (500000 included), receive with a deadline on the
// clock, modem lines. comport_posix.cpp: terminals (USB serial adapters, on-board ports, ptys);
// comport_win.cpp: COM ports through the Win32 serial API.
#pragma once

#include <QByteArray>
#include <QString>

// An open port: a file descriptor or a Win32 handle.
using TComHandle = qintptr;
inline constexpr TComHandle COM_NoPort = -1;

// Opens path for reading and writing, exclusively; the handle, or COM_NoPort.
TComHandle COM_Open(const QString& path);
void COM_Close(TComHandle fd);
// Whether the system has a port at path at all (a port that is there but will not open, held or
// forbidden, is there).
bool COM_Exists(const QString& path);

// Line settings; -1 keeps a value. stop: 1 one, 2 two, any other value the longest the platform
// has (two). parity: 0 none, 1 odd, 2 even, 3 mark, 4 space, other none. False when refused.
bool COM_SetLine(TComHandle fd, qint32 baud, qint32 data, qint32 stop, qint32 parity);
// What the terminal is set to now (tests and diagnostics).
struct TComLine { qint32 baud = 0; qint32 data = 0; qint32 stop = 0; qint32 parity = 0; };
bool COM_GetLine(TComHandle fd, TComLine& line);

// Writes every byte, waiting for the line to take them until timeoutMs; bytes written.
qint64 COM_Write(TComHandle fd, const QByteArray& bytes, qint32 timeoutMs);
// Reads until cnt bytes came or the clock reaches deadlineNs.
QByteArray COM_Read(TComHandle fd, qint32 cnt, qint64 deadlineNs);
// Blocks until a byte can be read or the clock reaches deadlineNs.
bool COM_WaitReadable(TComHandle fd, qint64 deadlineNs);

qint32 COM_InQueue(TComHandle fd);
qint32 COM_OutQueue(TComHandle fd);
void COM_Purge(TComHandle fd);
void COM_Drain(TComHandle fd);
bool COM_SetModemLine(TComHandle fd, bool rts, bool on);   // rts false: DTR
// Modem status in the platform-neutral bits CTS 0x10, DSR 0x20, RING 0x40, DCD 0x80; false when
// the port has no modem lines (a pty).
bool COM_ModemStatus(TComHandle fd, quint32& bits);
