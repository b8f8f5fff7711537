// The serial ports of a Linux system: the kernel's terminals backed by hardware.
#include "usLib/portlist.h"
#include "usLib/uslsysfs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A stable order for "COMn": by kind (ttyS, ttyUSB, ttyACM, others), then by number.
bool ttyLess(const QString& a, const QString& b)
{
    static const QRegularExpression re(QStringLiteral("^(\\D*)(\\d*)$"));
    const auto ma = re.match(a), mb = re.match(b);
    const QString pa = ma.captured(1), pb = mb.captured(1);
    auto rank = [](const QString& p) {
        return p == QLatin1String("ttyS") ? 0 : p == QLatin1String("ttyUSB") ? 1 : p == QLatin1String("ttyACM") ? 2 : 3;
    };
    if (rank(pa) != rank(pb))
        return rank(pa) < rank(pb);
    if (pa != pb)
        return pa < pb;
    return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
}

} // namespace

QStringList PORT_SystemSerialDevices()
{
    // Terminals backed by hardware (a "device" link); on-board placeholders of the 8250 driver
    // that have no UART behind them report type 0.
    const QDir ttys(USL_SystemPath(QStringLiteral("/sys/class/tty")));
    QStringList names;
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString base = ttys.filePath(name);
        if (!QFileInfo::exists(base + QStringLiteral("/device")))
            continue;
        const QString type = USL_ReadSysfs(base + QStringLiteral("/type"));
        if (!type.isEmpty() && type == QLatin1String("0"))
            continue;
        if (!QFileInfo::exists(USL_SystemPath(QStringLiteral("/dev/") + name)))
            continue;
        names.append(name);
    }
    std::sort(names.begin(), names.end(), ttyLess);
    QStringList paths;
    for (const QString& n : names)
        paths.append(QStringLiteral("/dev/") + n);
    return paths;
}

QString PORT_ComNumberPath(int n, const QStringList& listed)
{
    // Terminals have no numbers of their own: "COMn" is the n-th of the list.
    return n >= 1 && n <= listed.size() ? listed[n - 1] : QString();
}

QString PORT_OfUsbBridge(const QByteArray& serial)
{
    if (serial.isEmpty())
        return {};
    return USL_TtyOfUsbDevice([&](const QDir& d) {
        return USL_ReadSysfs(d.filePath(QStringLiteral("serial"))) == QLatin1String(serial);
    });
}

QString PORT_SerialDriverHoldsAdvice(const QString& port)
{
    return QStringLiteral("held by the kernel's serial driver (ftdi_sio), which offers it as %1: close the program "
                          "that has %1 open (a terminal, another tool), or unload the driver with: sudo rmmod ftdi_sio; "
                          "then try again").arg(port);
}
