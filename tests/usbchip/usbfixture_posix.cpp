// The fixture's look at the D2XX stand-in on Linux, where both drivers run.
#include "usbfixture.h"

#include <dlfcn.h>

bool USB_OnVendorLibrary() { return qEnvironmentVariable("QRS_BRIDGE_DRIVER") == QLatin1String("vendor"); }

void* USB_StandInLibrary()
{
    // The handle dlopen gives for a library already loaded (the program's own load keeps it).
    void* lib = dlopen(QRS_D2XX_STANDIN_DIR "/libftd2xx.so", RTLD_LAZY | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib;
}

QFunctionPointer USB_StandInSymbol(const char* name)
{
    void* lib = USB_StandInLibrary();
    return lib ? reinterpret_cast<QFunctionPointer>(dlsym(lib, name)) : nullptr;
}
