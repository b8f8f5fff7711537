// The simulator's state file: loaded, its settings checked and the simulated device built from it
// (identity, hours, operating time, fault rules).
#include "fuzzsupport.h"
#include "sim/simbackend.h"
#include "sim/simstate.h"
#include "utLib/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TScopedVirtualClock clock;
    const QString path = FZ_File(QStringLiteral("state.json"), data, size);
    TSimState state;
    if (!state.load(path))
        return 0;
    if (SIM_Install(path))
        SIM_Uninstall();
    return 0;
}
