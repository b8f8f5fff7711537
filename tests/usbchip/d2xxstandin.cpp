// The bridge vendor's D2XX library as the tests' stand-in (built as libftd2xx.so), over the same
// FT230X chips at the USB level that the libusb stand-in serves: one chip, two faces. It is
// loaded by the program's vendor backend under the real library's name; the bus, the chips and
// the clock are the test program's (exported to it, see libusb.dynlist), so both faces act on
// one chip and one clock.
//
// What it does as the documented library does:
//   * FT_Read returns when the bytes asked for have come or its read time-out ends, with what
//     came by then; a read time-out of 0 waits until the bytes come. Bytes reach the host as the
//     chip sends them: a full packet at once, a short remainder when its latency timer expires.
//     The library's reader keeps a bulk IN transfer running, so the host buffer fills while the
//     program does other things (FT_StopInTask pauses it).
//   * FT_Write returns when the chip has taken every byte or the write time-out ends, with the
//     bytes taken.
//   * every call that makes the chip do something (a vendor request: line settings, modem lines,
//     pins, EEPROM, purge) is one waited USB transfer on the clock; FT_SetTimeouts and
//     FT_GetQueueStatus stay in the driver.
//   * FT_SetBitMode 0x20 drives the CBUS pins the EEPROM gives the GPIO function; FT_GetBitMode
//     reads the levels.
//   * FT_CyclePort re-enumerates the chip; the handle is dead afterwards and must be closed.
//   * once the cable is pulled every call on the handle fails with FT_IO_ERROR, and opening
//     fails with FT_DEVICE_NOT_FOUND.
//   * the device information list flags a chip another handle holds as opened, and gives no
//     strings for one the user may not open (no udev rule).
#include "usbbus.h"
#include "utLib/clock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using DWORD = quint32;
using FT_STATUS = quint32;
using FT_HANDLE = void*;

enum : FT_STATUS {
    FT_OK = 0, FT_INVALID_HANDLE = 1, FT_DEVICE_NOT_FOUND = 2, FT_DEVICE_NOT_OPENED = 3, FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6, FT_INVALID_BAUD_RATE = 7, FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12, FT_INVALID_ARGS = 16, FT_NOT_SUPPORTED = 17,
};
constexpr DWORD ListNumberOnly = 0x80000000u, ListByIndex = 0x40000000u, ListAll = 0x20000000u;
constexpr DWORD OpenBySerial = 1, OpenByDescription = 2;
constexpr DWORD FlagOpened = 1;
constexpr DWORD DeviceTypeX = 12;            // FT_DEVICE_X_SERIES
constexpr DWORD PurgeRx = 1, PurgeTx = 2;
constexpr qint64 Never = std::numeric_limits<qint64>::max() / 4;
constexpr int HostBuffer = 65536;            // the driver's receive buffer
constexpr int ReaderTransfer = 4096;

// Vendor requests of the chip (as the chip model decodes them).
enum : quint8 {
    ReqReset = 0x00, ReqModemCtrl = 0x01, ReqFlowCtrl = 0x02, ReqBaud = 0x03, ReqData = 0x04,
    ReqModemStatus = 0x05, ReqSetLatency = 0x09, ReqBitMode = 0x0B, ReqReadPins = 0x0C,
    ReqReadEeprom = 0x90, ReqWriteEeprom = 0x91,
};
constexpr quint8 VendorOut = 0x40, VendorIn = 0xC0;

struct THandle {
    TUsbPort* port = nullptr;
    int generation = 0;
    bool dead = false;
    QByteArray rx;                 // the driver's receive buffer
    qint64 readerNs = 0;           // how far the reader has taken the chip's packets
    bool readerStopped = false;
    DWORD readMs = 0, writeMs = 0;
};

struct TStandIn {
    std::vector<THandle*> handles;
    int opens = 0;
    DWORD version = 0x00010430;
};

TStandIn& standIn()
{
    static TStandIn s;
    return s;
}

void waitTo(qint64 t) { USB_Clock().sleepUntilNs(t); }
qint64 now() { return USB_Clock().nowNs(); }

void applyReplugs()
{
    for (auto& p : USB_Bus().ports()) {
        if (!p->plugged() && p->replugAtNs >= 0 && now() >= p->replugAtNs)
            p->plug();
    }
}

