// The simulated QRS-480V behind its bridge, the link open, on a virtual clock: the device the
// targets that exchange frames talk to (one per process, set up on first use).
#pragma once

#include "fuzzsupport.h"
#include "myProg/device/link.h"
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/uiview.h"

#include <cstdlib>

inline TSimApp* FZ_SimulatedDevice()
{
    static TScopedVirtualClock clock;
    static TRecordingView view;
    ENV_Reset();
    TENV_PROBE_INPUT in;
    in.programFile = FZ_Folder() + QStringLiteral("Varnoluxe");
    ENV_Probe(in);
    UI_SetView(&view);
    if (!SIM_Install() || (LINK_Connect(), !serValid()))
        std::abort();
    SIM_Device()->runApplication(clock.clock.nowNs());
    return SIMAPP_Of(*SIM_Device());
}
