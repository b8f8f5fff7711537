// The simulated application's settings in the state file, and its operating time across runs.
#include "sim/simapp.h"
#include "sim/simstate.h"
#include "utLib/clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Written together with the setting below by SIMAPP_Save; SIMAPP_Attach takes the count up again
// only while that setting still equals app.hours.
const QString OpSecondsData = QStringLiteral("app.opSeconds");
const QString OpBaseData = QStringLiteral("app.opHoursSetting");   // the setting the count started from

// Makes a check for SIM_RegisterKey: an empty result accepts the value, other text is the fault.
// An empty value passes. The limit is captured by value because the check outlives this call.
std::function<QString(const QString&)> checkText(int maxLen)
{
    return [maxLen](const QString& v) {
        if (v.size() > maxLen)
            return QStringLiteral("at most %1 characters").arg(maxLen);
        return QString();
    };
}

// The month needs its leading zero: 2023.07 passes, 2023.7 and 2023.13 do not. SIMAPP_Attach
// relies on this form when it splits at the point.
QString checkProduction(const QString& v)
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}\\.(0[1-9]|1[0-2])$"));
    return re.match(v).hasMatch() ? QString() : QStringLiteral("year.month, for example 2023.07");
}

} // namespace

// All or nothing: rules gather in a local list and reach out only when every part has parsed, so a
// fault leaves the caller's list as it was. With out null the text is only checked, which is how
// the registered key uses it.
QString SIMAPP_ParseRewrites(const QString& text, QList<TSimAppFaults::Rewrite>* out)
{
    // In 19.0100@0=CBCBCBCB the command is 0x19, the value 0x0100, the offset 0 and the data four
    // bytes, with any payload length. A single field after the command is taken as the value, in
    // hex, so a length can only be given behind a value.
    static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{1,2})(?:\\.([0-9A-Fa-f]{1,4}))?(?:\\.(\\d{1,4}))?@(\\d{1,4})=((?:[0-9A-Fa-f]{2})+)$"));
    QList<TSimAppFaults::Rewrite> rules;
    // Empty parts are dropped, so an empty text or a closing ";" gives no fault; a part holding
    // only blanks still fails the pattern.
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = re.match(part.trimmed());
        if (!m.hasMatch())
            return QStringLiteral("rules CC.VVVV[.N]@OFFSET=HEX separated by \";\" (e.g. 19.0100@0=CBCBCBCB), not \"%1\"").arg(part);
        TSimAppFaults::Rewrite w;
        w.command = m.captured(1).toInt(nullptr, 16);
        w.value = m.captured(2).isEmpty() ? -1 : m.captured(2).toInt(nullptr, 16);
        w.payloadLen = m.captured(3).isEmpty() ? -1 : m.captured(3).toInt();
        w.offset = m.captured(4).toInt();
        // fromHex skips characters that are not hex digits, so the pattern has to demand whole
        // pairs beforehand.
        w.bytes = QByteArray::fromHex(m.captured(5).toLatin1());
        rules << w;
    }
    if (out)
        *out = rules;
    return QString();
}

