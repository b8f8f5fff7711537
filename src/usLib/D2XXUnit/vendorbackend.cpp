// Backend for the bridge vendor's own driver library, loaded at first use. When the library is
// missing (or lacks a call this program needs), the backend is not present, every call fails and
// absence() says why.
//
// Every call that reaches the chip is a waited USB transfer, so the backend makes none that
// changes nothing (a pin state already set), lists from the driver's own information list
// instead of opening each bridge, and waits for bytes inside FT_Read with its time-out, which
// returns as soon as a byte has come, instead of asking for the queue again and again.
#include "usLib/D2XXUnit/backends.h"
#include "usLib/portlist.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The library's C calling interface as far as this program uses it. Out-parameters are given
// 8-byte cells, so the width of the library's "long" types cannot overrun them.
using Handle = void*;
using Status = unsigned int;
using Cell = quint64;

#ifdef Q_OS_WIN
const QString LibraryFile = QStringLiteral("ftd2xx.dll");
const QString SearchPlaces = QStringLiteral("looked for in the program folder and the system folders");
#else
const QString LibraryFile = QStringLiteral("libftd2xx.so");
const QString SearchPlaces =
    QStringLiteral("looked for in the program folder, along LD_LIBRARY_PATH and in the system library folders");
#endif

constexpr quint32 ListNumberOnly = 0x80000000u;
constexpr quint32 ListByIndex = 0x40000000u;
constexpr quint32 FlagOpened = 1;           // device information: held by a handle somewhere
constexpr int InfoSerialSize = 16, InfoDescriptionSize = 64;

struct TVendorCalls {
    Status (*ListDevices)(void*, void*, quint32) = nullptr;
    Status (*Open)(int, Handle*) = nullptr;
    Status (*OpenEx)(void*, quint32, Handle*) = nullptr;
    Status (*Close)(Handle) = nullptr;
    Status (*GetComPortNumber)(Handle, Cell*) = nullptr;
    Status (*SetBaudRate)(Handle, quint32) = nullptr;
    Status (*SetDataCharacteristics)(Handle, quint8, quint8, quint8) = nullptr;
    Status (*SetFlowControl)(Handle, quint16, quint8, quint8) = nullptr;
    Status (*SetTimeouts)(Handle, quint32, quint32) = nullptr;
    Status (*SetLatencyTimer)(Handle, quint8) = nullptr;
    Status (*Write)(Handle, const void*, quint32, Cell*) = nullptr;
    Status (*Read)(Handle, void*, quint32, Cell*) = nullptr;
    Status (*GetQueueStatus)(Handle, Cell*) = nullptr;
    Status (*Purge)(Handle, quint32) = nullptr;
    Status (*CyclePort)(Handle) = nullptr;
    Status (*StopInTask)(Handle) = nullptr;
    Status (*RestartInTask)(Handle) = nullptr;
    Status (*SetRts)(Handle) = nullptr;
    Status (*ClrRts)(Handle) = nullptr;
    Status (*SetDtr)(Handle) = nullptr;
    Status (*ClrDtr)(Handle) = nullptr;
    Status (*GetModemStatus)(Handle, Cell*) = nullptr;
    Status (*SetBitMode)(Handle, quint8, quint8) = nullptr;
    Status (*GetBitMode)(Handle, quint8*) = nullptr;
    Status (*ReadEE)(Handle, quint32, quint16*) = nullptr;
    Status (*WriteEE)(Handle, quint32, quint16) = nullptr;
    Status (*GetLibraryVersion)(Cell*) = nullptr;
    Status (*CreateDeviceInfoList)(Cell*) = nullptr;
    Status (*GetDeviceInfoDetail)(quint32, Cell*, Cell*, Cell*, Cell*, char*, char*, Handle*) = nullptr;
};

// One bridge as the driver's information list shows it.
struct TVendorListed {
    QByteArray serial, description;
    bool opened = false;
    QString tty;
};

class TVendorBackend final : public TD2xxBackend {
public:
    TVendorBackend(const QString& file, TVendorResolver resolve) : file(file), resolver(resolve) {}
    // A bridge still open is closed, so the library does not keep the device held.
    ~TVendorBackend() override
    {
        if (h)
            close();
    }

    QString name() const override { return QStringLiteral("vendor"); }

    bool present() override { return load(); }

    quint32 libraryVersion() override
    {
        Cell v = 0;
        if (load() && f.GetLibraryVersion && f.GetLibraryVersion(&v) == 0)
            return quint32(v);
        return 0;
    }

