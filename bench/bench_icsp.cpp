// The in-circuit programmer through the simulated programming pins: the ICSP primitives, one
// standard-ICSP row of 128 instructions and one executive PROGP row, as host CPU time and as
// CBUS driver calls (each bus write or read is one call; nothing is cached or batched).
#include "benchsim.h"

#include "upicLib/pic.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using benchmark::Counter;

QByteArray packedRow()
{
    QByteArray row;
    for (int i = 0; i < 384; ++i)
        row.append(char((31 + i * 7) & 0xFF));
    return row;
}

// Runs op per iteration and reports the bus calls and device time it took on average. between,
// when given, runs untimed after each iteration (to erase what op programmed).
void runOnPins(benchmark::State& state, TBenchPins& pins, const std::function<bool()>& op,
               const std::function<void()>& between = {})
{
    if (!pins.ready()) {
        state.SkipWithError(pins.why().toStdString().c_str());
        return;
    }
    const TBusCount before = pins.counter->count;
    qint64 virtualNs = 0;
    for (auto _ : state) {
        const qint64 t0 = pins.clock.clock.nowNs();
        if (!op()) {
            state.SkipWithError(("programmer operation failed: " + picCfg().err.msg).toStdString().c_str());
            return;
        }
        virtualNs += pins.clock.clock.nowNs() - t0;
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
    }
    const TBusCount calls = pins.counter->count.since(before);
    const auto avg = Counter::kAvgIterations;
    state.counters["cbus_writes"] = Counter(double(calls.cbusWrites + calls.cbusQueuedWrites), avg);
    state.counters["cbus_reads"] = Counter(double(calls.cbusReads + calls.cbusQueuedReads), avg);
    state.counters["cbus_queues"] = Counter(double(calls.cbusQueues), avg);
    state.counters["validity_checks"] = Counter(double(calls.validity), avg);
    state.counters["driver_calls"] = Counter(double(calls.total()), avg);
    state.counters["virtual_ms"] = Counter(double(virtualNs) / 1e6, avg);
}

void BM_IcspSix(benchmark::State& state)
{
    TBenchPins pins;
    runOnPins(state, pins, [] { picSix(0x000000); return true; });
}
BENCHMARK(BM_IcspSix)->Unit(benchmark::kMicrosecond);

void BM_IcspRegout(benchmark::State& state)
{
    TBenchPins pins;
    runOnPins(state, pins, [] { benchmark::DoNotOptimize(picRegout()); return true; });
}
BENCHMARK(BM_IcspRegout)->Unit(benchmark::kMicrosecond);

// The 32 groups of latch loads of one row alone (with their table-page set-up).
void BM_IcspLoadLatches(benchmark::State& state)
{
    TBenchPins pins;
    const QByteArray row = packedRow();
    runOnPins(state, pins, [&] { picLoadLatches(row); return true; });
}
BENCHMARK(BM_IcspLoadLatches)->Unit(benchmark::kMillisecond);

// One row of 128 instructions by standard ICSP, the completion poll included.
void BM_IcspWriteRow(benchmark::State& state)
{
    TBenchPins pins;
    const QByteArray row = packedRow();
    runOnPins(state, pins, [&] { return picWriteRow(0x000800, row); },
              [&] { pins.dev.flash.erasePage(0x000800); });
}
BENCHMARK(BM_IcspWriteRow)->Unit(benchmark::kMillisecond);

// One row of 128 instructions as an executive PROGP packet, its programming time included.
void BM_ExecutiveProgRow(benchmark::State& state)
{
    TBenchPins pins;
    if (pins.ready())
        picEnterEicsp();
    const QByteArray row = packedRow();
    runOnPins(state, pins, [&] { return picProgRow(0x000C00, row); },
              [&] { pins.dev.flash.erasePage(0x000C00); });
}
BENCHMARK(BM_ExecutiveProgRow)->Unit(benchmark::kMillisecond);

// What `qrsflash icsp-id` costs on the pins: mode entry, DEVID, the executive's ID words and the
// configuration registers read by ICSP, the restart pulse.
void BM_IcspId(benchmark::State& state)
{
    TBenchPins pins;
    runOnPins(state, pins, [] { return BENCH_IcspIdentify(); });
}
BENCHMARK(BM_IcspId)->Unit(benchmark::kMillisecond);

} // namespace
