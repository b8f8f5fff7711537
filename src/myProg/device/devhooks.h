// What the identity panel leaves to the firmware-image side (the version colour and the update
// button follow the comparison of the device's firmware with the current image).
#pragma once

#include <QtGlobal>
#include <functional>

struct TDEVICE_INFO;

struct TDEV_IDENTITY_HOOKS {
    std::function<void(const TDEVICE_INFO&)> showVersion;       // font colour and style of LB_DevVer
    std::function<void(const TDEVICE_INFO&)> showUpdateButton;  // BTN_PicUpdate caption, SHP_Update brush
    std::function<void()> resetUpdateButton;                    // "FLASH" + CR + image version, button face
};
extern TDEV_IDENTITY_HOOKS devIdentityHooks;
