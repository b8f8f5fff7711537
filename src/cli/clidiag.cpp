#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clireport.h"
#include "cli/clisamples.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/update.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/bridgehold.h"
#include "usLib/comport.h"
#include "usLib/portlist.h"
#include "usLib/serobj.h"
#include "usLib/usbaccess.h"
#include "utLib/clock.h"
#include "utLib/log.h"

#include <QMap>

namespace {

constexpr const char* FreshDescription = "FT230X Basic UART";
constexpr int ProbeRequests = 3;
constexpr qint32 PatientTimeoutMs = 3000;   // long enough to see a reply that comes too late
const QString UnreadableVerdict = QStringLiteral(
    "on the bus, but its serial number and description cannot be read: no permission to open it, "
    "or it is just re-enumerating");

// Gives the wording for one kind of bad frame. CLIDIAG_Answers filters out DEV_OK and
// DEV_ERR_NOREPLY before calling, so the default only has to cover further error codes, which
// appear as their number.
QString frameFault(qint32 result)
{
    switch (result) {
    case DEV_ERR_START: return QStringLiteral("no start byte");
    case DEV_ERR_LENGTH: return QStringLiteral("wrong length");
    case DEV_ERR_END: return QStringLiteral("no end byte");
    case DEV_ERR_COMMAND: return QStringLiteral("wrong command code");
    case DEV_ERR_CHECKSUM: return QStringLiteral("wrong checksum");
    default: return QStringLiteral("result %1").arg(result);
    }
}

// "" when the bridge may be opened by this user.
QString accessVerdict(int index)
{
    const QString file = FTDI_DeniedDeviceFile(index);
    return file.isEmpty() ? QString() : USL_AccessAdvice(USL_UsbAccess(file));
}

// Who keeps a bridge that will not open: no permission, one of this program's own processes, the
// serial driver, another program.
QString heldVerdict(int index, const QString& serial)
{
    if (const QString denied = accessVerdict(index); !denied.isEmpty())
        return denied;
    if (USL_BridgeOpenInOtherProcess(serial.toLatin1()))
        return QStringLiteral("in use by another qrsflash or the Varnoluxe window: let it finish, or close it, "
                              "and try again");
    if (const QString port = FT_GetComPortPathByIndex(index); !port.isEmpty())
        return PORT_SerialDriverHoldsAdvice(port);
    return QStringLiteral("held by another program (close it and try again)");
}

QString bridgeVerdict(int index, const QString& description, const QString& serial)
{
    if (FT_ProbeByIndex(index) != FT_OK)
        return heldVerdict(index, serial);
    if (description.compare(QLatin1String(FreshDescription), Qt::CaseInsensitive) == 0)
        return QStringLiteral("factory-fresh bridge, not yet provisioned: qrsflash provision %1 --device %2")
            .arg(CLI_SampleFile(QLatin1String(CLI_BridgeTemplateName)), serial);
    if (QString(description).remove(u' ').compare(QLatin1String(LINK_ModelName), Qt::CaseInsensitive) != 0)
        return QStringLiteral("wrong description \"%1\" (a %2 bridge reads \"%2\")").arg(description, QLatin1String(LINK_ModelName));
    return QStringLiteral("the device's bridge");
}

// What a given port name that is not a bridge of the list is.
QString givenPortVerdict(const QString& name)
{
    QString path;
    if (!serIsSerialPortName(name, path))
        return QStringLiteral("not on the bus");
    if (path.isEmpty() || !COM_Exists(path))
        return QStringLiteral("not present");
    return QStringLiteral("present, but it did not open (held by another program, or no permission)");
}

// Why the bridge driver cannot list any bridge ("" when it can).
QString driverMissing()
{
    for (TD2xxBackend* b : FTDI_Backends()) {
        if (!b->present())
            return b->absence().isEmpty() ? QStringLiteral("the %1 driver is not available").arg(b->name()) : b->absence();
    }
    return FTDI_Backends().isEmpty() ? QStringLiteral("no bridge driver: libftdi1 is not built into this program") : QString();
}

// The log line is written in both output modes; only the console form differs, a JSON event or an
// indented line on standard error.
void report(const QString& event, const QString& name, const QString& verdict)
{
    LOG_Write(QStringLiteral("CLI::%1=<%2> %3").arg(event, name, verdict));
    if (CLI_Output().json)
        CLI_Data(event, {{QStringLiteral("name"), name}, {QStringLiteral("verdict"), verdict}});
    else
        CLI_Err(QStringLiteral("  %1: %2").arg(name, verdict));
}

} // namespace

