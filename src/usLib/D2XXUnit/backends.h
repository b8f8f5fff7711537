// The built-in backends of the driver interface; each is registered by one line in
// FTDI_RegisterBuiltinBackends (backends.cpp), which follows the driver choice.
#pragma once

#include "usLib/D2XXUnit/d2xx.h"

#include <QStringList>

std::unique_ptr<TD2xxBackend> FTDI_MakeLibFtdiBackend();   // null when built without libftdi1
// The vendor library (file: its name, "" for the platform's), loaded at first use. With resolve,
// its entry points are taken from that function by their names instead of from the library file:
// the seam at the library's calls through which a test stands in for the library.
using TVendorResolver = QFunctionPointer (*)(const char* symbol);
std::unique_ptr<TD2xxBackend> FTDI_MakeVendorBackend(const QString& file = {}, TVendorResolver resolve = nullptr);
void FTDI_RegisterBuiltinBackends();

// The driver for real bridges: "auto" (libftdi1 where it was built in, the vendor's library
// otherwise), "libftdi1" or "vendor". A choice other than "auto" wins over QRS_BRIDGE_DRIVER.
const QStringList& FTDI_DriverNames();
// False for a name not in the list. A new choice registers the built-in backends again.
bool FTDI_ChooseDriver(const QString& name);
QString FTDI_DriverChoice();      // the choice in force, the environment's included
// The driver in use, its version and how it was chosen ("vendor 00010430 (chosen)"), or why it
// is missing.
QString FTDI_DriverSummary();
