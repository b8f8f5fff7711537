// Work against the in-process simulated device on the virtual clock: one keep-alive frame
// exchange, one supervision tick, and complete update runs (LIVE through the running firmware; PRIME and RECOVERY
// through the programming pins). Host time is CPU cost only: every device wait jumps the clock.
// virtual_ms is the device time the same work takes on the wire; the driver calls are counted.
#include "benchsim.h"

#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/notify.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/resetall.h"
#include "myProg/shell/startup.h"
#include "sim/simbackend.h"
#include "utLib/log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using benchmark::Counter;

void reportCalls(benchmark::State& state, const TBusCount& sum, qint64 virtualNs, bool withCbus)
{
    const auto avg = Counter::kAvgIterations;
    state.counters["virtual_ms"] = Counter(double(virtualNs) / 1e6, avg);
    state.counters["driver_calls"] = Counter(double(sum.total()), avg);
    state.counters["uart_writes"] = Counter(double(sum.uartWrites), avg);
    state.counters["uart_reads"] = Counter(double(sum.uartReads), avg);
    state.counters["rx_waits"] = Counter(double(sum.rxWaits), avg);
    state.counters["validity_checks"] = Counter(double(sum.validity), avg);
    state.counters["other_calls"] = Counter(double(sum.other), avg);
    if (withCbus) {
        state.counters["cbus_writes"] = Counter(double(sum.cbusWrites + sum.cbusQueuedWrites), avg);
        state.counters["cbus_reads"] = Counter(double(sum.cbusReads + sum.cbusQueuedReads), avg);
        state.counters["cbus_queues"] = Counter(double(sum.cbusQueues), avg);
    }
}

// The run's time on the model next to its bound, and what the bound is made of.
void reportBound(benchmark::State& state, const TBound& b, qint64 virtualNs)
{
    const auto avg = Counter::kAvgIterations;
    state.counters["bound_ms"] = Counter(double(b.totalNs()) / 1e6, avg);
    state.counters["bound_wire_ms"] = Counter(double(b.wireNs) / 1e6, avg);
    state.counters["bound_latency_ms"] = Counter(double(b.latencyNs) / 1e6, avg);
    state.counters["bound_device_ms"] = Counter(double(b.deviceNs) / 1e6, avg);
    state.counters["device_work_ms"] = Counter(double(b.workNs) / 1e6, avg);
    state.counters["bound_transfer_ms"] = Counter(double(b.transferNs) / 1e6, avg);
    state.counters["round_trips"] = Counter(double(b.roundTrips), avg);
    state.counters["x_bound"] = b.totalNs() > 0 ? double(virtualNs) / double(b.totalNs()) : 0.0;
}