// The chips the driver sees, in bus order.
std::vector<TUsbPort*> listed()
{
    applyReplugs();
    std::vector<TUsbPort*> l;
    for (auto& p : USB_Bus().ports()) {
        if (p->plugged() && p->chip.identity().vendor == 0x0403)
            l.push_back(p.get());
    }
    return l;
}

THandle* handleOf(FT_HANDLE h)
{
    auto& hs = standIn().handles;
    return std::find(hs.begin(), hs.end(), h) != hs.end() ? static_cast<THandle*>(h) : nullptr;
}

bool gone(THandle& h)
{
    applyReplugs();
    if (!h.dead && (!h.port->plugged() || h.port->generation() != h.generation))
        h.dead = true;
    return h.dead;
}

// Runs the caller's hook before a transfer reaches the chip (a test may pull the cable there);
// the reader's bulk IN transfers count as reaching it whenever the program asks for data.
bool reachable(THandle& h)
{
    if (gone(h))
        return false;
    if (h.port->beforeTransfer)
        h.port->beforeTransfer(*h.port);
    return !gone(h);
}

// The reader: bulk IN transfers back to back up to time t, into the host buffer.
void readUpTo(THandle& h, qint64 t)
{
    if (h.readerStopped || gone(h))
        return;
    unsigned char buf[ReaderTransfer];
    while (h.readerNs < t && h.rx.size() + ReaderTransfer <= HostBuffer) {
        const TUsbChip::TBulk r = h.port->chip.bulkIn(buf, sizeof buf, h.readerNs, t);
        ++USB_Bus().counts.bulkIn;
        for (int at = 0; at < r.transferred; at += TUsbChip::PacketSize) {
            const int n = std::min(TUsbChip::PacketSize, r.transferred - at);
            h.rx.append(reinterpret_cast<const char*>(buf + at + 2), n - 2);   // past the status bytes
        }
        h.readerNs = std::max(r.endNs, h.readerNs + 1000);
        if (r.status != 0)
            break;
    }
    h.readerNs = std::max(h.readerNs, t);
}

// One vendor request as a waited transfer: the clock moves by a round trip.
int request(THandle& h, quint8 type, quint8 req, quint16 value, quint16 index, unsigned char* data = nullptr,
            quint16 length = 0)
{
    if (!reachable(h))
        return -1;
    const qint64 done = now() + USB_Bus().costs.controlNs;
    readUpTo(h, done);
    waitTo(done);
    ++USB_Bus().counts.control;
    unsigned char none[2] = {};
    return h.port->chip.control(type, req, value, index, data ? data : none, length, done);
}

FT_STATUS out(FT_HANDLE handle, quint8 req, quint16 value, quint16 index = 0, FT_STATUS refused = FT_IO_ERROR)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    const int rc = request(*h, VendorOut, req, value, index);
    return gone(*h) ? FT_IO_ERROR : rc < 0 ? refused : FT_OK;
}

void copyText(char* dst, int size, const QByteArray& text)
{
    const int n = std::min<int>(size - 1, int(text.size()));
    std::memcpy(dst, text.constData(), size_t(n));
    dst[n] = 0;
}

bool heldByAnother(const TUsbPort& p)
{
    return p.claimedBy || p.heldElsewhere() || (p.driverBound() && p.serialPortInUse);
}

FT_STATUS openPort(TUsbPort* p, FT_HANDLE* out)
{
    if (!out)
        return FT_INVALID_PARAMETER;
    *out = nullptr;
    if (!p)
        return FT_DEVICE_NOT_FOUND;
    if (heldByAnother(*p) || p->accessDenied)
        return FT_DEVICE_NOT_OPENED;
    auto* h = new THandle;
    h->port = p;
    h->generation = p->generation();
    h->readerNs = now();
    if (p->driverBound())
        p->unbind();
    p->claimedBy = h;
    standIn().handles.push_back(h);
    *out = h;
    return FT_OK;
}