    FT_STATUS deviceCount(int& count) override
    {
        count = 0;
        listed.clear();
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        Cell n = 0;
        Status st = f.CreateDeviceInfoList(&n);
        if (st != FT_OK)
            return st;
        const quint32 total = std::min<quint32>(quint32(n), MaxListed);
        for (quint32 i = 0; i < total; ++i) {
            Cell flags = 0, type = 0, id = 0, loc = 0;
            char serial[InfoSerialSize + 1] = {}, description[InfoDescriptionSize + 1] = {};
            Handle held = nullptr;
            st = f.GetDeviceInfoDetail(i, &flags, &type, &id, &loc, serial, description, &held);
            TVendorListed e;
            if (st == FT_OK) {
                e.serial = QByteArray(serial, qsizetype(qstrnlen(serial, InfoSerialSize)));
                e.description = QByteArray(description, qsizetype(qstrnlen(description, InfoDescriptionSize)));
                e.opened = quint32(flags) & FlagOpened;
                e.tty = PORT_OfUsbBridge(e.serial);
            }
            listed.push_back(e);
        }
        count = int(listed.size());
        return FT_OK;
    }

    // A bridge listed without both strings could not be asked for them (no permission).
    FT_STATUS deviceString(int index, quint32 what, QByteArray& text) override
    {
        text.clear();
        if (index < 0 || index >= int(listed.size()))
            return FT_DEVICE_NOT_FOUND;
        if (listed[size_t(index)].serial.isEmpty() && listed[size_t(index)].description.isEmpty())
            return FT_DEVICE_NOT_OPENED;
        text = what == FT_OPEN_BY_DESCRIPTION ? listed[size_t(index)].description : listed[size_t(index)].serial;
        return FT_OK;
    }

    // The library answers the COM number only on an open handle, so a listed bridge is not
    // asked: opening every bridge would disturb the devices a listing only looks at. Its serial
    // port comes from the system with the listing (comPortPath). Where the library numbers no
    // serial ports (Linux), the open bridge simply has no COM number.
    FT_STATUS comPortNumber(int index, qint32& number) override
    {
        number = -1;
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        if (index != -1)
            return index >= 0 && index < int(listed.size()) ? FT_OK : FT_DEVICE_NOT_FOUND;
        if (!h)
            return FT_INVALID_HANDLE;
        return f.GetComPortNumber ? comOf(h, number) : FT_OK;
    }

    QString comPortPath(int index) override
    {
        if (index == -1)
            return openTty;
        return index >= 0 && index < int(listed.size()) ? listed[size_t(index)].tty : QString();
    }

    // From the information list: a bridge some handle holds cannot be opened now; the probe
    // opens nothing.
    FT_STATUS probe(int index) override
    {
        if (index < 0 || index >= int(listed.size()))
            return FT_DEVICE_NOT_FOUND;
        return listed[size_t(index)].opened ? FT_DEVICE_NOT_OPENED : FT_OK;
    }

    FT_STATUS open(int index) override
    {
        close();
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        const QString tty = index >= 0 && index < int(listed.size()) ? listed[size_t(index)].tty : QString();
        return afterOpen(f.Open(index, &h), tty);
    }

    FT_STATUS openBySerial(const QByteArray& serial) override
    {
        close();
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        QByteArray s = serial;
        return afterOpen(f.OpenEx(s.data(), FT_OPEN_BY_SERIAL_NUMBER, &h), PORT_OfUsbBridge(serial));
    }

    FT_STATUS close() override
    {
        if (!h)
            return FT_INVALID_HANDLE;
        const Status st = f.Close(h);
        h = nullptr;
        ahead.clear();
        return st;
    }

    bool isOpen() const override { return h != nullptr; }