// The supervision's keep-alive request (command 0x2E) and its reply. Argument 1: with the frame
// trace on, both frames also go to the protocol log.
void BM_KeepAliveExchange(benchmark::State& state)
{
    TBenchDevice d;
    if (!d.start()) {
        state.SkipWithError(d.why().toStdString().c_str());
        return;
    }
    devTrace = state.range(0) != 0;
    const TBusCount before = d.counter->count;
    const qint64 t0 = d.nowNs();
    for (auto _ : state) {
        DEV_Request(DEV_CMD_ALIVE, 0);
        if (devLastError != DEV_OK) {
            state.SkipWithError(("keep-alive not answered: " + std::to_string(devLastError) + " after " + std::to_string(state.iterations())).c_str());
            return;
        }
    }
    devTrace = false;
    reportCalls(state, d.counter->count.since(before), d.nowNs() - t0, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeepAliveExchange)->ArgName("trace")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One tick of the supervision timer while the device is up and identified: keep-alive, display
// request and rendering of the dot matrix, status and keys. The GUI thread's steady load, without
// the window's own painting.
void BM_SupervisionTick(benchmark::State& state)
{
    resetAll();
    {
        TBenchDevice d;
        if (!d.start()) {
            state.SkipWithError(d.why().toStdString().c_str());
            return;
        }
        SYS_FormCreate(QSize(1280, 1024), QSize(762, 607));
        SUP_RunFor(10'000, [] { return devWatch.cur == 1 && !DEV_TextList().isEmpty(); });
        SUP_RunFor(1'000);   // past the rising edge's identity and text reads
        if (devWatch.cur != 1 || supTimer.intervalMs <= 0) {
            state.SkipWithError("device did not come up under supervision");
        } else {
            const TBusCount before = d.counter->count;
            const qint64 t0 = d.nowNs();
            for (auto _ : state)
                SUP_RunFor(supTimer.intervalMs);
            if (devWatch.cur != 1)
                state.SkipWithError("device lost during the ticks");
            else if (d.view.image(QStringLiteral("IMG_DotMatrix")).isNull())
                state.SkipWithError("the display mirror was never drawn");
            reportCalls(state, d.counter->count.since(before), d.nowNs() - t0, false);
            state.counters["interval_ms"] = supTimer.intervalMs;
        }
        SUP_Reset();
    }
    resetAll();
}
BENCHMARK(BM_SupervisionTick)->Unit(benchmark::kMicrosecond);

// With QRS_BENCH_TIMELINE set, the protocol-log lines of the first run, each after the device
// time since the run's start, go to standard error (with the Flash/Debug switch on, so the rows
// and configuration bytes show): where a run's time goes.
class TTimeline {
public:
    TTimeline(const TBenchDevice& d, qint64 t0)
    {
        LOG_SetTap([&d, t0](const QString& line) {
            fprintf(stderr, "%10.1f ms  %s\n", double(d.nowNs() - t0) / 1e6, qPrintable(line));
        });
    }
    ~TTimeline() { LOG_SetTap(nullptr); }
    TTimeline(const TTimeline&) = delete;
    TTimeline& operator=(const TTimeline&) = delete;
    static bool wanted() { return qEnvironmentVariableIsSet("QRS_BENCH_TIMELINE"); }
};

// One whole update run of the built-in image on a freshly set-up device; set-up and tear-down
// are not timed.
void runUpdate(benchmark::State& state, const TUpdateKind& kind)
{
    TBusCount sum;
    TBound bound;
    qint64 virtualNs = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TPeakMemory mem;
        auto d = std::make_unique<TBenchDevice>();
        if (!d->start(kind.settings)
            || (!kind.useExecutive.isEmpty() && !d->setOption(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), kind.useExecutive))) {
            state.SkipWithError(d->why().toStdString().c_str());
            return;
        }
        const bool timeline = TTimeline::wanted() && state.iterations() == 0;
        if (timeline)
            d->setOption(QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("1"));
        const TBusCount before = d->counter->count;
        auto meter = std::make_unique<TBoundMeter>(*SIM_Bridge(), before);
        const qint64 t0 = d->nowNs();
        mem.begin();
        state.ResumeTiming();

        bool ok = false;
        {
            std::optional<TTimeline> lines;
            if (timeline)
                lines.emplace(*d, t0);
            ok = UPD_Run();
        }

        state.PauseTiming();
        peak = std::max(peak, mem.peakBytes());
        const QStringList memo = d->view.memo(QStringLiteral("MMO_FirmLog"));
        if (!ok || !memo.contains(QStringLiteral("MODE=<") + kind.mode + QStringLiteral(">"))) {
            state.SkipWithError(("update run failed: " + memo.join(QStringLiteral(" | ")).right(300)).toStdString().c_str());
            return;
        }
        sum += d->counter->count.since(before);
        bound += meter->bound(d->counter->count);
        virtualNs += d->nowNs() - t0;
        meter.reset();
        d.reset();
        state.ResumeTiming();
    }
    reportCalls(state, sum, virtualNs, true);
    reportBound(state, bound, virtualNs);
    // The image buffer and its written map are made once per run: about 66 MiB, not a multiple.
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}

void BM_UpdateLive(benchmark::State& state) { runUpdate(state, BENCH_UpdateLive()); }
BENCHMARK(BM_UpdateLive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdatePrime(benchmark::State& state) { runUpdate(state, BENCH_UpdatePrime()); }
BENCHMARK(BM_UpdatePrime)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateRecovery(benchmark::State& state) { runUpdate(state, BENCH_UpdateRecovery()); }
BENCHMARK(BM_UpdateRecovery)->Unit(benchmark::kMillisecond)->Iterations(3);

// The in-circuit runs at other prices of a queued pin transfer (microseconds, the argument): what
// an FT230X that queues slower than assumed would make of them.
TUpdateKind atQueuedPrice(TUpdateKind kind, benchmark::State& state)
{
    kind.settings << QStringLiteral("bridge.usb.queuedUs=%1").arg(state.range(0));
    return kind;
}

void BM_UpdatePrimeAtPrice(benchmark::State& state) { runUpdate(state, atQueuedPrice(BENCH_UpdatePrime(), state)); }
BENCHMARK(BM_UpdatePrimeAtPrice)->ArgName("queuedUs")->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UpdateRecoveryAtPrice(benchmark::State& state) { runUpdate(state, atQueuedPrice(BENCH_UpdateRecovery(), state)); }
BENCHMARK(BM_UpdateRecoveryAtPrice)->ArgName("queuedUs")->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
