#include "myProg/shell/resetall.h"

#include "myProg/dataset/dataset.h"
#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/link.h"
#include "myProg/device/notify.h"
#include "myProg/device/progress.h"
#include "myProg/device/settings.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/startup.h"
#include "udLib/dictionary.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"

void resetAll()
{
    CHK_ResetKeys();
    CHK_ResetWriteFaults();
    LANG_Reset();
    hClearError();
    UI_ResetBusy();
    PRO_Reset();
    serResetUnit();
    FTDI_ResetUnit();
    picResetUnit();
    DEV_ResetProtocol();
    DEV_ResetInfo();
    LINK_ResetState();
    SUP_Reset();
    DSP_Reset();
    KEY_Reset();
    NOFY_Destroy();
    DEV_TextList().clear();
    SYS_ResetSettings();
    SYS_ResetState();
    FW_ResetState();
    UPD_ResetState();
    DS_Reset();
}
