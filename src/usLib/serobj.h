// The link object: the one byte link of the process to the device, over a serial port (a COM
// name or a device path such as /dev/ttyUSB0 or a pty) or over a USB bridge through the driver
// interface (D2XXUnit). Every operation works on the process-wide record serCfg; there is no
// object to create, the operations are free functions named ser... (TSerObj names the set).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct TCbusOp;

// Kinds of port (serGetPortName gives the text).
enum : qint32 {
    SER_PORT_NONE = 0,    // "NONE"
    SER_PORT_COM = 1,     // "COM": serial port of the platform
    SER_PORT_USB = 2,     // "USB": USB bridge through the driver interface
    SER_PORT_RMCAN = 3,   // "RMCAN": the CAN interface through the driver interface
};

// Link-log level bits.
enum : qint32 {
    SER_LOG_TX = 0x01,
    SER_LOG_RX = 0x02,
    SER_LOG_CTRL = 0x04,      // open, close, DCB, time-out, purge, flush, reset, log start/stop
    SER_LOG_LINES = 0x08,     // RTS, DTR, modem status
    SER_LOG_RXEMPTY = 0x10,   // with SER_LOG_RX: empty receives too
    SER_LOG_PORTS = 0x20,     // port discovery
    SER_LOG_EEPROM = 0x40,    // bridge EEPROM provisioning
};

// Largest transfer of one driver-port transmit or receive.
constexpr int SER_DriverTransferMax = 65536;

// Modem status as serGetHsk reads it.
struct TSerHsk {
    bool cts = false;
    bool dsr = false;
    bool rng = false;
    bool dcd = false;
    quint32 bits = 0;   // raw status word (driver ports: line status in the second byte)
};

// The link's state, one instance for the process.
struct TSerCfg {
    QString device;          // name given to serOpen; empty when closed
    bool RTS = true;
    bool DTR = false;
    quint8 CBus = 0;         // last CBUS bit-bang value: high nibble directions, low nibble levels
    qint32 baud = 9600;      // values of the last serSetDCB as passed, -1 included
    qint32 data = 8;
    qint32 stop = 1;
    qint32 paty = 0;
    qint32 portType = SER_PORT_NONE;
    qint32 logLevel = 0;
    QString logFileName;     // empty: no link log
    qintptr obj = -1;        // serial-port handle (file descriptor), -1 when none
};
extern TSerCfg serCfg;

// Unit start-up state: reset step plus log level 0 and no log file (tests start here).
void serResetUnit();

// --- link log ---
void setLogFileName(const QString& _nam);
void setLogLevel(qint32 _lvl);
qint32 getLogLevel();
void loggi(const QString& _src);
// Also hands every link-log line to echo (the command-line tool prints them); empty: none.
void serSetLogEcho(std::function<void(const QString&)> echo);

// --- open and close ---
bool serOpen(const QString& _dev, qint32 _canBaud, qint32 _baud, qint32 _data, qint32 _stop,
             qint32 _paty, qint32 _tout, qint32 _rts, qint32 _dtr);
void serClose();
bool serValid();
// The link was opened and its port is gone now (a bridge pulled out: the driver's validity test
// fails). why, when given, gets the driver's words for it.
bool serLost(QString* why = nullptr);
// The link is a bridge of the simulated device (not real hardware).
bool serSimulated();
qint32 serGetPortType();
QString serGetPortName();
QString serGetCurrentDevice();

// --- line settings ---
void serSetUsbLatency(qint32 _tim);
void serSetDCB(qint32 _baud, qint32 _data, qint32 _stop, qint32 _paty, qint32 _rts, qint32 _dtr);
void serChangeBaud(qint32 _baud);
void serSetTimeOut(qint32 _tout);
qint32 serGetTimeOut();   // the read time-out last set, ms

// --- buffers and traffic ---
void serPurge();
void serFlush();
qint32 serGetRxBytes();
qint32 serGetTxBytes();
bool serTx(const QByteArray& s);
QByteArray serRx(qint32 cnt);
qint32 serRxBin(qint32 _cnt, quint8* _dst);

// Blocks until at least one received byte is waiting or the clock reaches deadlineNs
// (TIM_Clock().nowNs() time base); true when bytes are waiting. Handles no window messages and
// never spins: it sleeps on the real clock and jumps to the next arrival on the virtual one.
bool serWaitRx(qint64 deadlineNs);

// --- modem lines ---
void serSetRTS(bool b);
void serSetDTR(bool b);
bool serGetRTS();
bool serGetDTR();
TSerHsk serGetHsk();

// --- bridge control ---
void serResetConnection();
// CBUS bit-bang: the driver's status (0 = done); a link that is not an open bridge fails with
// FT_INVALID_HANDLE. A write that fails leaves the stored value as it was; a read gives the stored
// directions in the upper nibble and the pin levels read now in the lower.
quint32 serGetCBus(quint8& pins);
quint32 serSetCBus(quint8 b);
// Sends CBUS writes and reads in their order as one queue (the driver submits them back to back
// where it can); each read's pin levels go to levels (lower nibble); done counts the operations
// carried out (on failure: the index of the failing one). The stored value is the last one
// written by the operations carried out.
quint32 serQueueCBus(const TCbusOp* ops, int count, quint8* levels, int& done);
void serOffCBus();
void serSetInTask(bool b);

// --- port discovery (serports.cpp) ---
constexpr qint32 SER_FilterSystem = 0x7FE;   // every driver device, no serial ports
void serQueryPorts(QStringList& _dst, const QString& _devID, qint32 _filter, const QString& _custID);
QString serIndexToInterfaceName(qint32 _idx, const QStringList& _src);
qint32 serInterfaceNameToIndex(const QString& _dev, const QStringList& _src);

// Whether dev names a serial port of the platform (COMn, \\.\COMn, a device path) rather than a
// bridge; path: the device serOpen opens for it, "" when the system has no port of that number.
bool serIsSerialPortName(const QString& dev, QString& path);
// Serial devices of the platform in the order "COMn" counts them (/dev/ttyS0, /dev/ttyUSB0 ...).
QStringList serSerialDevices();
// Replaces where serSerialDevices looks (tests); empty: the platform's device list.
void serSetSerialDeviceLister(std::function<QStringList()> lister);

// --- bridge EEPROM provisioning (serprovision.cpp) ---
// What one provisioning call found and did, for callers that must tell the failures apart.
struct TSER_PROVISION_REPORT {
    enum Outcome { NotOpened, Refused, BadSetting, Matches, Differs };
    Outcome outcome = NotOpened;
    QString description, serial;   // as read from the bridge
    QString newSerial;             // the serial number written (with _sim: that would be written)
    int changedWords = 0;          // words of the new image that differ from the read one
    QString error;                 // the setting or string problem of BadSetting
};
// Result: words written (>= 0) when the read-back matches; -1 refused or read-back differs;
// -2 the port did not open. report, when given, says which.
qint32 serDeFlowerUsbController(const QString& _devID, const QStringList& _data, bool _sim,
                                bool _forceSN, bool _cycle, TSER_PROVISION_REPORT* report = nullptr);

// Reads an EEPROM template: "key¦value" lines (UTF-8, or Latin-1 when not valid UTF-8), or the
// XML form, whose elements become "ROOT:a:b:c¦text" lines. False with error text.
bool serReadEepromTemplate(const QString& path, QStringList& lines, QString* error = nullptr);