QList<TCLI_CANDIDATE> CLIDIAG_Candidates(const TCLI_LINK_ARGS& opts)
{
    QList<TCLI_CANDIDATE> out;
    bool givenListed = opts.device.isEmpty();
    const QString given = opts.device.toUpper();
    int count = 0;
    FTDI_SetReport(false);
    if (FTDI_DATA.present && FT_ListDevicesCount(count) == FT_OK) {
        for (int i = 0; i < count; ++i) {
            QByteArray desc, serial;
            if (FT_ListDevicesByIndex(i, FT_OPEN_BY_DESCRIPTION, desc) != FT_OK
                || FT_ListDevicesByIndex(i, FT_OPEN_BY_SERIAL_NUMBER, serial) != FT_OK) {
                // Its strings are out of reach too: a bridge of unknown name, known by its file
                // where the driver names it, else by its place in the list.
                const QString denied = accessVerdict(i);
                if (!denied.isEmpty())
                    out.append({QStringLiteral("USB bridge ") + FTDI_DeniedDeviceFile(i), denied});
                else
                    out.append({QStringLiteral("USB bridge %1 of %2").arg(i + 1).arg(count), UnreadableVerdict});
                continue;
            }
            const QString s = QString::fromLatin1(serial), d = QString::fromLatin1(desc);
            const QString name = QStringLiteral("USB:[%1] %2").arg(s, d).trimmed();
            givenListed = givenListed || given == s.toUpper() || given.startsWith(QStringLiteral("USB:[%1]").arg(s.toUpper()));
            out.append({name, bridgeVerdict(i, d, s)});
        }
    }
    if (!givenListed)
        out.append({opts.device, givenPortVerdict(opts.device)});
    return out;
}

namespace {
// One identity request, asked once: the diagnosis counts the frame layer's own results.
TDEVICE_INFO probeIdentity(qint32 timeoutMs = 0)
{
    return DEV_DecodeInfo(DEV_Request(DEV_CMD_STATE, 0x0200, {}, timeoutMs));
}
} // namespace

QString CLIDIAG_Answers()
{
    // The probes start on a quiet line: a late reply to the connection's own requests would
    // otherwise answer the first of them.
    TIM_WaitMillis(2 * DEV_DefaultTimeoutMs);
    serPurge();
    QMap<qint32, int> results;
    for (int i = 0; i < ProbeRequests; ++i) {
        probeIdentity();
        ++results[devLastError];
    }
    // A reply that comes after its deadline is taken for a later request's and judged a bad
    // frame. So once the late replies have come in and been dropped, one patient request tells
    // a slow device from a silent or a garbling one.
    TIM_WaitMillis(2 * DEV_DefaultTimeoutMs);
    serPurge();
    const TDEVICE_INFO patient = probeIdentity(PatientTimeoutMs);
    if (devLastError == DEV_OK && patient.vers.isEmpty())
        return QStringLiteral("answers, but reports no firmware version (blank or broken firmware: qrsflash update recovers it)");
    if (devLastError == DEV_OK && results.value(DEV_OK) < ProbeRequests)
        return QStringLiteral("answers, but later than the %1 ms a reply may take").arg(DEV_DefaultTimeoutMs);
    if (devLastError == DEV_ERR_NOREPLY && results.value(DEV_ERR_NOREPLY) == ProbeRequests) {
        // An update that broke off after the boot loader erased the application leaves the device
        // waiting there: restarted, the boot loader announces itself.
        if (UPD_ResidentBootLoader())
            return QStringLiteral("sits in its boot loader, without an application (an update did not finish): "
                                  "qrsflash update finishes it through the boot loader");
        return QStringLiteral("opened, but silent: %1 of %1 requests unanswered").arg(ProbeRequests);
    }
    QStringList kinds;
    int bad = 0;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        if (it.key() != DEV_OK && it.key() != DEV_ERR_NOREPLY) {
            bad += it.value();
            kinds << frameFault(it.key());
        }
    }
    if (bad > 0)
        return QStringLiteral("answered with bad frames: %1 of %2 (%3)").arg(bad).arg(ProbeRequests).arg(kinds.join(QStringLiteral(", ")));
    return QStringLiteral("answers only now and then (%1 of %2 requests unanswered)").arg(results.value(DEV_ERR_NOREPLY)).arg(ProbeRequests);
}

int CLIDIAG_NoDevice(TCliLink& link)
{
    const bool opened = linkWatch.cur == 1 && serValid();
    QString current, answers;
    if (opened) {
        current = serGetCurrentDevice();
        answers = CLIDIAG_Answers();
    }
    serClose();
    CLI_Err(QStringLiteral("%1: what the search found:").arg(link.command));
    const QList<TCLI_CANDIDATE> candidates = CLIDIAG_Candidates(link.opts);
    for (const TCLI_CANDIDATE& c : candidates)
        report(QStringLiteral("candidate"), c.name, c.verdict);
    const QString missing = driverMissing();
    report(QStringLiteral("driver"), QStringLiteral("bridge driver"), FTDI_DriverSummary());
    if (candidates.isEmpty())
        report(QStringLiteral("candidate"), QStringLiteral("(none)"),
               missing.isEmpty() ? QStringLiteral("no USB bridge on the bus: is the device plugged in?") : missing);
    if (opened) {
        report(QStringLiteral("answers"), current, answers);
        return link.fail(CLI_EXIT_NOANSWER, QStringLiteral("the device on %1 gave no usable identity: %2").arg(current, answers));
    }
    // The result names the first thing that is wrong, the lines above tell the rest.
    QString why = missing.isEmpty() ? QStringLiteral("no USB bridge on the bus") : missing;
    for (const TCLI_CANDIDATE& c : candidates) {
        why = c.name + QStringLiteral(" ") + c.verdict;
        if (!c.verdict.startsWith(QLatin1String("the device's bridge")))
            break;
    }
    return link.fail(CLI_EXIT_NODEVICE, QStringLiteral("no device found: ") + why);
}
