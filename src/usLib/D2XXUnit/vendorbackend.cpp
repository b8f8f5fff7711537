// Backend for the bridge vendor's own driver library, loaded at first use. When the library is
// missing, the backend is simply not present and every call fails.
#include "usLib/D2XXUnit/backends.h"
#include "utLib/clock.h"

#include <QLibrary>

#include <cstring>

namespace {

// The library's C calling interface as far as this program uses it. Out-parameters are given
// 8-byte cells, so the width of the library's "long" types cannot overrun them.
using Handle = void*;
using Status = unsigned int;
using Cell = quint64;

constexpr quint32 ListNumberOnly = 0x80000000u;
constexpr quint32 ListByIndex = 0x40000000u;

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
};

class TVendorBackend final : public TD2xxBackend {
public:
    explicit TVendorBackend(TVendorResolver resolve) : resolver(resolve) {}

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
        Cell n = 0;
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        const Status st = f.ListDevices(&n, nullptr, ListNumberOnly);
        count = int(quint32(n));
        return st;
    }

    FT_STATUS deviceString(int index, quint32 what, QByteArray& text) override
    {
        text.clear();
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        char buf[64] = {};
        const Status st = f.ListDevices(reinterpret_cast<void*>(quintptr(index)), buf, ListByIndex | what);
        buf[sizeof buf - 1] = 0;
        if (st == 0)
            text = QByteArray(buf);
        return st;
    }

    FT_STATUS comPortNumber(int index, qint32& number) override
    {
        number = -1;
        if (!load() || !f.GetComPortNumber)
            return FT_DEVICE_NOT_FOUND;
        if (index == -1)
            return h ? comOf(h, number) : FT_INVALID_HANDLE;
        Handle t = nullptr;
        Status st = f.Open(index, &t);
        if (st != 0)
            return st;
        st = comOf(t, number);
        f.Close(t);
        return st;
    }

    FT_STATUS probe(int index) override
    {
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        Handle t = nullptr;
        const Status st = f.Open(index, &t);
        if (st == 0)
            f.Close(t);
        return st;
    }

    FT_STATUS open(int index) override
    {
        close();
        return load() ? f.Open(index, &h) : FT_DEVICE_NOT_FOUND;
    }

    FT_STATUS openBySerial(const QByteArray& serial) override
    {
        close();
        if (!load())
            return FT_DEVICE_NOT_FOUND;
        QByteArray s = serial;
        return f.OpenEx(s.data(), FT_OPEN_BY_SERIAL_NUMBER, &h);
    }

    FT_STATUS close() override
    {
        if (!h)
            return FT_INVALID_HANDLE;
        const Status st = f.Close(h);
        h = nullptr;
        return st;
    }

    bool isOpen() const override { return h != nullptr; }

    FT_STATUS setBaudRate(quint32 b) override { return call(f.SetBaudRate, b); }
    FT_STATUS setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity) override
    {
        return call(f.SetDataCharacteristics, bits, stop, parity);
    }
    FT_STATUS setFlowControl(quint16 mode, quint8 xon, quint8 xoff) override { return call(f.SetFlowControl, mode, xon, xoff); }
    FT_STATUS setTimeouts(quint32 readMs, quint32 writeMs) override { return call(f.SetTimeouts, readMs, writeMs); }
    FT_STATUS setLatencyTimer(quint8 ms) override { return call(f.SetLatencyTimer, ms); }

    FT_STATUS write(const char* data, quint32 len, quint32& written) override
    {
        Cell n = 0;
        const Status st = call(f.Write, static_cast<const void*>(data), len, &n);
        written = quint32(n);
        return st;
    }

    FT_STATUS read(char* data, quint32 len, quint32& got) override
    {
        Cell n = 0;
        const Status st = call(f.Read, static_cast<void*>(data), len, &n);
        got = quint32(n);
        return st;
    }

    FT_STATUS queueStatus(quint32& rxBytes) override
    {
        Cell n = 0;
        const Status st = call(f.GetQueueStatus, &n);
        rxBytes = quint32(n);
        return st;
    }

    bool waitRx(qint64 deadlineNs) override
    {
        // The library offers no blocking "any byte" wait without event objects; poll its queue
        // with sleeps of a millisecond in between.
        TClock& clock = TIM_Clock();
        for (;;) {
            quint32 n = 0;
            if (queueStatus(n) != FT_OK)
                return false;
            if (n > 0)
                return true;
            const qint64 now = clock.nowNs();
            if (now >= deadlineNs)
                return false;
            clock.sleepUntilNs(std::min(deadlineNs, now + 1'000'000));
        }
    }

    FT_STATUS purge(quint32 mask) override { return call(f.Purge, mask); }
    FT_STATUS cyclePort() override { return call(f.CyclePort); }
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

    FT_STATUS setBitMode(quint8 mask, quint8 mode) override { return call(f.SetBitMode, mask, mode); }
    FT_STATUS getBitMode(quint8& pins) override { return call(f.GetBitMode, &pins); }
    FT_STATUS readEE(quint32 word, quint16& value) override { return call(f.ReadEE, word, &value); }
    FT_STATUS writeEE(quint32 word, quint16 value) override { return call(f.WriteEE, word, value); }

private:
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
        lib.setFileName(QStringLiteral("ftd2xx"));
        if (!resolver && !lib.load())
            return false;
        bool all = true;
        auto need = [&](auto& slot, const char* sym, bool required = true) {
            const QFunctionPointer fn = resolver ? resolver(sym) : lib.resolve(sym);
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(fn);
            if (!slot && required)
                all = false;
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
        need(f.GetLibraryVersion, "FT_GetLibraryVersion", false);
        loaded = all;
        if (!loaded && !resolver)
            lib.unload();
        return loaded;
    }

    TVendorResolver resolver;
    QLibrary lib;
    bool tried = false;
    bool loaded = false;
    TVendorCalls f;
    Handle h = nullptr;
};

} // namespace

std::unique_ptr<TD2xxBackend> FTDI_MakeVendorBackend(TVendorResolver resolve)
{
    return std::make_unique<TVendorBackend>(resolve);
}