quint16 divisorFor(DWORD baud, quint16& index)
{
    // In eighths of the 3 MHz clock; the chip's code for each eighth.
    static constexpr quint8 code[8] = {0, 3, 2, 4, 1, 5, 6, 7};
    index = 0;
    if (baud >= 2'900'000)
        return 0;
    if (baud >= 1'900'000)
        return 1;
    const quint32 eighths = (3'000'000u * 8 + baud / 2) / baud;
    const quint8 c = code[eighths & 7];
    index = c >> 2;
    return quint16((eighths >> 3) | (c & 3) << 14);
}

} // namespace

extern "C" {

#ifdef _WIN32
#define QRS_EXPORT __declspec(dllexport)
#else
#define QRS_EXPORT __attribute__((visibility("default")))
#endif

// Whether this is the stand-in (the tests' guard that the real library was not loaded).
QRS_EXPORT int QRS_D2xxStandIn() { return 1; }
// Handles still open (a test checks that the program closed what it opened).
QRS_EXPORT int QRS_D2xxStandInOpenHandles() { return int(standIn().handles.size()); }
// FT_Open and FT_OpenEx calls so far.
QRS_EXPORT int QRS_D2xxStandInOpens() { return standIn().opens; }

#define FT_API QRS_EXPORT FT_STATUS

FT_API FT_GetLibraryVersion(DWORD* version)
{
    if (!version)
        return FT_INVALID_PARAMETER;
    *version = standIn().version;
    return FT_OK;
}

FT_API FT_CreateDeviceInfoList(DWORD* count)
{
    if (!count)
        return FT_INVALID_PARAMETER;
    *count = DWORD(listed().size());
    return FT_OK;
}

FT_API FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, char* serial,
                              char* description, FT_HANDLE* handle)
{
    const std::vector<TUsbPort*> l = listed();
    if (index >= l.size())
        return FT_DEVICE_NOT_FOUND;
    const TUsbPort& p = *l[index];
    const TUsbChip::TIdentity& i = p.chip.identity();
    if (flags)
        *flags = heldByAnother(p) ? FlagOpened : 0;
    if (type)
        *type = DeviceTypeX;
    if (id)
        *id = DWORD(i.vendor) << 16 | i.product;
    if (locId)
        *locId = DWORD(0x10 | p.socket);
    // Without the right to open the device the driver cannot ask for its strings.
    if (serial)
        copyText(serial, 16, p.accessDenied ? QByteArray() : i.serial);
    if (description)
        copyText(description, 64, p.accessDenied ? QByteArray() : i.description);
    if (handle)
        *handle = nullptr;
    for (THandle* h : standIn().handles) {
        if (h->port == &p && handle)
            *handle = h;
    }
    return FT_OK;
}

FT_API FT_ListDevices(void* arg1, void* arg2, DWORD flags)
{
    const std::vector<TUsbPort*> l = listed();
    if (flags & ListNumberOnly) {
        if (!arg1)
            return FT_INVALID_PARAMETER;
        *static_cast<DWORD*>(arg1) = DWORD(l.size());
        return FT_OK;
    }
    if (flags & ListAll)
        return FT_NOT_SUPPORTED;
    if (!(flags & ListByIndex) || !arg2)
        return FT_INVALID_PARAMETER;
    const quintptr index = reinterpret_cast<quintptr>(arg1);
    if (index >= l.size())
        return FT_DEVICE_NOT_FOUND;
    const TUsbChip::TIdentity& i = l[index]->chip.identity();
    if (l[index]->accessDenied)
        return FT_DEVICE_NOT_OPENED;
    if (flags & OpenBySerial)
        copyText(static_cast<char*>(arg2), 64, i.serial);
    else if (flags & OpenByDescription)
        copyText(static_cast<char*>(arg2), 64, i.description);
    else
        return FT_INVALID_PARAMETER;
    return FT_OK;
}

FT_API FT_Open(int index, FT_HANDLE* handle)
{
    ++standIn().opens;
    const std::vector<TUsbPort*> l = listed();
    return openPort(index >= 0 && size_t(index) < l.size() ? l[size_t(index)] : nullptr, handle);
}

FT_API FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    ++standIn().opens;
    if (!arg || (flags != OpenBySerial && flags != OpenByDescription))
        return FT_INVALID_PARAMETER;
    const QByteArray want(static_cast<const char*>(arg));
    for (TUsbPort* p : listed()) {
        const TUsbChip::TIdentity& i = p->chip.identity();
        if ((flags == OpenBySerial ? i.serial : i.description) == want)
            return openPort(p, handle);
    }
    if (handle)
        *handle = nullptr;
    return FT_DEVICE_NOT_FOUND;
}

