// The driver calls over the registered backends, the single device handle and the error box.
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/bridgehold.h"
#include "usLib/usllog.h"
#include "utLib/uiview.h"

#include <QCoreApplication>

FTDI_DATA_T FTDI_DATA;

namespace {

struct TFtdiUnit {
    QList<std::shared_ptr<TD2xxBackend>> backends;
    bool builtinsRegistered = false;
    TD2xxBackend* handle = nullptr;   // backend of the open device; null when closed
    // Device counts of the last listing, per backend: indexes refer to that listing, and asking
    // a backend again would enumerate the bus for every single index.
    QList<QPair<TD2xxBackend*, int>> listing;
    bool listed = false;
    bool report = true;
    QByteArray txBuffer;
    QByteArray rxBuffer;
};

TFtdiUnit& unit()
{
    static TFtdiUnit u;
    if (!u.builtinsRegistered) {
        u.builtinsRegistered = true;
        FTDI_RegisterBuiltinBackends();
        FTDI_Initialize();
    }
    return u;
}

FT_STATUS reported(const QString& label, FT_STATUS st)
{
    if (st == FT_OK || !unit().report)
        return st;
    const QString text = label + FTDI_StatusSuffix(st);
    USL_Note(QStringLiteral("FTDI ERROR(%1)-[%2]").arg(st).arg(text));
    TDialogRequest box;
    box.text = text;
    box.type = 1;
    box.buttons = 1 << 2;
    box.defaultButton = 2;
    UI_View().messageDialog(box);
    return st;
}

// A call on the open device, reported under label.
template <typename F>
FT_STATUS onHandle(const QString& label, F&& f)
{
    TD2xxBackend* b = unit().handle;
    const FT_STATUS st = (b && b->isOpen()) ? f(*b) : FT_INVALID_HANDLE;
    return label.isEmpty() ? st : reported(label, st);
}

void takeListing()
{
    TFtdiUnit& u = unit();
    u.listing.clear();
    for (const auto& b : u.backends) {
        int n = 0;
        if (b->present() && b->deviceCount(n) == FT_OK)
            u.listing.append({b.get(), n});
    }
    u.listed = true;
}

// Listing index -> (backend, local index), in the last listing.
TD2xxBackend* locate(int index, int& local)
{
    if (index < 0)
        return nullptr;
    if (!unit().listed)
        takeListing();
    for (const auto& [b, n] : std::as_const(unit().listing)) {
        if (index < n) {
            local = index;
            return b;
        }
        index -= n;
    }
    return nullptr;
}

} // namespace

void FTDI_RegisterBackend(std::unique_ptr<TD2xxBackend> backend, bool exclusive)
{
    FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend>(std::move(backend)), exclusive);
}

void FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend> backend, bool exclusive)
{
    TFtdiUnit& u = unit();
    if (exclusive) {
        FT_Close();
        u.backends.clear();
    }
    u.listing.clear();
    u.listed = false;
    if (backend)
        u.backends.append(std::move(backend));
    if (u.builtinsRegistered)
        FTDI_Initialize();
}

void FTDI_ResetBackends()
{
    TFtdiUnit& u = unit();
    FT_Close();
    u.backends.clear();
    u.listing.clear();
    u.listed = false;
    FTDI_RegisterBuiltinBackends();
    FTDI_Initialize();
}

QList<TD2xxBackend*> FTDI_Backends()
{
    QList<TD2xxBackend*> list;
    for (const auto& b : unit().backends)
        list.append(b.get());
    return list;
}

void FTDI_Initialize()
{
    FTDI_DATA = {};
    for (const auto& b : unit().backends) {
        if (!b->present())
            continue;
        FTDI_DATA.present = true;
        if (FTDI_DATA.libVers.isEmpty())
            FTDI_DATA.libVers = QStringLiteral("%1").arg(b->libraryVersion(), 8, 16, QLatin1Char('0')).toUpper();
    }
}

QString FTDI_GetDriverInfo()
{
    return FTDI_DATA.present ? QStringLiteral("lib:") + FTDI_DATA.libVers : QString();
}

void FTDI_SetReport(bool on) { unit().report = on; }
bool FTDI_ReportOn() { return unit().report; }

QString FTDI_StatusSuffix(FT_STATUS status)
{
    static const char* const suffix[] = {
        " - Invalid handle...",         " - Device not found...",        " - Device not opened...",
        " - General IO error...",       " - Insufficient resources...",  " - Invalid parameter...",
        " - Invalid baud rate...",      " Device not opened for erase...", " Device not opened for write...",
        " - Failed to write...",        " - EEPROM read failed...",      " - EEPROM write failed...",
        " - EEPROM erase failed...",    " - EEPROM not present...",      " - EEPROM not programmed...",
        " - Invalid arguments...",      " - Not supported...",           " - Other error ...",
        " - Device list not ready...",
    };
    if (status < 1 || status > std::size(suffix))
        return {};
    return QString::fromLatin1(suffix[status - 1]);
}

