// The built-in backends of the driver interface; each is registered by one line in
// FTDI_RegisterBuiltinBackends (backends.cpp).
#pragma once

#include "usLib/D2XXUnit/d2xx.h"

std::unique_ptr<TD2xxBackend> FTDI_MakeLibFtdiBackend();   // null when built without libftdi1
// The vendor library, loaded at first use. With resolve, its entry points are taken from that
// function by their names instead of from the library file: the seam at the library's calls
// through which a test stands in for the library.
using TVendorResolver = QFunctionPointer (*)(const char* symbol);
std::unique_ptr<TD2xxBackend> FTDI_MakeVendorBackend(TVendorResolver resolve = nullptr);
void FTDI_RegisterBuiltinBackends();
