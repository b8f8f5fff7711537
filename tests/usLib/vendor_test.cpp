// The vendor library's backend over a stand-in for the library's calls: a bridge whose answer
// comes as one byte and, a while later, the rest.
#include "usLib/D2XXUnit/backends.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

using Handle = void*;
using Cell = quint64;
constexpr qint64 Ms = 1'000'000;

// What the bridge sends, byte by byte with the moment each reaches the driver's buffer.
struct TArrival {
    char byte;
    qint64 atNs;
};
QList<TArrival> arriving;
quint32 readTimeoutMs = 0;
char handleCell;

qsizetype arrived()
{
    const qint64 now = TIM_Clock().nowNs();
    return std::count_if(arriving.begin(), arriving.end(), [now](const TArrival& a) { return a.atNs <= now; });
}

unsigned openEx(void*, quint32, Handle* h)
{
    *h = &handleCell;
    return 0;
}
unsigned queueStatus(Handle, Cell* n)
{
    *n = Cell(arrived());
    return 0;
}
// Returns when len bytes are there or the read time-out has passed, with what came.
unsigned read(Handle, void* data, quint32 len, Cell* got)
{
    TClock& clock = TIM_Clock();
    const qint64 deadline = clock.nowNs() + qint64(readTimeoutMs) * Ms;
    while (arrived() < qsizetype(len) && clock.nowNs() < deadline) {
        qint64 next = deadline;
        for (const TArrival& a : arriving)
            if (a.atNs > clock.nowNs())
                next = std::min(next, a.atNs);
        clock.sleepUntilNs(next);
    }
    const quint32 n = std::min<quint32>(len, quint32(arrived()));
    for (quint32 i = 0; i < n; ++i)
        static_cast<char*>(data)[i] = arriving.takeFirst().byte;
    *got = n;
    return 0;
}
unsigned setTimeouts(Handle, quint32 readMs, quint32)
{
    readTimeoutMs = readMs;
    return 0;
}
unsigned libraryVersion(Cell* v)
{
    *v = 0x00010430;
    return 0;
}
unsigned emptyList(Cell* n)
{
    *n = 0;
    return 0;
}
template <typename... A>
unsigned done(A...)
{
    return 0;
}

template <typename F>
QFunctionPointer call(F* fn)
{
    return reinterpret_cast<QFunctionPointer>(fn);
}

QFunctionPointer library(const char* symbol)
{
    const struct {
        const char* name;
        QFunctionPointer fn;
    } calls[] = {
        {"FT_ListDevices", call(&done<void*, void*, quint32>)},
        {"FT_Open", call(&done<int, Handle*>)},
        {"FT_OpenEx", call(&openEx)},
        {"FT_Close", call(&done<Handle>)},
        {"FT_SetBaudRate", call(&done<Handle, quint32>)},
        {"FT_SetDataCharacteristics", call(&done<Handle, quint8, quint8, quint8>)},
        {"FT_SetFlowControl", call(&done<Handle, quint16, quint8, quint8>)},
        {"FT_SetTimeouts", call(&setTimeouts)},
        {"FT_SetLatencyTimer", call(&done<Handle, quint8>)},
        {"FT_Write", call(&done<Handle, const void*, quint32, Cell*>)},
        {"FT_Read", call(&read)},
        {"FT_GetQueueStatus", call(&queueStatus)},
        {"FT_Purge", call(&done<Handle, quint32>)},
        {"FT_SetRts", call(&done<Handle>)},
        {"FT_ClrRts", call(&done<Handle>)},
        {"FT_SetDtr", call(&done<Handle>)},
        {"FT_ClrDtr", call(&done<Handle>)},
        {"FT_GetModemStatus", call(&done<Handle, Cell*>)},
        {"FT_SetBitMode", call(&done<Handle, quint8, quint8>)},
        {"FT_GetBitMode", call(&done<Handle, quint8*>)},
        {"FT_ReadEE", call(&done<Handle, quint32, quint16*>)},
        {"FT_WriteEE", call(&done<Handle, quint32, quint16>)},
        {"FT_GetLibraryVersion", call(&libraryVersion)},
        {"FT_CreateDeviceInfoList", call(&emptyList)},
        {"FT_GetDeviceInfoDetail", call(&done<quint32, Cell*, Cell*, Cell*, Cell*, char*, char*, Handle*>)},
    };
    for (const auto& c : calls)
        if (std::strcmp(c.name, symbol) == 0)
            return c.fn;
    return nullptr;
}

} // namespace

TEST(VendorBackend, AWaitEndsAtTheFirstByteThatCame)
{
    TScopedVirtualClock clk;
    const qint64 t0 = clk.clock.nowNs();
    arriving = {{'A', t0 + 2 * Ms}, {'0', t0 + 40 * Ms}, {'1', t0 + 40 * Ms}};
    const auto backend = FTDI_MakeVendorBackend({}, library);
    ASSERT_TRUE(backend->present());
    ASSERT_EQ(backend->openBySerial("FT12AB34"), FT_OK);
    ASSERT_EQ(backend->setTimeouts(250, 250), FT_OK);

    EXPECT_TRUE(backend->waitRx(t0 + 250 * Ms));
    EXPECT_LT(clk.clock.nowNs(), t0 + 40 * Ms);
    quint32 waiting = 0;
    ASSERT_EQ(backend->queueStatus(waiting), FT_OK);
    char buf[8] = {};
    quint32 got = 0;
    ASSERT_EQ(backend->read(buf, waiting, got), FT_OK);
    EXPECT_EQ(QByteArray(buf, qsizetype(got)), "A");

    EXPECT_TRUE(backend->waitRx(t0 + 250 * Ms));
    EXPECT_GE(clk.clock.nowNs(), t0 + 40 * Ms);
    EXPECT_LE(clk.clock.nowNs(), t0 + 41 * Ms);
    ASSERT_EQ(backend->read(buf, 2, got), FT_OK);
    EXPECT_EQ(QByteArray(buf, qsizetype(got)), "01");
    EXPECT_FALSE(backend->waitRx(t0 + 250 * Ms));   // nothing more comes
    backend->close();
}
