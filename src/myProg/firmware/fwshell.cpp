/*
 * Forwards the firmware unit's requests to the busy view, sound and supervision modules without
 * keeping state; only device state 1 counts as connected.
 */
#include "myProg/firmware/fwshell.h"

#include "myProg/device/busy.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"

void FWS_BusyOn() { UI_SetBusyMode(true); }

void FWS_BusyOff() { UI_SetBusyMode(false); }

bool FWS_RequestAbort() { return UI_RequestAbort(); }

void FWS_PlaySound(int id) { SND_Play(id); }

void FWS_Result(bool ok) { SND_Result(ok); }

bool FWS_DeviceConnected() { return devWatch.cur == 1; }

void FWS_DeviceStateZero() { SUP_IdentifyAgain(); }
