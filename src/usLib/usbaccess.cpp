/*
 * Works out why a USB device file was refused and words the remedy. USL_UsbAccess gathers the
 * facts from the file system and the environment; USL_AccessAdvice then picks one of three
 * messages from that record alone, without touching the disk.
 */
#include "usLib/usbaccess.h"

#include "usLib/uslsysfs.h"
#include "utLib/env.h"

#include <QFileInfo>

namespace {

// Where udev reads rules from, the administrator's folder first.
const char* const RuleFolders[] = {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/lib/udev/rules.d/",
                                   "/lib/udev/rules.d/"};

QString ruleSource()
{
    // The name is appended without a separator, so the work folder must end in a slash.
    const QString inTree = ENV_WorkFolder() + QStringLiteral("resources/udev/") + QLatin1String(USL_UdevRuleName);
    return QFileInfo::exists(inTree) ? inTree : QString::fromLatin1(USL_UdevRuleName);
}

} // namespace

TUSB_ACCESS USL_UsbAccess(const QString& deviceFile)
{
    TUSB_ACCESS a;
    a.deviceFile = deviceFile;
    // Only the lookup gets the system root: with root "/tmp/t", "/dev/bus/usb/001/004" is read
    // below "/tmp/t", while deviceFile keeps the name shown to the user.
    a.fileGroup = QFileInfo(USL_SystemPath(deviceFile)).group();
    // One folder holding the rule is enough; once found, the remaining folders are not looked up.
    for (const char* folder : RuleFolders)
        a.ruleInstalled = a.ruleInstalled || QFileInfo::exists(USL_SystemPath(QLatin1String(folder) + QLatin1String(USL_UdevRuleName)));
    a.ruleSource = ruleSource();
    a.user = ENV_UserName();
    return a;
}

QString USL_AccessAdvice(const TUSB_ACCESS& a)
{
    // Without a known name, the shell fills in $USER when the command is run.
    const QString user = a.user.isEmpty() ? QStringLiteral("$USER") : a.user;
    if (!a.ruleInstalled)
        return QStringLiteral("no permission to open it: the bridge's udev rule %1 is not installed; install it with: "
                              "sudo install -m 0644 %2 /etc/udev/rules.d/ && sudo udevadm control --reload-rules && "
                              "sudo udevadm trigger --action=add --subsystem-match=usb --attr-match=idVendor=0403 "
                              "--attr-match=idProduct=6015")
            .arg(QLatin1String(USL_UdevRuleName), a.ruleSource);
    // Group membership is not looked up here; it is inferred from the refusal once rule and group
    // are both right.
    if (a.fileGroup == QLatin1String(USL_UdevGroup))
        return QStringLiteral("no permission to open it: %1 belongs to group %2, which %3 is not in; add the user "
                              "with: sudo usermod -aG %2 %3 (then log out and in again)")
            .arg(a.deviceFile, QLatin1String(USL_UdevGroup), user);
    // An empty group, as for a device file that has vanished, shows as "?".
    return QStringLiteral("no permission to open it: the udev rule %2 is installed, but %1 belongs to "
                          "group %3, not %4: unplug the device and plug it in again (the rule takes only the "
                          "descriptions \"QRS-480V\" and \"FT230X Basic UART\")")
        .arg(a.deviceFile, QLatin1String(USL_UdevRuleName), a.fileGroup.isEmpty() ? QStringLiteral("?") : a.fileGroup,
             QLatin1String(USL_UdevGroup));
}
