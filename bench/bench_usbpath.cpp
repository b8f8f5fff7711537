// Update runs through the real bridge backend and the unmodified system libftdi1, against the
// FT230X at the USB level (tests/usbchip) with the simulated device behind it: what each kind of
// run costs in USB transfers, and in device time when every control transfer costs its round trip
// of 1 ms (asynchronous transfers queued back to back 0.125 ms each).
#ifdef QRS_BENCH_USB

#include "benchsim.h"
#include "usbbus.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "sim/simbackend.h"
#include "sim/simstate.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using benchmark::Counter;

void runUsbUpdate(benchmark::State& state, const TUpdateKind& kind, const std::function<bool()>& run = [] { return UPD_Run(); })
{
    TUsbCounts sum;
    qint64 virtualNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TSimDevice> device;
        {
            TBenchDevice d;   // program folder, view, virtual clock
            USB_Bus().reset();
            SIM_RegisterAllKeys();
            TSimState simState;
            QString error;
            for (const QString& s : kind.settings) {
                if (!simState.apply(s, &error)) {
                    state.SkipWithError((s + QStringLiteral(": ") + error).toStdString().c_str());
                    return;
                }
            }
            device = SIM_BuildDevice(simState);
            TSimDevice* dev = device.get();
            USB_Bus().plug(TUsbChip::deviceImage(simState.value(QStringLiteral("bridge.serial"))), dev,
                           [dev](qint64 t) { dev->reset(t); });
            FTDI_ResetBackends();
            FTDI_Initialize();
            if (!kind.useExecutive.isEmpty())
                d.setOption(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), kind.useExecutive);
            LINK_Connect();
            d.clock.clock.advanceMs(100);
            FW_Initialize();
            const TUsbCounts before = USB_Bus().counts;
            const qint64 t0 = d.nowNs();
            state.ResumeTiming();

            const bool ok = run();

            state.PauseTiming();
            const QStringList memo = d.view.memo(QStringLiteral("MMO_FirmLog"));
            if (!ok || (!kind.mode.isEmpty() && !memo.contains(QStringLiteral("MODE=<") + kind.mode + QStringLiteral(">")))) {
                state.SkipWithError(("update run failed: " + memo.join(QStringLiteral(" | ")).right(300)).toStdString().c_str());
                return;
            }
            const TUsbCounts& now = USB_Bus().counts;
            sum.control += now.control - before.control;
            sum.bulkIn += now.bulkIn - before.bulkIn;
            sum.bulkOut += now.bulkOut - before.bulkOut;
            sum.asyncSubmitted += now.asyncSubmitted - before.asyncSubmitted;
            virtualNs += d.nowNs() - t0;
            serClose();
        }
        USB_Bus().reset();
        FTDI_ResetBackends();
        device.reset();
        state.ResumeTiming();
    }
    const auto avg = Counter::kAvgIterations;
    state.counters["usb_control"] = Counter(double(sum.control), avg);
    state.counters["usb_bulk_in"] = Counter(double(sum.bulkIn), avg);
    state.counters["usb_bulk_out"] = Counter(double(sum.bulkOut), avg);
    state.counters["usb_async"] = Counter(double(sum.asyncSubmitted), avg);
    state.counters["virtual_ms"] = Counter(double(virtualNs) / 1e6, avg);
}

void BM_UsbUpdateLive(benchmark::State& state) { runUsbUpdate(state, BENCH_UpdateLive()); }
BENCHMARK(BM_UsbUpdateLive)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UsbUpdatePrime(benchmark::State& state) { runUsbUpdate(state, BENCH_UpdatePrime()); }
BENCHMARK(BM_UsbUpdatePrime)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UsbUpdateRecovery(benchmark::State& state) { runUsbUpdate(state, BENCH_UpdateRecovery()); }
BENCHMARK(BM_UsbUpdateRecovery)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UsbIcspId(benchmark::State& state) { runUsbUpdate(state, BENCH_IcspIdDevice(), BENCH_IcspIdentify); }
BENCHMARK(BM_UsbIcspId)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

#endif
