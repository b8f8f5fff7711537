// The COM ports of a Windows system: the values of the registry key the serial drivers fill.
#include "usLib/portlist.h"

#include <windows.h>

#include <iterator>

QStringList PORT_SystemSerialDevices()
{
    QStringList ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    // Every value as a string, in the key's order; the empty ones and later duplicates left out.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = DWORD(std::size(name));
        wchar_t data[256];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS rc = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = 0;
        const QString port = QString::fromWCharArray(data).trimmed();
        if (!port.isEmpty() && !ports.contains(port))
            ports.append(port);
    }
    RegCloseKey(key);
    return ports;
}

QString PORT_ComNumberPath(int n, const QStringList&)
{
    // The device namespace reaches every number, COM10 and above included.
    return n >= 1 ? QStringLiteral("\\\\.\\COM%1").arg(n) : QString();
}
