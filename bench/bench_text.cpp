// The masked pattern search over a 1 MiB image and the protocol log's line append (open, append,
// close for every line).
#include "benchsim.h"

#include "myProg/firmware/fwimage.h"
#include "udLib/dictionary.h"
#include "utLib/chkfile.h"
#include "uhLib/ihex.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int OneMiB = 1 << 20;

// 1 MiB of erased flash: the plain signature marker is tried at every offset and never found.
void BM_FindPatternMissInErasedImage(benchmark::State& state)
{
    const QByteArray image(OneMiB, HEX_Blank);
    const QString pattern = QString::fromLatin1(FW_VersionKey);
    QByteArray hit;
    for (auto _ : state) {
        const bool found = STR_FindPattern(pattern, image, 50, hit);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * OneMiB);
}
BENCHMARK(BM_FindPatternMissInErasedImage)->Unit(benchmark::kMillisecond);

// 1 MiB of text-like bytes with the marker only at its end: many starts match a few characters,
// the masked classes included, before they fail.
void BM_FindPatternMaskedNearEnd(benchmark::State& state)
{
    QByteArray image(OneMiB, '\0');
    quint32 seed = 12345;
    const char alphabet[] = "V1aZ09fS_x";   // no "=": only the planted text matches
    for (char& c : image) {
        seed = seed * 1103515245u + 12345u;
        c = alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
    }
    const QByteArray tail("VER12=AB3FS_done");
    image.replace(OneMiB - tail.size() - 8, tail.size(), tail);
    const QString pattern = QString::fromUtf8("§§§##=$$°°|_");
    QByteArray hit;
    for (auto _ : state) {
        if (!STR_FindPattern(pattern, image, 50, hit)) {
            state.SkipWithError("marker not found");
            return;
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * OneMiB);
}
BENCHMARK(BM_FindPatternMaskedNearEnd)->Unit(benchmark::kMillisecond);

// The real use: version and SID read out of the loaded 1 MiB scan image of the built-in firmware.
void BM_ReadFirmwareSignature(benchmark::State& state)
{
    const QStringList lines = BENCH_FirmwareLines();
    QByteArray scan(HEX_ScanSize, HEX_Blank);
    THEX_LOAD r;
    if (lines.isEmpty() || hLoadFromTSLHex(lines, scan, nullptr, 0, 0, HEX_ScanMax, true, r) != 0) {
        state.SkipWithError("built-in firmware image does not load");
        return;
    }
    QString version, sid;
    for (auto _ : state) {
        if (!FW_ReadSignature(scan, r.count, version, sid)) {
            state.SkipWithError("no signature in the built-in image");
            return;
        }
        benchmark::DoNotOptimize(version);
    }
    state.SetBytesProcessed(state.iterations() * HEX_ScanSize);
}
BENCHMARK(BM_ReadFirmwareSignature)->Unit(benchmark::kMillisecond);

// One protocol-log line: existence check, open, append, close. Argument 1: all three line
// prefixes (date-time, elapsed ticks, delta) on; 0: the bare text.
void BM_LogWriteLine(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    LOG_Reset();
    LOG_SetFile(dir.filePath(QStringLiteral("_protocol_.log")));
    TLOG_OPTIONS options;
    options.stamp = options.ticks = options.delta = state.range(0) != 0;
    LOG_SetOptions(options);
    LOG_Create();
    const QString line = QStringLiteral("DEV_Identify() serial=<QRS00001> vers=<G10.31> hours=<1234>");
    for (auto _ : state)
        LOG_Write(line);
    state.SetItemsProcessed(state.iterations());
    LOG_Reset();
}
BENCHMARK(BM_LogWriteLine)->ArgName("prefixes")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The ID check of a dictionary with n entries (all IDs distinct, the last one twice): the time
// grows with n, not with its square.
void BM_DictionaryIdCheck(benchmark::State& state)
{
    const int n = int(state.range(0));
    QTemporaryDir dir;
    QStringList lines{QStringLiteral("Dictionary \"B\""), QStringLiteral("[B]"), QStringLiteral("[BBB]"), QStringLiteral("[DICTIONARY]")};
    for (int i = 0; i < n; ++i)
        lines << FMT_Hex(quint64(i + 1), 8) + QStringLiteral(" text");
    lines << FMT_Hex(quint64(n), 8) + QStringLiteral(" again") << QStringLiteral("CheckSum=<0>");
    const QString path = dir.filePath(QStringLiteral("Dict_B.txt"));
    CHK_WriteLines(path, lines, TCHK_ENCODING::CodePage);
    for (auto _ : state)
        benchmark::DoNotOptimize(LANG_ValidateIds(path, 0, 0xFFFFFFFFu));
    state.SetComplexityN(n);
}
BENCHMARK(BM_DictionaryIdCheck)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

