// The window's start as the program makes it, from the window's construction to its first frame
// drawn (off screen): controls and menus, the supervision's watches, the start-up sequence with
// its settings and dictionaries, the show and the paint. The environment probe, the simulated
// device's installation and what the start leaves for after the first frame are not timed.
#include "benchsim.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/resetall.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "sim/simbackend.h"
#include "usLib/serobj.h"
#include "utLib/env.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_WindowStartToFirstFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        BENCH_ProbeIn(dir);
        resetAll();   // a fresh program: the built-in firmware not decoded yet either
        QString error;
        if (!SIM_Install(QString(), &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.ResumeTiming();
        {
            TForm1 form;
            SYS_Initialize({});
            form.show();
            while (!form.firstFrameDrawn())
                QApplication::processEvents(QEventLoop::AllEvents);
            state.PauseTiming();
            benchmark::DoNotOptimize(FW_Current().version);   // the decode, after the frame
            SYS_FormDestroy();
        }
        serClose();
        SIM_Uninstall();
        resetAll();
        state.ResumeTiming();
    }
    ENV_Reset();
}
BENCHMARK(BM_WindowStartToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
