// Port discovery: the platform's serial devices and the driver's bridges, filtered by their USB
// description, as the device names serOpen accepts.
#include "usLib/serobj.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/portlist.h"


namespace {

// Builds the list of port names and maps between a name and its place in that list. serQueryPorts
// puts NONE and the current device first, then the serial devices from serSerialDevices, then the
// driver's bridges whose description passes accepted(), and last a name the caller wants kept. A
// bridge with its own serial port replaces the plain entry of that port, so one device is not
// offered twice. The list is built anew on a call; the state used is the link's record in serCfg
// and a replaceable source of serial devices.
void portLog(const QString& text)
{
    // Discovery lines carry no tick stamp.
    if (serCfg.logLevel & SER_LOG_PORTS)
        loggi(text);
}

struct TAcceptName { const char* text; qint32 bit; };
// Tested in this order; the last name found decides.
constexpr TAcceptName AcceptNames[] = {
    {"RM CANview-USB", 0x080}, {"FT230X Basic UART", 0x002}, {"FT232R USB UART", 0x008},
    {"corvel", 0x004},         {"harnwick", 0x010},          {"fenlow", 0x020},
    {"brisa tester", 0x040},
};

// Bit 0x400 answers for descriptions without a known name; a known name overrides that answer, and
// custID overrides both. With filter 0x402 an unknown bridge passes and "FT230X Basic UART" passes
// through 0x002, but "FT232R USB UART" is refused because 0x008 is clear.
bool accepted(const QString& desc, qint32 filter, const QString& custID)
{
    bool ok = filter & 0x400;
    for (const TAcceptName& n : AcceptNames) {
        if (desc.contains(QLatin1String(n.text), Qt::CaseInsensitive))
            ok = filter & n.bit;
    }
    if (!custID.isEmpty() && desc.contains(custID, Qt::CaseInsensitive))
        ok = filter & 0x200;
    return ok;
}

// Keeps the first occurrence, so entries at the head of a list hold their index. The comparison
// respects case.
void dropLaterDuplicates(QStringList& list)
{
    QStringList out;
    for (const QString& s : std::as_const(list)) {
        if (!out.contains(s))
            out.append(s);
    }
    list = out;
}

} // namespace

namespace {
// While set, its result is returned as it is, without the sorting and filtering of the sysfs scan.
std::function<QStringList()> serialLister;
}

void serSetSerialDeviceLister(std::function<QStringList()> lister) { serialLister = std::move(lister); }

QStringList serSerialDevices()
{
    if (serialLister)
        return serialLister();
    return PORT_SystemSerialDevices();
}

void serQueryPorts(QStringList& _dst, const QString& _devID, qint32 _filter, const QString& _custID)
{
    _dst.clear();
    _dst.append(QStringLiteral("NONE"));
    const QString current = serGetCurrentDevice();
    if (!current.isEmpty() && current.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0)
        _dst.append(current);
    portLog(QStringLiteral("USL::deviceFilter=%1").arg(_filter));

    if (_filter & 0x001) {
        QStringList com = serSerialDevices();
        dropLaterDuplicates(com);
        _dst.append(com);
    }

    // 0x6FE joins the bits accepted() tests; with none of them set no bridge could pass, so the
    // driver is not asked.
    if ((_filter & 0x6FE) && FTDI_DATA.present) {
        FTDI_SetReport(false);
        int count = 0;
        if (FT_ListDevicesCount(count) == FT_OK) {
            for (int i = 0; i < count; ++i) {
                QByteArray desc, serial;
                qint32 comNumber = -1;
                if (FT_ListDevicesByIndex(i, FT_OPEN_BY_DESCRIPTION, desc) != FT_OK
                    || FT_ListDevicesByIndex(i, FT_OPEN_BY_SERIAL_NUMBER, serial) != FT_OK
                    || FT_ProbeByIndex(i) != FT_OK || FT_GetComPortNumberByIndex(i, comNumber) != FT_OK)
                    continue;
                const QString description = QString::fromLatin1(desc);
                const bool ok = accepted(description, _filter, _custID);
                portLog(QStringLiteral("USL::devDesc=<%1>-<%2>").arg(description, ok ? QStringLiteral("True") : QStringLiteral("False")));
                if (!ok)
                    continue;
                // The bridge's own serial port: a device path here, a COM number where the
                // platform numbers its ports.
                QString comName = FT_GetComPortPathByIndex(i);
                if (comName.isEmpty() && comNumber >= 0 && comNumber <= 256)
                    comName = QStringLiteral("COM%1").arg(comNumber);
                QString entry = QStringLiteral("USB:[") + QString::fromLatin1(serial) + QLatin1Char(']');
                if (!description.isEmpty())
                    entry += QLatin1Char(' ') + description;
                // The plain entry goes only once its bridge is accepted. "/dev/ttyUSB0" then gives
                // way to "USB:[serial] description {/dev/ttyUSB0}", while the port of a refused
                // bridge stays listed under its path.
                if (!comName.isEmpty()) {
                    entry += QStringLiteral(" {") + comName + QLatin1Char('}');
                    _dst.removeIf([&](const QString& e) { return e.compare(comName, Qt::CaseInsensitive) == 0; });
                }
                _dst.append(entry);
            }
        }
    }

    // Added without regard to the filter; if the name is already listed, the earlier entry stays
    // and this one is dropped.
    if (!_devID.isEmpty()) {
        _dst.append(_devID);
        dropLaterDuplicates(_dst);
    }
}

QString serIndexToInterfaceName(qint32 _idx, const QStringList& _src)
{
    if (_idx < 0 || _idx >= _src.size())
        return {};
    // Device paths name files, whose case matters here; every other name is compared without it.
    if (_src[_idx].startsWith(QLatin1Char('/')))
        return _src[_idx];
    return _src[_idx].toUpper();
}

// Gives the first match or -1, ignoring case even for paths, so the upper-cased names from
// serIndexToInterfaceName are found again.
qint32 serInterfaceNameToIndex(const QString& _dev, const QStringList& _src)
{
    const QString key = _dev.toUpper();
    for (int i = 0; i < _src.size(); ++i) {
        if (_src[i].toUpper() == key)
            return i;
    }
    return -1;
}
