// Reading the kernel's device attributes, shared by port discovery and the libftdi1 backend.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Where the kernel's /sys and /dev trees are looked up: "" for the system's own, or a folder
// holding stand-in sys/ and dev/ trees (tests of the bridge backends without hardware). Names
// shown to the user stay "/dev/...".
inline QString& USL_SystemRoot()
{
    static QString root;
    return root;
}
inline void USL_SetSystemRoot(const QString& folder) { USL_SystemRoot() = folder; }
inline QString USL_SystemPath(const QString& path) { return USL_SystemRoot() + path; }

// One attribute file below /sys, trimmed; "" when it cannot be read.
inline QString USL_ReadSysfs(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// The kernel's serial port ("/dev/ttyUSB0") of the USB device whose sysfs folder (the one holding
// idVendor) match accepts; "" when the serial driver offers none for it.
template <typename F>
QString USL_TtyOfUsbDevice(F&& match)
{
    const QDir ttys(USL_SystemPath(QStringLiteral("/sys/class/tty")));
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QFileInfo link(ttys.filePath(name) + QStringLiteral("/device"));
        if (!link.exists())
            continue;
        QDir d(link.canonicalFilePath());
        for (int up = 0; up < 4; ++up) {
            if (QFileInfo::exists(d.filePath(QStringLiteral("idVendor")))) {
                if (match(d))
                    return QStringLiteral("/dev/") + name;
                break;
            }
            if (!d.cdUp())
                break;
        }
    }
    return {};
}
