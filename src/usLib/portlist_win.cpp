// The COM ports of a Windows system: the values of the registry key the serial drivers fill.
#include "usLib/portlist.h"

#include <windows.h>

#include <iterator>
#include <string>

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

QString PORT_OfUsbBridge(const QByteArray& serial)
{
    // The bus driver's devices are named "VID_0403+PID_6015+<serial>A"; each port's parameters
    // hold the COM name the serial driver gave it.
    if (serial.isEmpty())
        return {};
    HKEY bus = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS", 0, KEY_READ, &bus) != ERROR_SUCCESS)
        return {};
    const QString tail = QStringLiteral("+%1A").arg(QLatin1String(serial));
    QString port;
    for (DWORD i = 0; port.isEmpty(); ++i) {
        wchar_t name[256];
        DWORD nameSize = DWORD(std::size(name));
        if (RegEnumKeyExW(bus, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (!QString::fromWCharArray(name, int(nameSize)).endsWith(tail, Qt::CaseInsensitive))
            continue;
        const std::wstring key = std::wstring(name, nameSize) + L"\\0000\\Device Parameters";
        wchar_t data[64];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegGetValueW(bus, key.c_str(), L"PortName", RRF_RT_REG_SZ, &type, data, &dataSize) == ERROR_SUCCESS)
            port = QString::fromWCharArray(data).trimmed();
    }
    RegCloseKey(bus);
    return port;
}

QString PORT_SerialDriverHoldsAdvice(const QString& port)
{
    return QStringLiteral("held through its COM port %1 by the serial (VCP) driver, or by another program: close the "
                          "program that has %1 open (a terminal, another tool) or that uses the bridge, and try again")
        .arg(port);
}
