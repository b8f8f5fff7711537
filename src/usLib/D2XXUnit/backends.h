// The built-in backends of the driver interface; each is registered by one line in
// FTDI_RegisterBuiltinBackends (backends.cpp).
#pragma once

#include "usLib/D2XXUnit/d2xx.h"

std::unique_ptr<TD2xxBackend> FTDI_MakeLibFtdiBackend();   // null when built without libftdi1
std::unique_ptr<TD2xxBackend> FTDI_MakeVendorBackend();    // the vendor library, loaded at first use
void FTDI_RegisterBuiltinBackends();
