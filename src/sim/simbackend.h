// Installing the simulated QRS-480V as the bridge driver's only backend: one TSimDevice behind
// the simulated FT230X, with the personalities of every sim module, kept in a state file across
// runs.
//
// Every sim module with a personality declares
//     void SIMX_RegisterKeys();                        // SIM_RegisterKey for each of its settings
//     void SIMX_Attach(TSimDevice& dev, TSimState& state);   // plugs its part into the device
// and, when it keeps data, writes it back in
//     void SIMX_Save(TSimDevice& dev, TSimState& state);
// for X in APP (simapp.h), BOOT (simboot.h), PIC (simpic.h), PARAMS (simparams.h), and is listed
// once in the module table of simbackend.cpp.
#pragma once

#include <QString>

#include <memory>

class TSimDevice;
class TSimBridge;
class TSimState;

// Builds the device (state file optional: empty = defaults in memory; a missing file is created
// with defaults) and registers its bridge as the exclusive driver backend. The device is reset
// (powered up) when the bridge is opened the first time. False with error text when the state
// file cannot be read.
bool SIM_Install(const QString& stateFile = {}, QString* error = nullptr);

// VARNOLUXE_SIMULATOR: unset, empty or "0" = no simulator; "1" = defaults in memory; else a state
// file. True when the simulator was installed; false with error set when it was asked for and
// could not be (the text says why and what to do), false with error empty when it was not asked for.
bool SIM_InstallFromEnvironment(QString* error = nullptr);

// Writes the state (EEPROM, the modules' data) back to the state file; true when there is no file
// (or another program holds the device).
bool SIM_Save(QString* error = nullptr);
// Writes the state when the device changed since the last write, at most every quarter second;
// every driver call on the bridge does this, a host that reaches the device otherwise calls it.
void SIM_SaveChanges();

// The device alone, built from a state with every module's part, for a bridge model of the
// caller's own (the USB-level bridge of the tests); SIM_SaveDevice writes the modules' data back.
std::unique_ptr<TSimDevice> SIM_BuildDevice(TSimState& state);
void SIM_SaveDevice(TSimDevice& dev, TSimState& state);

// Removes the simulator and restores the built-in backends.
void SIM_Uninstall();

bool SIM_Installed();
// Another program had the device when it was installed: this one finds its bridge busy.
bool SIM_HeldElsewhere();
// The file whose lock holds the device of a state file (TFileLock) while a program has it.
QString SIM_LockFile(const QString& stateFile);
TSimDevice* SIM_Device();
TSimBridge* SIM_Bridge();
TSimState* SIM_State();
