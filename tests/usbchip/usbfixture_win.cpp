// The fixture's look at the D2XX stand-in on Windows, where the vendor's library is the driver.
#include "usbfixture.h"

#include <windows.h>

bool USB_OnVendorLibrary() { return true; }

void* USB_StandInLibrary() { return GetModuleHandleW(L"ftd2xx.dll"); }

QFunctionPointer USB_StandInSymbol(const char* name)
{
    const HMODULE lib = GetModuleHandleW(L"ftd2xx.dll");
    return lib ? reinterpret_cast<QFunctionPointer>(GetProcAddress(lib, name)) : nullptr;
}
