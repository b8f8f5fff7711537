#include "myProg/firmware/fwshell.h"

#include "myProg/shell/supervision.h"
#include "utLib/uiview.h"

namespace {
bool fallbackBusy = false;
}

void FWS_BusyOn()
{
    fallbackBusy = true;
    UI_View().memoClear(QStringLiteral("MMO_FirmLog"));
}

void FWS_BusyOff() { fallbackBusy = false; }

bool FWS_RequestAbort() { return !fallbackBusy; }

void FWS_PlaySound(int id) { (void)id; }

void FWS_Result(bool ok) { (void)ok; }

bool FWS_DeviceConnected() { return devWatch.cur == 1; }

// The next tick that finds the device answering identifies it again.
void FWS_DeviceStateZero() { devWatch.cur = devWatch.prev = 0; }
