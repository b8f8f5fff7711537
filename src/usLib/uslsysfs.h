// Reading the kernel's device attributes, shared by port discovery and the libftdi1 backend.
#pragma once

#include <QFile>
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