FT_API FT_GetComPortNumber(FT_HANDLE handle, qint32* comPort)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!comPort)
        return FT_INVALID_PARAMETER;
    if (gone(*h))
        return FT_IO_ERROR;
    *comPort = -1;
    return FT_OK;
}

FT_API FT_Close(FT_HANDLE handle)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    std::erase(standIn().handles, h);
    if (!gone(*h)) {
        h->port->claimedBy = nullptr;
        if (!h->port->heldElsewhere())
            h->port->bind();
    }
    delete h;
    return FT_OK;
}

FT_API FT_SetBaudRate(FT_HANDLE handle, DWORD baud)
{
    if (baud < 183 || baud > 3'000'000)
        return handleOf(handle) ? FT_INVALID_BAUD_RATE : FT_INVALID_HANDLE;
    quint16 index = 0;
    const quint16 value = divisorFor(baud, index);
    return out(handle, ReqBaud, value, index);
}

FT_API FT_SetDataCharacteristics(FT_HANDLE handle, quint8 bits, quint8 stop, quint8 parity)
{
    if ((bits != 7 && bits != 8) || (stop != 0 && stop != 2) || parity > 4)
        return handleOf(handle) ? FT_INVALID_PARAMETER : FT_INVALID_HANDLE;
    return out(handle, ReqData, quint16(bits | parity << 8 | stop << 11));
}

FT_API FT_SetFlowControl(FT_HANDLE handle, quint16 mode, quint8 xon, quint8 xoff)
{
    return out(handle, ReqFlowCtrl, quint16(xoff << 8 | xon), mode, FT_INVALID_PARAMETER);
}

FT_API FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (gone(*h))
        return FT_IO_ERROR;
    h->readMs = readMs;
    h->writeMs = writeMs;
    return FT_OK;
}

FT_API FT_SetLatencyTimer(FT_HANDLE handle, quint8 ms)
{
    return out(handle, ReqSetLatency, ms, 0, FT_INVALID_PARAMETER);
}

FT_API FT_Write(FT_HANDLE handle, const void* data, DWORD len, DWORD* written)
{
    THandle* h = handleOf(handle);
    if (written)
        *written = 0;
    if (!h)
        return FT_INVALID_HANDLE;
    if (!written || (!data && len))
        return FT_INVALID_PARAMETER;
    if (!reachable(*h))
        return FT_IO_ERROR;
    const qint64 start = now();
    const qint64 deadline = h->writeMs ? start + qint64(h->writeMs) * 1'000'000 : Never;
    const TUsbChip::TBulk r = h->port->chip.bulkOut(static_cast<const unsigned char*>(data), int(len), start, deadline);
    ++USB_Bus().counts.bulkOut;
    const qint64 done = std::max(r.endNs, start + USB_Bus().costs.queuedNs);
    readUpTo(*h, done);
    waitTo(done);
    *written = DWORD(r.transferred);
    return FT_OK;
}

FT_API FT_Read(FT_HANDLE handle, void* data, DWORD len, DWORD* got)
{
    THandle* h = handleOf(handle);
    if (got)
        *got = 0;
    if (!h)
        return FT_INVALID_HANDLE;
    if (!got || (!data && len))
        return FT_INVALID_PARAMETER;
    if (!reachable(*h))
        return FT_IO_ERROR;
    const qint64 deadline = h->readMs ? now() + qint64(h->readMs) * 1'000'000 : Never;
    readUpTo(*h, now());
    // Waits from one packet of the chip to the next, until enough came or the time is up.
    while (DWORD(h->rx.size()) < len && now() < deadline && !h->readerStopped) {
        unsigned char buf[ReaderTransfer];
        const TUsbChip::TBulk r = h->port->chip.bulkIn(buf, sizeof buf, now(), deadline);
        ++USB_Bus().counts.bulkIn;
        for (int at = 0; at < r.transferred; at += TUsbChip::PacketSize) {
            const int n = std::min(TUsbChip::PacketSize, r.transferred - at);
            h->rx.append(reinterpret_cast<const char*>(buf + at + 2), n - 2);
        }
        waitTo(std::max(r.endNs, now() + 1000));
        h->readerNs = now();
        if (gone(*h))
            return FT_IO_ERROR;
        if (r.status != 0 && r.endNs >= deadline)
            break;
    }
    const DWORD n = std::min<DWORD>(len, DWORD(h->rx.size()));
    std::memcpy(data, h->rx.constData(), n);
    h->rx.remove(0, qsizetype(n));
    *got = n;
    return FT_OK;
}

