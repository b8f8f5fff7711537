// The link object over serCfg: port kinds by name, line settings, traffic, modem lines, CBUS
// bit-bang and the link log.
#include "usLib/serobj.h"
#include "usLib/portlist.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/comport.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"

#include <QFile>

#include <algorithm>

TSerCfg serCfg;

namespace {

// What the record does not show: the driver's kept data characteristics and the time-out.
struct TSerUnit {
    quint8 drvData = 8;
    quint8 drvStop = FT_STOP_BITS_1;
    quint8 drvParity = 0;
    qint32 timeoutMs = 0;
};
TSerUnit ser;
std::function<void(const QString&)> logEcho;

// The makers' own device descriptions whose bridges hold the controller's pins.
const char* const PinHoldingNames[] = {"corvel", "harnwick", "fenlow", "brisa tester"};

bool isDriverPort() { return serCfg.portType == SER_PORT_USB || serCfg.portType == SER_PORT_RMCAN; }

QString tickStamp()
{
    const quint32 ms = TIM_Ticks();
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

bool logOn(qint32 bit) { return (serCfg.logLevel & bit) != 0; }

void logAt(qint32 bit, const QString& text)
{
    if (logOn(bit))
        loggi(tickStamp() + QLatin1Char(' ') + text);
}

QString hexBytes(const QByteArray& s)
{
    QString out;
    out.reserve(s.size() * 3);
    for (int i = 0; i < s.size(); ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += FMT_Hex(quint8(s[i]), 2);
    }
    return out;
}

QString lenHex(qsizetype n) { return FMT_Hex(quint32(n), 3); }

void resetStep()
{
    const qint32 lvl = serCfg.logLevel;
    const QString file = serCfg.logFileName;
    serCfg = TSerCfg{};
    serCfg.logLevel = lvl;
    serCfg.logFileName = file;
    ser = TSerUnit{};
}

// How a device name is to be opened.
struct TPortChoice {
    qint32 type = SER_PORT_NONE;
    QString path;          // serial port
    QByteArray serial;     // driver ports
    bool valid = false;
};

// "\\.\COM12", the system's own name of a COM port (the only one Windows knows for COM10 and
// above), is the port COM12.
QString withoutDeviceNamespace(const QString& dev)
{
    const QLatin1String prefix("\\\\.\\");
    return dev.startsWith(prefix) ? dev.mid(prefix.size()) : dev;
}

TPortChoice choosePort(const QString& dev)
{
    TPortChoice c;
    if (dev.isEmpty() || dev.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0)
        return c;
    if (const QString com = withoutDeviceNamespace(dev); com.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = com.mid(3).toInt(&ok, 10);
        c.type = SER_PORT_COM;
        if (ok && n >= 1 && n <= 256) {
            c.path = PORT_ComNumberPath(n, serSerialDevices());
            c.valid = true;
        }
        return c;
    }
    if (dev.startsWith(QLatin1Char('/'))) {
        c.type = SER_PORT_COM;
        c.path = dev;
        c.valid = true;
        return c;
    }
    c.type = dev.contains(QLatin1String("RM CANview-USB"), Qt::CaseInsensitive) ? SER_PORT_RMCAN : SER_PORT_USB;
    QString s = dev;
    const int open = s.indexOf(QLatin1Char('['));
    if (open >= 0)
        s = s.mid(open + 1);
    const int close = s.indexOf(QLatin1Char(']'));
    if (close >= 0)
        s = s.left(close);
    c.serial = s.toLatin1();
    c.valid = true;
    return c;
}

} // namespace

bool serIsSerialPortName(const QString& dev, QString& path)
{
    const TPortChoice c = choosePort(dev);
    path = c.path;
    return c.type == SER_PORT_COM;
}

namespace {

// serOpen and serClose drive the pins of the makers' own bridges to a safe state.
void holdPinsForNamedDevice()
{
    if (serCfg.portType != SER_PORT_USB)
        return;
    for (const char* name : PinHoldingNames) {
        if (serCfg.device.contains(QLatin1String(name), Qt::CaseInsensitive))
            serSetCBus(0xF0);
    }
}

// What a link does with the port under it, once per kind of port: the platform's serial port or
// the bridge through the driver interface.
class TPortKind {
public:
    virtual ~TPortKind() = default;
    virtual void close() const = 0;
    virtual bool valid() const = 0;
    // -1 (and for the serial port 0) keeps a value as it is.
    virtual void setLine(qint32 baud, qint32 data, qint32 stop, qint32 paty) const = 0;
    virtual void setTimeOut(qint32 tout) const = 0;
    virtual void purge() const = 0;
    virtual void flush() const = 0;
    virtual qint32 rxBytes() const = 0;
    virtual qint32 txBytes() const = 0;   // -1: the port cannot tell
    virtual bool send(const QByteArray& s) const = 0;
    virtual QByteArray receive(qint32 cnt) const = 0;
    virtual bool waitRx(qint64 deadlineNs) const = 0;
    virtual void setModemLine(bool rts, bool b) const = 0;
    virtual bool modemStatus(quint32& bits) const = 0;
};

class TSerialPortKind final : public TPortKind {
    static TComHandle fd() { return serCfg.obj; }

public:
    void close() const override
    {
        if (serCfg.obj != COM_NoPort)
            COM_Close(fd());
        serCfg.obj = COM_NoPort;
    }
    bool valid() const override { return serCfg.obj != COM_NoPort; }
    void setLine(qint32 baud, qint32 data, qint32 stop, qint32 paty) const override
    {
        const qint32 parity = paty == -1 ? -1 : (paty >= 0 && paty <= 4 ? paty : 0);
        COM_SetLine(fd(), baud > 0 ? baud : -1, data > 0 ? data : -1, stop, parity);
    }
    void setTimeOut(qint32 tout) const override
    {
        if (tout > 0)
            ser.timeoutMs = tout;
    }
    void purge() const override
    {
        COM_Purge(fd());
        // Lets bytes already on their way settle before the second clear.
        TIM_Clock().sleepUntilNs(TIM_Clock().nowNs() + 10'000'000);
        COM_Purge(fd());
    }
    void flush() const override { COM_Drain(fd()); }
    qint32 rxBytes() const override { return COM_InQueue(fd()); }
    qint32 txBytes() const override { return COM_OutQueue(fd()); }
    bool send(const QByteArray& s) const override
    {
        // A synchronous write: the line takes 10 bits per byte, plus some slack.
        const qint64 lineMs = serCfg.baud > 0 ? qint64(s.size()) * 10'000 / serCfg.baud : 0;
        return COM_Write(fd(), s, qint32(std::min<qint64>(lineMs + 1000, 60'000))) == s.size();
    }
    QByteArray receive(qint32 cnt) const override
    {
        return COM_Read(fd(), cnt, TIM_Clock().nowNs() + qint64(ser.timeoutMs) * 1'000'000);
    }
    bool waitRx(qint64 deadlineNs) const override { return COM_WaitReadable(fd(), deadlineNs); }
    void setModemLine(bool rts, bool b) const override { COM_SetModemLine(fd(), rts, b); }
    bool modemStatus(quint32& bits) const override { return COM_ModemStatus(fd(), bits); }
};

class TDriverPortKind final : public TPortKind {
public:
    void close() const override
    {
        holdPinsForNamedDevice();
        FT_Close();
    }
    bool valid() const override { return FT_HandleOpen() && FT_CheckValid() == FT_OK; }
    void setLine(qint32 baud, qint32 data, qint32 stop, qint32 paty) const override
    {
        if (baud >= 0)
            FT_SetBaudRate(quint32(baud));
        if (data >= 0)
            ser.drvData = quint8(data);
        if (stop >= 0)
            ser.drvStop = stop > 1 ? FT_STOP_BITS_2 : FT_STOP_BITS_1;
        if (paty >= 0)
            ser.drvParity = quint8(paty);
        FT_SetDataCharacteristics(ser.drvData, ser.drvStop, ser.drvParity);
    }
    void setTimeOut(qint32 tout) const override
    {
        ser.timeoutMs = std::max(tout, 0);
        FT_SetTimeouts(quint32(ser.timeoutMs), quint32(ser.timeoutMs));
    }
    void purge() const override
    {
        FT_Purge(FT_PURGE_RX);
        FT_Purge(FT_PURGE_TX);
    }
    void flush() const override {}
    qint32 rxBytes() const override
    {
        quint32 n = 0;
        FT_GetQueueStatus(n);
        return qint32(n);
    }
    qint32 txBytes() const override { return -1; }
    bool send(const QByteArray& s) const override
    {
        // From the first transmit on, driver failures are the caller's to report.
        FTDI_SetReport(false);
        // Longer strings go in successive transfers of the driver buffer's size.
        QByteArray& buf = FTDI_TxBuffer();
        bool ok = true;
        for (qsizetype at = 0; at < s.size() && ok; at += SER_DriverTransferMax) {
            buf = s.mid(at, SER_DriverTransferMax);
            quint32 written = 0;
            ok = FT_Write(buf.constData(), quint32(buf.size()), written) == FT_OK && written == quint32(buf.size());
        }
        return ok;
    }
    QByteArray receive(qint32 cnt) const override
    {
        QByteArray& buf = FTDI_RxBuffer();
        const qint32 n = std::min(cnt, SER_DriverTransferMax);
        buf.resize(n);
        quint32 got = 0;
        if (FT_Read(buf.data(), quint32(n), got) != FT_OK)
            got = 0;
        return buf.left(qsizetype(got));
    }
    bool waitRx(qint64 deadlineNs) const override { return FT_WaitRx(deadlineNs); }
    void setModemLine(bool rts, bool b) const override
    {
        if (rts)
            b ? FT_SetRts() : FT_ClrRts();
        else
            b ? FT_SetDtr() : FT_ClrDtr();
    }
    bool modemStatus(quint32& bits) const override { return FT_GetModemStatus(bits) == FT_OK; }
};

// The kind of the open port; none while no port is open.
const TPortKind* portKind()
{
    static const TSerialPortKind serialPort;
    static const TDriverPortKind driverPort;
    if (serCfg.portType == SER_PORT_COM)
        return &serialPort;
    return isDriverPort() ? &driverPort : nullptr;
}

} // namespace

void serResetUnit()
{
    if (serCfg.obj != COM_NoPort)
        COM_Close(serCfg.obj);
    if (isDriverPort())
        FT_Close();
    serCfg = TSerCfg{};
    ser = TSerUnit{};
}

// --- link log ---

void setLogFileName(const QString& _nam)
{
    // A port left open here would lose its handle to the reset step.
    if (!serCfg.device.isEmpty())
        serClose();
    serCfg.logLevel = 0;
    serCfg.logFileName = _nam;
    resetStep();
}

void setLogLevel(qint32 _lvl)
{
    if (_lvl != 0 && ((_lvl | serCfg.logLevel) & SER_LOG_CTRL)) {
        loggi(QString());
        loggi(tickStamp() + QStringLiteral(" LOG_START(0x%1)").arg(FMT_Hex(quint32(_lvl), 8)));
    } else if (_lvl == 0 && (serCfg.logLevel & SER_LOG_CTRL)) {
        loggi(tickStamp() + QStringLiteral(" LOG_STOP"));
    }
    serCfg.logLevel = _lvl;
}

qint32 getLogLevel() { return serCfg.logLevel; }

void serSetLogEcho(std::function<void(const QString&)> echo) { logEcho = std::move(echo); }

void loggi(const QString& _src)
{
    if (logEcho)
        logEcho(_src);
    if (serCfg.logFileName.isEmpty())
        return;
    QFile f(serCfg.logFileName);
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::ReadWrite))
        return;
    auto put = [&](const QString& s) {
        QByteArray b;
        b.reserve(s.size() * 2);
        for (QChar ch : s) {
            b.append(char(ch.unicode() & 0xFF));
            b.append(char(ch.unicode() >> 8));
        }
        f.write(b);
    };
    if (fresh) {
        f.write("\xFF\xFE", 2);
        put(QStringLiteral("FileType=<LogFile>\r\n"));
    }
    f.seek(f.size());
    put(_src + QStringLiteral("\r\n"));
}

// --- open and close ---

bool serOpen(const QString& _dev, qint32 _canBaud, qint32 _baud, qint32 _data, qint32 _stop, qint32 _paty,
             qint32 _tout, qint32 _rts, qint32 _dtr)
{
    (void)_canBaud;
    if (!serCfg.device.isEmpty())
        serClose();
    resetStep();

    const TPortChoice c = choosePort(_dev);
    bool ok = false;
    if (c.valid && c.type == SER_PORT_COM && !c.path.isEmpty()) {
        const TComHandle fd = COM_Open(c.path);
        if (fd != COM_NoPort) {
            serCfg.portType = SER_PORT_COM;
            serCfg.device = _dev;
            serCfg.obj = fd;
            serSetDCB(_baud, _data, _stop, _paty, _rts, _dtr);
            serSetTimeOut(_tout);
            ok = true;
        }
    } else if (c.valid && (c.type == SER_PORT_USB || c.type == SER_PORT_RMCAN)) {
        if (FT_OpenEx(c.serial, FT_OPEN_BY_SERIAL_NUMBER) == FT_OK) {
            serCfg.portType = c.type;
            serCfg.device = _dev;
            serSetDCB(_baud, _data, _stop, _paty, _rts, _dtr);
            serSetTimeOut(_tout);
            FT_SetFlowControl(FT_FLOW_NONE, 0x11, 0x13);
            holdPinsForNamedDevice();
            ok = true;
        }
    }
    if (!ok) {
        serCfg.device.clear();
        resetStep();
    }
    if (!_dev.isEmpty() && _dev.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
        if (ok)
            logAt(SER_LOG_CTRL, QStringLiteral("open(%1:%2,%3,%4,%5,%6,%7,%8)=<TRUE>")
                                    .arg(_dev).arg(_baud).arg(_data).arg(_stop).arg(_paty).arg(_tout).arg(_rts).arg(_dtr));
        else
            logAt(SER_LOG_CTRL, QStringLiteral("open(%1)=<FALSE>").arg(_dev));
    }
    return ok;
}

void serClose()
{
    if (!serCfg.device.isEmpty()) {
        logAt(SER_LOG_CTRL, QStringLiteral("close(%1/%2)").arg(serCfg.device).arg(serCfg.portType));
        if (const TPortKind* kind = portKind())
            kind->close();
    }
    serCfg.device.clear();
    serCfg.portType = SER_PORT_NONE;
    resetStep();
}

bool serValid()
{
    const TPortKind* kind = portKind();
    return kind && kind->valid();
}

bool serLost(QString* why)
{
    if (serCfg.device.isEmpty() || serValid())
        return false;
    if (why) {
        if (isDriverPort()) {
            const FT_STATUS st = FT_HandleOpen() ? FT_CheckValid() : FT_STATUS(FT_INVALID_HANDLE);
            const QString words = FTDI_LastErrorText();
            *why = QStringLiteral("driver status %1%2").arg(st).arg(FTDI_StatusSuffix(st));
            if (!words.isEmpty())
                *why += QStringLiteral(" (%1)").arg(words);
        } else {
            *why = QStringLiteral("the serial port is closed");
        }
    }
    return true;
}

bool serSimulated() { return isDriverPort() && FT_HandleSimulated(); }

qint32 serGetPortType() { return serCfg.portType; }

QString serGetPortName()
{
    switch (serCfg.portType) {
    case SER_PORT_COM: return QStringLiteral("COM");
    case SER_PORT_USB: return QStringLiteral("USB");
    case SER_PORT_RMCAN: return QStringLiteral("RMCAN");
    default: return QStringLiteral("NONE");
    }
}

QString serGetCurrentDevice() { return serCfg.device; }

// --- line settings ---

void serSetUsbLatency(qint32 _tim)
{
    if (isDriverPort())
        FT_SetLatencyTimer(quint8(std::clamp(_tim, 0, 255)));
}

void serSetDCB(qint32 _baud, qint32 _data, qint32 _stop, qint32 _paty, qint32 _rts, qint32 _dtr)
{
    if (!serValid())
        return;
    logAt(SER_LOG_CTRL, QStringLiteral("DCB=<%1,%2,%3,%4,%5/%6,%7/%8>")
                            .arg(_baud).arg(_data).arg(_stop).arg(_paty).arg(_rts).arg(NUM_BoolText(serCfg.RTS))
                            .arg(_dtr).arg(NUM_BoolText(serCfg.DTR)));
    portKind()->setLine(_baud, _data, _stop, _paty);
    serSetRTS(_rts < 0 ? serCfg.RTS : _rts != 0);
    serSetDTR(_dtr < 0 ? serCfg.DTR : _dtr != 0);
    serCfg.baud = _baud;
    serCfg.data = _data;
    serCfg.stop = _stop;
    serCfg.paty = _paty;
}

void serChangeBaud(qint32 _baud) { serSetDCB(_baud, serCfg.data, serCfg.stop, serCfg.paty, -1, -1); }

void serSetTimeOut(qint32 _tout)
{
    if (!serValid())
        return;
    portKind()->setTimeOut(_tout);
    logAt(SER_LOG_CTRL, QStringLiteral("timeOut=<%1>").arg(_tout));
}

qint32 serGetTimeOut() { return ser.timeoutMs; }

// --- buffers and traffic ---

void serPurge()
{
    if (!serValid())
        return;
    portKind()->purge();
    logAt(SER_LOG_CTRL, QStringLiteral("PURGE"));
}

void serFlush()
{
    if (!serValid())
        return;
    portKind()->flush();
    logAt(SER_LOG_CTRL, QStringLiteral("FLUSH"));
}

qint32 serGetRxBytes()
{
    if (!serValid())
        return 0;
    return portKind()->rxBytes();
}

qint32 serGetTxBytes()
{
    if (!serValid())
        return 0;
    return portKind()->txBytes();
}

bool serTx(const QByteArray& s)
{
    if (!serValid())
        return false;
    const bool ok = s.isEmpty() || portKind()->send(s);
    // The hex text of every byte sent is made only for a log that takes it.
    if (logOn(SER_LOG_TX))
        logAt(SER_LOG_TX, QStringLiteral("tx(%1)=<%2>").arg(lenHex(s.size()), hexBytes(s)));
    return ok;
}

namespace {

QByteArray receive(qint32 cnt)
{
    if (cnt <= 0)
        return {};
    return portKind()->receive(cnt);
}

void logRx(const char* what, const QByteArray& s)
{
    if (logOn(SER_LOG_RX) && (!s.isEmpty() || logOn(SER_LOG_RXEMPTY)))
        logAt(SER_LOG_RX, QStringLiteral("%1(%2)=<%3>").arg(QLatin1String(what), lenHex(s.size()), hexBytes(s)));
}

} // namespace

QByteArray serRx(qint32 cnt)
{
    if (!serValid())
        return {};
    const QByteArray s = receive(cnt);
    logRx("rx", s);
    return s;
}

qint32 serRxBin(qint32 _cnt, quint8* _dst)
{
    if (!serValid() || !_dst)
        return 0;
    const QByteArray s = receive(_cnt);
    logRx("rxBin", s);
    if (s.size() > _cnt)
        return 0;
    std::copy_n(reinterpret_cast<const quint8*>(s.constData()), s.size(), _dst);
    return qint32(s.size());
}

bool serWaitRx(qint64 deadlineNs)
{
    bool got = false;
    if (serValid())
        got = portKind()->waitRx(deadlineNs);
    // A link that is gone (cable pulled) brings no byte: the wait still lasts until the deadline,
    // so that no caller's receive loop turns into a spin.
    if (!got && !serValid())
        TIM_Clock().sleepUntilNs(deadlineNs);
    return got;
}

// --- modem lines ---

namespace {
void setModemLine(bool rts, bool b)
{
    if (!serValid())
        return;
    portKind()->setModemLine(rts, b);
    (rts ? serCfg.RTS : serCfg.DTR) = b;
    logAt(SER_LOG_LINES, (rts ? QStringLiteral("rts=<%1>") : QStringLiteral("dtr=<%1>")).arg(NUM_BoolText(b)));
}
} // namespace

void serSetRTS(bool b) { setModemLine(true, b); }

void serSetDTR(bool b) { setModemLine(false, b); }

bool serGetRTS() { return serCfg.RTS; }
bool serGetDTR() { return serCfg.DTR; }

TSerHsk serGetHsk()
{
    TSerHsk h;
    if (!serValid())
        return h;
    if (!portKind()->modemStatus(h.bits))
        h.bits = 0;
    h.cts = h.bits & 0x10;
    h.dsr = h.bits & 0x20;
    h.rng = h.bits & 0x40;
    h.dcd = h.bits & 0x80;
    logAt(SER_LOG_LINES, QStringLiteral("hsk=<%1>").arg(FMT_Hex(h.bits, 4)));
    return h;
}

// --- bridge control ---

void serResetConnection()
{
    if (!isDriverPort())
        return;
    FT_CyclePort();
    logAt(SER_LOG_CTRL, QStringLiteral("RESET_CONNECTION"));
    serPurge();
}

quint32 serGetCBus(quint8& pins)
{
    quint8 levels = 0;
    // A handle that is gone fails quietly, as a write does (see below).
    const FT_STATUS st = isDriverPort() && FT_HandleOpen() ? FT_GetBitMode(levels) : FT_STATUS(FT_INVALID_HANDLE);
    pins = quint8((serCfg.CBus & 0xF0) | (levels & 0x0F));
    return st;
}

quint32 serSetCBus(quint8 b)
{
    if (!isDriverPort())
        return FT_INVALID_HANDLE;
    // The validity test first: a bridge that is gone fails here quietly instead of raising the
    // driver's error report for every pin change.
    FT_STATUS st = FT_CheckValid();
    if (st == FT_OK)
        st = FT_SetBitMode(b, FT_BITMODE_CBUS);
    if (st == FT_OK)
        serCfg.CBus = b;
    return st;
}

quint32 serQueueCBus(const TCbusOp* ops, int count, quint8* levels, int& done)
{
    done = 0;
    if (!isDriverPort())
        return FT_INVALID_HANDLE;
    FT_STATUS st = FT_CheckValid();
    if (st == FT_OK)
        st = FT_CbusQueue(ops, count, levels, done);
    for (int i = std::min(done, count) - 1; i >= 0; --i) {
        if (!ops[i].read) {
            serCfg.CBus = ops[i].value;
            break;
        }
    }
    return st;
}

void serOffCBus()
{
    if (isDriverPort())
        FT_SetBitMode(0, FT_BITMODE_RESET);
    serCfg.CBus = 0;
}

void serSetInTask(bool b)
{
    if (!isDriverPort())
        return;
    b ? FT_RestartInTask() : FT_StopInTask();
}