void FTDI_ResetUnit()
{
    TFtdiUnit& u = unit();
    FT_Close();
    u.report = true;
    u.txBuffer.clear();
    u.rxBuffer.clear();
}

FT_STATUS FT_ListDevicesCount(int& count)
{
    takeListing();
    count = 0;
    for (const auto& entry : std::as_const(unit().listing))
        count += entry.second;
    const FT_STATUS st = unit().listing.isEmpty() ? FT_DEVICE_NOT_FOUND : FT_OK;
    return reported(QStringLiteral("GetFTDeviceCount"), st);
}

FT_STATUS FT_ListDevicesByIndex(int index, quint32 what, QByteArray& text)
{
    text.clear();
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    return b ? b->deviceString(local, what, text) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_Open(int index)
{
    FT_Close();
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    if (!b)
        return FT_DEVICE_NOT_FOUND;
    const FT_STATUS st = b->open(local);
    if (st == FT_OK) {
        unit().handle = b;
        QByteArray serial;
        if (!b->simulated() && b->deviceString(local, FT_OPEN_BY_SERIAL_NUMBER, serial) == FT_OK)
            USL_MarkBridgeOpen(serial);
    }
    return st;
}

FT_STATUS FT_ProbeByIndex(int index)
{
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    return b ? b->probe(local) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_GetComPortNumberByIndex(int index, qint32& number)
{
    number = -1;
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    return b ? b->comPortNumber(local, number) : FT_DEVICE_NOT_FOUND;
}

QString FTDI_DeniedDeviceFile(int index)
{
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    return b ? b->deniedDeviceFile(local) : QString();
}

QString FT_GetComPortPathByIndex(int index)
{
    int local = 0;
    TD2xxBackend* b = locate(index, local);
    return b ? b->comPortPath(local) : QString();
}

FT_STATUS FT_GetComPortNumber(qint32& number)
{
    number = -1;
    TD2xxBackend* b = unit().handle;
    return b ? b->comPortNumber(-1, number) : FT_INVALID_HANDLE;
}

QString FT_GetComPortPath()
{
    TD2xxBackend* b = unit().handle;
    return b ? b->comPortPath(-1) : QString();
}

FT_STATUS FT_OpenEx(const QByteArray& serial, quint32 how)
{
    FT_Close();
    FT_STATUS st = FT_DEVICE_NOT_FOUND;
    if (how == FT_OPEN_BY_SERIAL_NUMBER) {
        for (const auto& b : unit().backends) {
            if (!b->present())
                continue;
            st = b->openBySerial(serial);
            if (st == FT_OK) {
                unit().handle = b.get();
                if (!b->simulated())
                    USL_MarkBridgeOpen(serial);
                break;
            }
        }
    } else {
        st = FT_INVALID_PARAMETER;
    }
    return reported(QStringLiteral("Open_USB_Device_By_Serial_Number"), st);
}

FT_STATUS FT_Close()
{
    TFtdiUnit& u = unit();
    if (!u.handle)
        return FT_INVALID_HANDLE;
    TD2xxBackend* b = u.handle;
    u.handle = nullptr;
    USL_UnmarkBridge();
    return b->close();
}

bool FT_HandleOpen() { return unit().handle && unit().handle->isOpen(); }

QString FT_HandleDriver()
{
    const TD2xxBackend* b = unit().handle;
    return b && b->isOpen() ? b->name() : QString();
}

bool FT_HandleSimulated() { return unit().handle && unit().handle->simulated(); }

FT_STATUS FT_SetBaudRate(quint32 baud)
{
    return onHandle(QStringLiteral("FT_SetBaudRate"), [&](TD2xxBackend& b) { return b.setBaudRate(baud); });
}

FT_STATUS FT_SetDataCharacteristics(quint8 bits, quint8 stop, quint8 parity)
{
    return onHandle(QStringLiteral("FT_SetDataCharacteristics"),
                    [&](TD2xxBackend& b) { return b.setDataCharacteristics(bits, stop, parity); });
}

FT_STATUS FT_SetFlowControl(quint16 mode, quint8 xon, quint8 xoff)
{
    return onHandle(QStringLiteral("FT_SetFlowControl"),
                    [&](TD2xxBackend& b) { return b.setFlowControl(mode, xon, xoff); });
}

FT_STATUS FT_SetTimeouts(quint32 readMs, quint32 writeMs)
{
    return onHandle(QStringLiteral("FT_SetTimeouts"),
                    [&](TD2xxBackend& b) { return b.setTimeouts(readMs, writeMs); });
}

FT_STATUS FT_SetLatencyTimer(quint8 ms)
{
    return onHandle(QStringLiteral("FT_SetLatencyTimer "), [&](TD2xxBackend& b) { return b.setLatencyTimer(ms); });
}

FT_STATUS FT_Write(const char* data, quint32 len, quint32& written)
{
    written = 0;
    return onHandle(QStringLiteral("FT_Write"), [&](TD2xxBackend& b) { return b.write(data, len, written); });
}

FT_STATUS FT_Read(char* data, quint32 len, quint32& got)
{
    got = 0;
    return onHandle(QStringLiteral("FT_Read"), [&](TD2xxBackend& b) { return b.read(data, len, got); });
}

FT_STATUS FT_GetQueueStatus(quint32& rxBytes)
{
    rxBytes = 0;
    // Also the validity test of the link: never reported.
    return onHandle({}, [&](TD2xxBackend& b) { return b.queueStatus(rxBytes); });
}

FT_STATUS FT_CheckValid()
{
    return onHandle({}, [](TD2xxBackend& b) { return b.validity(); });
}

QString FTDI_LastErrorText()
{
    const TD2xxBackend* b = unit().handle;
    return b ? b->lastError() : QString();
}

bool FT_WaitRx(qint64 deadlineNs)
{
    TD2xxBackend* b = unit().handle;
    return b && b->isOpen() && b->waitRx(deadlineNs);
}

FT_STATUS FT_Purge(quint32 mask)
{
    const QString label = mask == FT_PURGE_RX ? QStringLiteral("FT_Purge RX")
                          : mask == FT_PURGE_TX ? QStringLiteral("FT_Purge TX")
                                                : QStringLiteral("FT_Purge");
    return onHandle(label, [&](TD2xxBackend& b) { return b.purge(mask); });
}

FT_STATUS FT_CyclePort()
{
    return onHandle(QStringLiteral("FT_CyclePort"), [&](TD2xxBackend& b) { return b.cyclePort(); });
}

FT_STATUS FT_StopInTask()
{
    return onHandle(QStringLiteral("FT_StopInTask"), [&](TD2xxBackend& b) { return b.stopInTask(); });
}

FT_STATUS FT_RestartInTask()
{
    return onHandle(QStringLiteral("FT_RestartInTask"), [&](TD2xxBackend& b) { return b.restartInTask(); });
}

FT_STATUS FT_SetRts() { return onHandle(QStringLiteral("FT_SetRTS"), [](TD2xxBackend& b) { return b.setRts(true); }); }
FT_STATUS FT_ClrRts() { return onHandle(QStringLiteral("FT_ClrRTS"), [](TD2xxBackend& b) { return b.setRts(false); }); }
FT_STATUS FT_SetDtr() { return onHandle(QStringLiteral("FT_SetDTR"), [](TD2xxBackend& b) { return b.setDtr(true); }); }
FT_STATUS FT_ClrDtr() { return onHandle(QStringLiteral("FT_ClrDTR"), [](TD2xxBackend& b) { return b.setDtr(false); }); }

FT_STATUS FT_GetModemStatus(quint32& status)
{
    status = 0;
    return onHandle(QStringLiteral("FT_GetModemStatus"), [&](TD2xxBackend& b) { return b.modemStatus(status); });
}

FT_STATUS FT_SetBitMode(quint8 mask, quint8 mode)
{
    return onHandle(QStringLiteral("FT_SetBitMode "), [&](TD2xxBackend& b) { return b.setBitMode(mask, mode); });
}

FT_STATUS FT_GetBitMode(quint8& pins)
{
    pins = 0;
    return onHandle(QStringLiteral("FT_GetBitMode "), [&](TD2xxBackend& b) { return b.getBitMode(pins); });
}

FT_STATUS FT_CbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done)
{
    done = 0;
    return onHandle(QStringLiteral("FT_SetBitMode "), [&](TD2xxBackend& b) { return b.cbusQueue(ops, count, levels, done); });
}

FT_STATUS FT_ReadEE(quint32 word, quint16& value)
{
    value = 0;
    return onHandle({}, [&](TD2xxBackend& b) { return b.readEE(word, value); });
}

FT_STATUS FT_WriteEE(quint32 word, quint16 value)
{
    return onHandle({}, [&](TD2xxBackend& b) { return b.writeEE(word, value); });
}

FT_STATUS FT_GetLibraryVersion(quint32& version)
{
    version = 0;
    for (const auto& b : unit().backends) {
        if (b->present()) {
            version = b->libraryVersion();
            return FT_OK;
        }
    }
    return FT_DEVICE_NOT_FOUND;
}

QByteArray& FTDI_TxBuffer() { return unit().txBuffer; }
QByteArray& FTDI_RxBuffer() { return unit().rxBuffer; }