FT_API FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    *rxBytes = 0;
    if (!reachable(*h))
        return FT_IO_ERROR;
    readUpTo(*h, now());
    *rxBytes = DWORD(h->rx.size());
    return FT_OK;
}

FT_API FT_Purge(FT_HANDLE handle, DWORD mask)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (mask & ~(PurgeRx | PurgeTx))
        return FT_INVALID_PARAMETER;
    FT_STATUS st = FT_OK;
    if (mask & PurgeRx) {
        st = out(handle, ReqReset, 2);
        h->rx.clear();
    }
    if ((mask & PurgeTx) && st == FT_OK)
        st = out(handle, ReqReset, 1);
    return st;
}

FT_API FT_CyclePort(FT_HANDLE handle)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!reachable(*h))
        return FT_IO_ERROR;
    waitTo(now() + USB_Bus().costs.resetNs);
    h->port->enumerateOnBus();
    return FT_OK;
}

FT_API FT_StopInTask(FT_HANDLE handle)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (gone(*h))
        return FT_IO_ERROR;
    readUpTo(*h, now());
    h->readerStopped = true;
    return FT_OK;
}

FT_API FT_RestartInTask(FT_HANDLE handle)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (gone(*h))
        return FT_IO_ERROR;
    h->readerStopped = false;
    h->readerNs = now();
    return FT_OK;
}

FT_API FT_SetRts(FT_HANDLE handle) { return out(handle, ReqModemCtrl, 0x0202); }
FT_API FT_ClrRts(FT_HANDLE handle) { return out(handle, ReqModemCtrl, 0x0200); }
FT_API FT_SetDtr(FT_HANDLE handle) { return out(handle, ReqModemCtrl, 0x0101); }
FT_API FT_ClrDtr(FT_HANDLE handle) { return out(handle, ReqModemCtrl, 0x0100); }

FT_API FT_GetModemStatus(FT_HANDLE handle, DWORD* status)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!status)
        return FT_INVALID_PARAMETER;
    *status = 0;
    unsigned char s[2] = {};
    if (request(*h, VendorIn, ReqModemStatus, 0, 0, s, 2) < 2 || gone(*h))
        return FT_IO_ERROR;
    *status = DWORD(s[0] & 0xF0) | DWORD(s[1]) << 8;
    return FT_OK;
}

FT_API FT_SetBitMode(FT_HANDLE handle, quint8 mask, quint8 mode)
{
    return out(handle, ReqBitMode, quint16(mode << 8 | mask), 0, FT_INVALID_PARAMETER);
}

FT_API FT_GetBitMode(FT_HANDLE handle, quint8* pins)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!pins)
        return FT_INVALID_PARAMETER;
    unsigned char p[1] = {};
    if (request(*h, VendorIn, ReqReadPins, 0, 0, p, 1) < 1 || gone(*h))
        return FT_IO_ERROR;
    *pins = p[0];
    return FT_OK;
}

FT_API FT_ReadEE(FT_HANDLE handle, DWORD word, quint16* value)
{
    THandle* h = handleOf(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!value)
        return FT_INVALID_PARAMETER;
    unsigned char w[2] = {};
    const int rc = request(*h, VendorIn, ReqReadEeprom, 0, quint16(std::min<DWORD>(word, 0xFFFF)), w, 2);
    if (gone(*h))
        return FT_IO_ERROR;
    if (rc < 2)
        return FT_EEPROM_READ_FAILED;
    *value = quint16(w[0] | w[1] << 8);
    return FT_OK;
}

FT_API FT_WriteEE(FT_HANDLE handle, DWORD word, quint16 value)
{
    return out(handle, ReqWriteEeprom, value, quint16(std::min<DWORD>(word, 0xFFFF)), FT_EEPROM_WRITE_FAILED);
}

} // extern "C"
