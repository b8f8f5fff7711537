// Entry of the benchmark program: a Qt widget application on the offscreen platform (the units
// expect one, as in the program, and the window's start builds the window) with the window
// program's desktop services, then Google Benchmark with its usual command line.
#include "utLib/render/render.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UI_InstallRenderer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
