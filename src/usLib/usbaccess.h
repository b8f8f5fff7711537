// Why this user may not open a USB bridge the system lists, and what fixes it: the bridge's udev
// rule (resources/udev/, installed by the package) gives the device to the plugdev group and to
// the user at the seat.
#pragma once

#include <QString>

constexpr const char* USL_UdevRuleName = "60-qrs480v-bridge.rules";
constexpr const char* USL_UdevGroup = "plugdev";

// What the machine shows about one refused device file.
struct TUSB_ACCESS {
    QString deviceFile;     // "/dev/bus/usb/001/004"
    QString fileGroup;      // the group the device file belongs to
    bool ruleInstalled = false;
    QString ruleSource;     // the rule file to install: the source tree's, or just its name
    QString user;
};

// Looks at the rule folders, the device file and the user.
TUSB_ACCESS USL_UsbAccess(const QString& deviceFile);
// One line for the technician: what is wrong and the exact command that mends it.
QString USL_AccessAdvice(const TUSB_ACCESS& access);
