#include "usLib/D2XXUnit/backends.h"

#include <QtGlobal>

// One driver for the real bridges, so a bridge is never listed twice: libftdi1 where it was built
// in, the vendor's library otherwise, or when QRS_BRIDGE_DRIVER=vendor asks for it.
void FTDI_RegisterBuiltinBackends()
{
    const bool vendorAsked = qEnvironmentVariable("QRS_BRIDGE_DRIVER") == QLatin1String("vendor");
    if (!vendorAsked) {
        if (auto b = FTDI_MakeLibFtdiBackend()) {
            FTDI_RegisterBackend(std::move(b));
            return;
        }
    }
    FTDI_RegisterBackend(FTDI_MakeVendorBackend());
}
