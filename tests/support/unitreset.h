// Puts every unit of the program back into its start state, so each test begins clean whatever
// the test before it left behind. A unit that gains state gets its reset call here, once.
#pragma once

#include "myProg/dataset/dataset.h"
#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/startup.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"

inline void TEST_ResetUnits()
{
    UI_ResetBusy();
    serResetUnit();
    picResetUnit();
    DEV_ResetProtocol();
    LINK_ResetState();
    SUP_Reset();
    DSP_Reset();
    KEY_Reset();
    SYS_ResetState();
    FW_ResetState();
    UPD_ResetState();
    DS_Reset();
}
