// Loading the built-in firmware image with the HEX loader: the update run's load into the full
// programming window (buffer and written map allocated and filled once per run, as the run does),
// the same load into buffers already there, the 1 MiB signature-scan load, and cutting the
// loaded image into flash rows.
#include "benchsim.h"

#include "uhLib/ihex.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const QStringList& firmwareLines()
{
    static const QStringList lines = BENCH_FirmwareLines();
    return lines;
}

bool haveImage(benchmark::State& state)
{
    if (firmwareLines().isEmpty()) {
        state.SkipWithError("built-in firmware resource missing");
        return false;
    }
    return true;
}

void reportLoad(benchmark::State& state, const THEX_LOAD& r)
{
    state.SetItemsProcessed(state.iterations() * firmwareLines().size());
    state.counters["records"] = double(firmwareLines().size());
    state.counters["bytes_stored"] = double(r.count);
}

// Reading the resource into lines (decoding and splitting), before any load.
void BM_FirmwareResourceToLines(benchmark::State& state)
{
    for (auto _ : state) {
        QStringList lines = BENCH_FirmwareLines();
        benchmark::DoNotOptimize(lines);
        if (lines.isEmpty()) {
            state.SkipWithError("built-in firmware resource missing");
            return;
        }
    }
}
BENCHMARK(BM_FirmwareResourceToLines)->Unit(benchmark::kMillisecond);

// What one update run does: the paged 33 MiB programming window made, the strict load, freed
// again. peak_MiB is the resident memory this adds at its highest (the line list already exists).
void BM_HexLoadFirmwareImage(benchmark::State& state)
{
    if (!haveImage(state))
        return;
    THEX_LOAD r;
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TPeakMemory mem;
        mem.begin();
        state.ResumeTiming();
        {
            THexImage image(HEX_ImageSize);
            if (hLoadFromTSLHex(firmwareLines(), image, 0, 0, HEX_ImageMax, false, r) != 0) {
                state.SkipWithError("built-in image does not load");
                return;
            }
            benchmark::DoNotOptimize(image.at(0));
            state.PauseTiming();
            peak = std::max(peak, mem.peakBytes());
            state.ResumeTiming();
        }
    }
    reportLoad(state, r);
    state.counters["window_MiB"] = HEX_ImageSize / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_HexLoadFirmwareImage)->Unit(benchmark::kMillisecond);

// The loader's own pass: the same load into flat buffers that already exist.
void BM_HexLoadIntoExistingBuffers(benchmark::State& state)
{
    if (!haveImage(state))
        return;
    QByteArray image(int(HEX_ImageSize), HEX_Blank);
    QByteArray map(int(HEX_ImageSize), '\0');
    THEX_LOAD r;
    for (auto _ : state) {
        if (hLoadFromTSLHex(firmwareLines(), image, &map, 0, 0, HEX_ImageMax, false, r) != 0) {
            state.SkipWithError("built-in image does not load");
            return;
        }
        benchmark::DoNotOptimize(image.constData());
    }
    reportLoad(state, r);
}
BENCHMARK(BM_HexLoadIntoExistingBuffers)->Unit(benchmark::kMillisecond);

// The signature scan's load: 1 MiB window, configuration records skipped.
void BM_HexLoadSignatureWindow(benchmark::State& state)
{
    if (!haveImage(state))
        return;
    THEX_LOAD r;
    for (auto _ : state) {
        QByteArray scan(int(HEX_ScanSize), HEX_Blank);
        if (hLoadFromTSLHex(firmwareLines(), scan, nullptr, 0, 0, HEX_ScanMax, true, r) != 0) {
            state.SkipWithError("built-in image does not load in the scan window");
            return;
        }
        benchmark::DoNotOptimize(scan.constData());
    }
    reportLoad(state, r);
}
BENCHMARK(BM_HexLoadSignatureWindow)->Unit(benchmark::kMillisecond);

// Every program-memory row of the loaded (paged) image cut and packed (128 instructions per row).
void BM_CutImageIntoRows(benchmark::State& state)
{
    if (!haveImage(state))
        return;
    THexImage image(HEX_ImageSize);
    THEX_LOAD r;
    if (hLoadFromTSLHex(firmwareLines(), image, 0, 0, HEX_ImageMax, false, r) != 0) {
        state.SkipWithError("built-in image does not load");
        return;
    }
    constexpr int Rows = 1368;   // 0x000000-0x0557FF, 256 address units per row
    int withData = 0;
    for (auto _ : state) {
        withData = 0;
        QByteArray packed;
        for (int row = 0; row < Rows; ++row)
            withData += picGetRow(image, quint32(row) * 512, 128, packed) ? 1 : 0;
        benchmark::DoNotOptimize(withData);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["rows_with_data"] = withData;
}
BENCHMARK(BM_CutImageIntoRows)->Unit(benchmark::kMicrosecond);

} // namespace
