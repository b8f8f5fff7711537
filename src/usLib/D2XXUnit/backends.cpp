#include "usLib/D2XXUnit/backends.h"

void FTDI_RegisterBuiltinBackends()
{
    if (auto b = FTDI_MakeLibFtdiBackend())
        FTDI_RegisterBackend(std::move(b));
    FTDI_RegisterBackend(FTDI_MakeVendorBackend());
}
