// Reading the kernel's device attributes, shared by port discovery and the libftdi1 backend.
#pragma once

#include <QFile>
#include <QString>

// One attribute file below /sys, trimmed; "" when it cannot be read.
inline QString USL_ReadSysfs(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}
