// Texts of parameters in the device's character code: names, units, string values, and the
// enumeration texts of the device text list.
#pragma once

#include <QByteArray>
#include <QString>

QString PRM_DeviceText(const QByteArray& bytes);
// The device text list's entry for (base + index), column 0: the text in double quotes, or
// "?" + index + "?" when the list has none.
QString PRM_EnumText(int base, quint8 index);
