#include "myProg/firmware/fwshell.h"

#include "myProg/shell/busy.h"
#include "myProg/shell/sound.h"
#include "myProg/shell/supervision.h"

void FWS_BusyOn() { UI_SetBusyMode(true); }

void FWS_BusyOff() { UI_SetBusyMode(false); }

bool FWS_RequestAbort() { return UI_RequestAbort(); }

void FWS_PlaySound(int id) { SND_Play(id); }

void FWS_Result(bool ok) { SND_Result(ok); }

bool FWS_DeviceConnected() { return devWatch.cur == 1; }

// The next tick that finds the device answering identifies it again.
void FWS_DeviceStateZero() { devWatch.cur = devWatch.prev = 0; }
