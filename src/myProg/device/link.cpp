// Choosing the device's bridge among the ports and opening the link with the fixed line settings.
#include "myProg/device/link.h"

#include "myProg/device/settings.h"
#include "myProg/device/supervision.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/log.h"

#include <QStringList>

namespace {
TLINK_STATE state;
}

const TLINK_STATE& linkState = state;

void LINK_ResetState() { state = TLINK_STATE(); }

void LINK_Prefer(const QString& device) { state.lastDevice = device; }

namespace {

// How a discovered entry names the model's bridge: "USB:[serial] QRS-480V", with the bridge's own
// tty ("... {/dev/ttyUSB0}": the kernel offers every bridge as a tty until the bridge driver
// takes it over on open), or with a COM name ("... {COM7}"). A COM name is the serial (VCP)
// driver's second name of the same bridge: the entry still opens the bridge through the bridge
// driver by its serial, and the bus driver keeps the name after the bridge was set to the
// bridge driver alone, so such a bridge is taken too, after any bridge without one.
enum class TBridgeMatch { None, Bridge, WithComName };

TBridgeMatch modelBridge(const QString& entry)
{
    const QString upper = entry.toUpper();
    if (!upper.contains(QLatin1String("USB:[")))
        return TBridgeMatch::None;
    const qsizetype close = upper.indexOf(u']');
    if (close < 0)
        return TBridgeMatch::None;
    QString rest = upper.mid(close + 1);
    TBridgeMatch match = TBridgeMatch::Bridge;
    const qsizetype suffix = rest.lastIndexOf(QLatin1String(" {"));
    if (suffix >= 0 && rest.endsWith(u'}')) {
        if (rest.at(suffix + 2) != u'/')
            match = TBridgeMatch::WithComName;
        rest.truncate(suffix);
    }
    return STR_RemoveSpaces(rest) == QLatin1String(LINK_ModelName) ? match : TBridgeMatch::None;
}

} // namespace

qint32 LINK_FindModelBridge(const QStringList& ports)
{
    for (TBridgeMatch wanted : {TBridgeMatch::Bridge, TBridgeMatch::WithComName}) {
        for (qsizetype k = 0; k < ports.size(); ++k) {
            if (modelBridge(ports[k]) == wanted)
                return qint32(k);
        }
    }
    return 0;
}

namespace {

// The Device setting is read at start-up after the watches exist; the first connection attempt
// takes it over as the preferred device.
void takeDeviceSetting()
{
    if (state.settingTaken)
        return;
    state.settingTaken = true;
    if (state.lastDevice.isEmpty())
        state.lastDevice = SYS_Settings().preferredDevice;
}

} // namespace

void LINK_Connect()
{
    takeDeviceSetting();
    QStringList ports;
    serQueryPorts(ports, state.lastDevice, SER_FilterSystem, QString());
    const qint32 last = qint32(qMax<qsizetype>(0, ports.size() - 1));
    qint32 i = NUM_Clamp(serInterfaceNameToIndex(state.lastDevice, ports), 0, last);
    if (i == 0)
        i = LINK_FindModelBridge(ports);
    i = NUM_Clamp(i, 0, last);
    LINK_Open(ports.value(i, QStringLiteral("NONE")));
}

bool LINK_Open(const QString& name)
{
    const bool ok = serOpen(name, 0, 500000, 8, 1, 0, 250, 1, 1);
    QString current;
    if (ok) {
        current = serGetCurrentDevice();
        if (ENV_Devl())
            LOG_Write(QStringLiteral("connectDevice=<") + current + QLatin1Char('>'));
        serPurge();
        const qint32 latency = STR_ToInt(OPT_Read(QStringLiteral("Interface"), QStringLiteral("UsbLatency"), QStringLiteral("2")));
        if (latency > 0)
            serSetUsbLatency(latency);
        LOG_Write(QStringLiteral("PortType=") + QString::number(serGetPortType()));
    }
    state.lastDevice = current;
    SUP_SetTimer(100, true);
    return ok;
}

bool LINK_ChooseDriver(const QString& asked)
{
    if (!asked.isEmpty())
        return FTDI_ChooseDriver(asked);
    const QString setting = OPT_Read(QStringLiteral("Interface"), QStringLiteral("BridgeDriver"), QStringLiteral("auto"));
    if (!FTDI_ChooseDriver(setting.trimmed().toLower())) {
        LOG_Write(QStringLiteral("BridgeDriver=<%1> unknown, automatic choice").arg(setting));
        FTDI_ChooseDriver(QStringLiteral("auto"));
    }
    return true;
}

void LINK_Close()
{
    serSetRTS(true);
    serSetDTR(true);
    serSetCBus(0);
    serClose();
}

QString LINK_DeviceToSave() { return state.settingTaken ? state.lastDevice : QString(); }
