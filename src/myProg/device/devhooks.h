// What the identity panel leaves to the firmware-image side (the version colour and the update
// button follow the comparison of the device's firmware with the current image), and the panel's
// colours (0xBBGGRR).
#pragma once

#include <QtGlobal>
#include <functional>

struct TDEVICE_INFO;

constexpr quint32 DEV_ClrRed = 0x0000FF;
constexpr quint32 DEV_ClrOrange = 0x0080FF;
constexpr quint32 DEV_ClrYellow = 0x00FFFF;
constexpr quint32 DEV_ClrLime = 0x00FF00;
constexpr quint32 DEV_ClrSilver = 0xC0C0C0;
constexpr quint32 DEV_ClrBtnFace = 0xFF00000F;   // the system's button-face colour

struct TDEV_IDENTITY_HOOKS {
    std::function<void(const TDEVICE_INFO&)> showVersion;       // font colour and style of LB_DevVer
    std::function<void(const TDEVICE_INFO&)> showUpdateButton;  // BTN_PicUpdate caption, SHP_Update brush
    std::function<void()> resetUpdateButton;                    // "FLASH" + CR + image version, button face
};
extern TDEV_IDENTITY_HOOKS devIdentityHooks;