// SIMAPP_Attach reads these settings by the same key strings, so a renamed key has to change in
// both places, and app.hours in SIMAPP_Save as well. The ranges are chosen to fit the fields the
// values are cast to.
void SIMAPP_RegisterKeys()
{
    const auto onOff = SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")});
    SIM_RegisterKey({QStringLiteral("app.serial"), QStringLiteral("42"), QStringLiteral("device serial number in the identity (SER, shown with six digits)"),
                     SIM_CheckInteger(0, 0xFFFFFFFFll)});
    SIM_RegisterKey({QStringLiteral("app.project"), QStringLiteral("QRS-480V"), QStringLiteral("project name (PRJ)"), checkText(40)});
    SIM_RegisterKey({QStringLiteral("app.pcb"), QStringLiteral("QRS480-MB"), QStringLiteral("circuit board name (PCB)"), checkText(40)});
    SIM_RegisterKey({QStringLiteral("app.option"), QStringLiteral("A1"), QStringLiteral("option code (OPT), may be empty"), checkText(40)});
    SIM_RegisterKey({QStringLiteral("app.production"), QStringLiteral("2023.07"), QStringLiteral("production year.month (PRD)"),
                     checkProduction});
    // The upper limit keeps the starting count within the device's 32-bit seconds: 1,000,000 hours
    // are 3,600,000,000 s, below 4,294,967,295.
    SIM_RegisterKey({QStringLiteral("app.hours"), QStringLiteral("1234"),
                     QStringLiteral("operating hours at the start (HRS); counted on while simulated, across runs, until this is set again"), SIM_CheckInteger(0, 1'000'000)});
    SIM_RegisterKey({QStringLiteral("app.fault.noReply"), QStringLiteral("0"), QStringLiteral("1: frames are never answered (the tool finds no device; frame error 1)"), onOff});
    SIM_RegisterKey({QStringLiteral("app.fault.badChecksum"), QStringLiteral("0"), QStringLiteral("1: every reply carries a wrong checksum (frame error 6)"), onOff});
    SIM_RegisterKey({QStringLiteral("app.fault.wrongCommand"), QStringLiteral("0"),
                     QStringLiteral("1: replies carry the request's command code instead of code ^ 0x20 (frame error 5)"), onOff});
    SIM_RegisterKey({QStringLiteral("app.fault.delayMs"), QStringLiteral("0"), QStringLiteral("extra ms before every reply; from about 500 on the tool's requests time out"),
                     SIM_CheckInteger(0, 10'000)});
    SIM_RegisterKey({QStringLiteral("app.fault.emptyVersion"), QStringLiteral("0"),
                     QStringLiteral("1: the identity reports an empty version until another firmware is programmed (the update decides RECOVER)"), onOff});
    // The check is the parser that SIMAPP_Attach uses too, so both accept the same rules.
    SIM_RegisterKey({QStringLiteral("app.fault.rewrite"), QString(),
                     QStringLiteral("reply fields overwritten with valid checksums: CC.VVVV[.N]@OFFSET=HEX;... (command, value, request payload length, byte offset in the reply data)"),
                     [](const QString& v) { return SIMAPP_ParseRewrites(v, nullptr); }});
    SIM_RegisterKey({QStringLiteral("app.fault.loseEvery"), QStringLiteral("0"),
                     QStringLiteral("> 0: every N-th reply is lost on the way (frame error 1 for that request)"), SIM_CheckInteger(0, 1000000)});
    SIM_RegisterKey({QStringLiteral("app.fault.fromFlashRequest"), QStringLiteral("0"),
                     QStringLiteral("> 0: noReply, badChecksum, wrongCommand and delayMs hold only from the N-th flash-service "
                                    "request on (1, 2: geometry; 3: erase; 4..11: boot-loader rows of a LIVE update)"),
                     SIM_CheckInteger(0, 1'000'000)});
    SIM_RegisterKey({QStringLiteral("app.fault.flashRefuse"), QStringLiteral("0"),
                     QStringLiteral("> 0: the N-th flash-service request is answered \"not done\" (a geometry request: no geometry)"),
                     SIM_CheckInteger(0, 1'000'000)});
}

// Builds a new application, fills it from the settings and hands it to the device last, when it is
// complete. The operating count becomes a base for clock time 0: 7200 s kept with the clock at 500
// s gives 6700. The base may be negative when the clock is ahead of the count, and time between
// runs is not counted.
void SIMAPP_Attach(TSimDevice& dev, TSimState& state)
{
    auto app = std::make_unique<TSimApp>();
    // Identity fields without a key, such as hard, pcbIdx, features and typeCode, keep their
    // defaults from TSimIdentity.
    TSimIdentity& id = app->identity;
    id.serial = quint32(state.intValue(QStringLiteral("app.serial")));
    id.proj = state.value(QStringLiteral("app.project"));
    id.pcbID = state.value(QStringLiteral("app.pcb"));
    id.featCOD = state.value(QStringLiteral("app.option"));
    const QStringList prd = state.value(QStringLiteral("app.production")).split(u'.');
    // Without exactly two parts, year and month stay at the defaults 2023 and 7.
    if (prd.size() == 2) {
        id.prodY = prd[0].toInt();
        id.prodM = prd[1].toInt();
    }
    TSimAppFaults& f = app->faults;
    f.noReply = state.boolValue(QStringLiteral("app.fault.noReply"));
    f.badChecksum = state.boolValue(QStringLiteral("app.fault.badChecksum"));
    f.wrongCommand = state.boolValue(QStringLiteral("app.fault.wrongCommand"));
    f.delayMs = int(state.intValue(QStringLiteral("app.fault.delayMs")));
    f.emptyVersion = state.boolValue(QStringLiteral("app.fault.emptyVersion"));
    // The result is not needed here: on a fault the parser leaves f.rewrites empty.
    SIMAPP_ParseRewrites(state.value(QStringLiteral("app.fault.rewrite")), &f.rewrites);
    f.fromFlashRequest = int(state.intValue(QStringLiteral("app.fault.fromFlashRequest")));
    f.refuseFlashRequest = int(state.intValue(QStringLiteral("app.fault.flashRefuse")));
    f.loseEvery = int(state.intValue(QStringLiteral("app.fault.loseEvery")));

    // The kept count runs on across runs until the hours setting is changed.
    const qint64 hours = state.intValue(QStringLiteral("app.hours"));
    const QJsonValue kept = state.data(OpSecondsData);
    // A missing entry reads as -1, which no permitted hours setting equals, so a new state file
    // starts from the setting.
    const bool sameSetting = state.data(OpBaseData).toDouble(-1) == double(hours);
    // The count is a 32-bit number of seconds on the device; a kept value outside it (an edited
    // file) is pulled into it before it becomes an integer.
    const double keptSeconds = kept.toDouble(-1);
    // With 4,500,000 s kept under a setting of 1234 hours, the count resumes there while app.hours
    // is still 1234; once it is 2000, the count starts at 7,200,000 s.
    const qint64 seconds = kept.isDouble() && sameSetting && keptSeconds >= 0
        ? qint64(std::min(keptSeconds, double(std::numeric_limits<quint32>::max())))
        : hours * 3600;
    // Counted on from now: operatingSeconds(now) gives the kept value.
    app->opTimeBase = seconds - TIM_Clock().nowNs() / 1'000'000'000;
    dev.setApplication(std::move(app));
}

// Does nothing when the device runs another application or none, so earlier kept values stay in
// the state.
void SIMAPP_Save(TSimDevice& dev, TSimState& state)
{
    if (TSimApp* app = SIMAPP_Of(dev)) {
        // JSON numbers are doubles, which hold every 32-bit count exactly.
        state.setData(OpSecondsData, double(app->operatingSeconds(TIM_Clock().nowNs())));
        // Stored with each count, since a count without its setting would be discarded at the next
        // attach.
        state.setData(OpBaseData, double(state.intValue(QStringLiteral("app.hours"))));
    }
}
