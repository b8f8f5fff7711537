// What the firmware unit needs from the shell, in one place: the busy view of long operations,
// the abort request, the sounds and the device state machine.
#pragma once

#include <QString>

void FWS_BusyOn();                 // UI_SetBusyMode on
void FWS_BusyOff();                // UI_SetBusyMode off: waits for the acknowledgement
bool FWS_RequestAbort();           // UI_RequestAbort: true when no busy view was active
void FWS_PlaySound(int id);        // SND_Play
void FWS_Result(bool ok);          // SND_Result
bool FWS_DeviceConnected();        // device state machine in state 1
void FWS_DeviceStateZero();        // device state machine back to state 0

// Sounds of the update run.
constexpr int FWS_SndKey = 30;
constexpr int FWS_SndDida = 17;