    FT_STATUS setBaudRate(quint32 b) override { return call(f.SetBaudRate, b); }
    FT_STATUS setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity) override
    {
        return call(f.SetDataCharacteristics, bits, stop, parity);
    }
    FT_STATUS setFlowControl(quint16 mode, quint8 xon, quint8 xoff) override { return call(f.SetFlowControl, mode, xon, xoff); }
    FT_STATUS setTimeouts(quint32 readMs, quint32 writeMs) override
    {
        linkReadMs = readMs;
        writeMs_ = writeMs;
        return libraryTimeouts(readMs);
    }
    FT_STATUS setLatencyTimer(quint8 ms) override { return call(f.SetLatencyTimer, ms); }

    FT_STATUS write(const char* data, quint32 len, quint32& written) override
    {
        Cell n = 0;
        const Status st = call(f.Write, static_cast<const void*>(data), len, &n);
        written = quint32(n);
        return st;
    }

    // The byte a wait took comes first; behind it only what is already there, so a read after a
    // wait never waits again.
    FT_STATUS read(char* data, quint32 len, quint32& got) override
    {
        got = 0;
        const quint32 early = std::min<quint32>(len, quint32(ahead.size()));
        std::copy_n(ahead.constData(), early, data);
        ahead.remove(0, qsizetype(early));
        got = early;
        if (got == len)
            return h ? FT_OK : FT_INVALID_HANDLE;
        quint32 want = len - got;
        if (early > 0) {
            Cell queued = 0;
            const Status st = call(f.GetQueueStatus, &queued);
            if (st != FT_OK || quint32(queued) == 0)
                return st;
            want = std::min<quint32>(want, quint32(queued));
        } else if (const FT_STATUS st = libraryTimeouts(linkReadMs); st != FT_OK) {
            return st;
        }
        Cell n = 0;
        const Status st = call(f.Read, static_cast<void*>(data + got), want, &n);
        got += std::min<quint32>(quint32(n), want);
        return st;
    }

    FT_STATUS queueStatus(quint32& rxBytes) override
    {
        Cell n = 0;
        const Status st = call(f.GetQueueStatus, &n);
        rxBytes = quint32(n) + quint32(ahead.size());
        return st;
    }

    // FT_Read of one byte with the time left as its time-out: it returns when the byte comes.
    bool waitRx(qint64 deadlineNs) override
    {
        if (!ahead.isEmpty())
            return true;
        TClock& clock = TIM_Clock();
        const qint64 left = deadlineNs - clock.nowNs();
        if (!h || left <= 0)
            return false;
        if (libraryTimeouts(quint32(std::clamp<qint64>((left + 999'999) / 1'000'000, 1, MaxWaitMs))) != FT_OK)
            return false;
        char byte = 0;
        Cell n = 0;
        if (call(f.Read, static_cast<void*>(&byte), 1u, &n) != FT_OK || quint32(n) != 1)
            return false;
        ahead.append(byte);
        return true;
    }

    FT_STATUS purge(quint32 mask) override { return call(f.Purge, mask); }
    FT_STATUS cyclePort() override
    {
        pinsKnown = false;
        return call(f.CyclePort);
    }
    FT_STATUS stopInTask() override { return call(f.StopInTask); }
    FT_STATUS restartInTask() override { return call(f.RestartInTask); }
    FT_STATUS setRts(bool on) override { return on ? call(f.SetRts) : call(f.ClrRts); }
    FT_STATUS setDtr(bool on) override { return on ? call(f.SetDtr) : call(f.ClrDtr); }

    FT_STATUS modemStatus(quint32& status) override
    {
        Cell s = 0;
        const Status st = call(f.GetModemStatus, &s);
        status = quint32(s);
        return st;
    }

    // A pin state that is already set is not sent again; after a failure nothing is assumed.
    FT_STATUS setBitMode(quint8 mask, quint8 mode) override
    {
        if (pinsKnown && pinMask == mask && pinMode == mode)
            return h ? FT_OK : FT_INVALID_HANDLE;
        const FT_STATUS st = call(f.SetBitMode, mask, mode);
        pinsKnown = st == FT_OK;
        pinMask = mask;
        pinMode = mode;
        return st;
    }
    FT_STATUS getBitMode(quint8& pins) override { return call(f.GetBitMode, &pins); }
    FT_STATUS readEE(quint32 word, quint16& value) override { return call(f.ReadEE, word, &value); }
    FT_STATUS writeEE(quint32 word, quint16 value) override { return call(f.WriteEE, word, value); }

    QString absence() const override { return missing; }

private:
    static constexpr quint32 MaxListed = 64;
    static constexpr qint64 MaxWaitMs = 60'000;

    FT_STATUS afterOpen(FT_STATUS st, const QString& tty)
    {
        if (st != FT_OK)
            h = nullptr;
        openTty = st == FT_OK ? tty : QString();
        ahead.clear();
        pinsKnown = false;
        libReadMs = linkReadMs = writeMs_ = 0;
        timeoutsSet = false;
        return st;
    }

    // The time-outs the library has, set only when they change.
    FT_STATUS libraryTimeouts(quint32 readMs)
    {
        if (timeoutsSet && readMs == libReadMs && writeMs_ == libWriteMs)
            return h ? FT_OK : FT_INVALID_HANDLE;
        const FT_STATUS st = call(f.SetTimeouts, readMs, writeMs_);
        timeoutsSet = st == FT_OK;
        libReadMs = readMs;
        libWriteMs = writeMs_;
        return st;
    }

    template <typename Fn, typename... A>
    FT_STATUS call(Fn fn, A... args)
    {
        if (!h || !fn)
            return FT_INVALID_HANDLE;
        return fn(h, args...);
    }

    FT_STATUS comOf(Handle t, qint32& number)
    {
        Cell n = 0;
        const Status st = f.GetComPortNumber(t, &n);
        const qint32 v = qint32(quint32(n));
        number = st == 0 && v > 0 ? v : -1;
        return st;
    }

    bool load()
    {
        if (tried)
            return loaded;
        tried = true;
        // libftd2xx.so on Linux, ftd2xx.dll on Windows.
        // The program's folder first, as the system's loader does on Windows, so that a library
        // put beside the program is the one taken.
        lib.setFileName(QDir(QCoreApplication::applicationDirPath()).filePath(file));
        if (!resolver && (QCoreApplication::instance() == nullptr || !lib.load())) {
            lib.setFileName(file);
            if (!lib.load()) {
                missing = QStringLiteral("the D2XX library (%1) was not found (%2)").arg(file, SearchPlaces);
                return false;
            }
        }
        QStringList lacking;
        auto need = [&](auto& slot, const char* sym, bool required = true) {
            const QFunctionPointer fn = resolver ? resolver(sym) : lib.resolve(sym);
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(fn);
            if (!slot && required)
                lacking << QLatin1String(sym);
        };
        need(f.ListDevices, "FT_ListDevices");
        need(f.Open, "FT_Open");
        need(f.OpenEx, "FT_OpenEx");
        need(f.Close, "FT_Close");
        need(f.GetComPortNumber, "FT_GetComPortNumber", false);
        need(f.SetBaudRate, "FT_SetBaudRate");
        need(f.SetDataCharacteristics, "FT_SetDataCharacteristics");
        need(f.SetFlowControl, "FT_SetFlowControl");
        need(f.SetTimeouts, "FT_SetTimeouts");
        need(f.SetLatencyTimer, "FT_SetLatencyTimer");
        need(f.Write, "FT_Write");
        need(f.Read, "FT_Read");
        need(f.GetQueueStatus, "FT_GetQueueStatus");
        need(f.Purge, "FT_Purge");
        need(f.CyclePort, "FT_CyclePort", false);
        need(f.StopInTask, "FT_StopInTask", false);
        need(f.RestartInTask, "FT_RestartInTask", false);
        need(f.SetRts, "FT_SetRts");
        need(f.ClrRts, "FT_ClrRts");
        need(f.SetDtr, "FT_SetDtr");
        need(f.ClrDtr, "FT_ClrDtr");
        need(f.GetModemStatus, "FT_GetModemStatus");
        need(f.SetBitMode, "FT_SetBitMode");
        need(f.GetBitMode, "FT_GetBitMode");
        need(f.ReadEE, "FT_ReadEE");
        need(f.WriteEE, "FT_WriteEE");
        need(f.GetLibraryVersion, "FT_GetLibraryVersion");
        need(f.CreateDeviceInfoList, "FT_CreateDeviceInfoList");
        need(f.GetDeviceInfoDetail, "FT_GetDeviceInfoDetail");
        loaded = lacking.isEmpty();
        if (!loaded) {
            Cell v = 0;
            const QString version = f.GetLibraryVersion && f.GetLibraryVersion(&v) == 0
                                        ? FMT_Hex(quint32(v), 8) : QStringLiteral("unknown");
            missing = QStringLiteral("the D2XX library %1 (version %2) is too old: it lacks %3")
                          .arg(lib.fileName(), version, lacking.join(QStringLiteral(", ")));
            lib.unload();
        }
        return loaded;
    }

    const QString file;
    TVendorResolver resolver;
    QLibrary lib;
    bool tried = false;
    bool loaded = false;
    QString missing;
    TVendorCalls f;
    Handle h = nullptr;
    std::vector<TVendorListed> listed;
    QString openTty;                        // the open bridge's serial port before it was opened
    QByteArray ahead;                       // what a wait took, handed out by the next read
    quint32 linkReadMs = 0, writeMs_ = 0;   // the time-outs the link asked for
    quint32 libReadMs = 0, libWriteMs = 0;  // the time-outs the library has
    bool timeoutsSet = false;
    bool pinsKnown = false;
    quint8 pinMask = 0, pinMode = 0;
};

} // namespace

std::unique_ptr<TD2xxBackend> FTDI_MakeVendorBackend(const QString& file, TVendorResolver resolve)
{
    return std::make_unique<TVendorBackend>(file.isEmpty() ? LibraryFile : file, resolve);
}
