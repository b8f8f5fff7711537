// One simulated QRS-480V as the driver's only backend, built from the state file, with the
// personalities of every sim module.
#include "sim/simbackend.h"
#include "sim/simapp.h"
#include "sim/simboot.h"
#include "sim/simbridge.h"
#include "sim/simdevice.h"
#include "sim/simparams.h"
#include "sim/simpic.h"
#include "sim/simstate.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/usllog.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"
#include "utLib/osfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>


namespace {

const QString EepromData = QStringLiteral("bridge.eeprom");
const QString FreshDescription = QStringLiteral("FT230X Basic UART");
// A whole state file is written at most this often while the device changes (real time).
constexpr qint64 SaveEveryMs = 250;

// One program holds a simulated device at a time, as one program holds a real bridge: a lock on
// "<state file>.lock" for the installation's lifetime (TFileLock).

struct TSimInstallation {
    std::unique_ptr<TSimState> state;
    std::unique_ptr<TSimDevice> device;
    std::shared_ptr<TSimBridge> bridge;
    TFileLock hold;
    bool heldElsewhere = false;   // another program has the device: this one never writes it
    quint64 savedMark = 0;        // changeMark() at the last save
    QElapsedTimer sinceSave;
};
TSimInstallation sim;

// Grows whenever something the device keeps changes (flash, EEPROM, parameters); the operating
// time runs on by itself and is saved with the rest.
quint64 changeMark()
{
    quint64 mark = sim.device->flash.changes + quint64(sim.bridge->eepromWrites);
    if (const TSimParams* p = SIMPARAMS_Of(*sim.device))
        mark += quint64(p->writes);
    return mark;
}

// The state file follows the device as it changes, so a program that is killed leaves it as the
// hardware would be (at most SaveEveryMs behind); each write replaces the file whole.
void saveChanges()
{
    if (!sim.state || sim.state->path().isEmpty() || sim.heldElsewhere || changeMark() == sim.savedMark)
        return;
    if (sim.sinceSave.isValid() && sim.sinceSave.elapsed() < SaveEveryMs)
        return;
    SIM_Save();
}

// The personalities, in the order they are plugged into the device.
struct TSimModule {
    void (*registerKeys)();
    void (*attach)(TSimDevice&, TSimState&);
    void (*save)(TSimDevice&, TSimState&);
};
const TSimModule Modules[] = {
    {SIMAPP_RegisterKeys, SIMAPP_Attach, SIMAPP_Save},
    {SIMPARAMS_RegisterKeys, SIMPARAMS_Attach, SIMPARAMS_Save},
    {SIMBOOT_RegisterKeys, SIMBOOT_Attach, SIMBOOT_Save},
    {SIMPIC_RegisterKeys, SIMPIC_Attach, SIMPIC_Save},
};

QString checkSerial(const QString& v)
{
    if (v.isEmpty() || v.size() > 16)
        return QStringLiteral("1 to 16 characters");
    for (QChar ch : v) {
        if (!(ch.isLetterOrNumber() && ch.unicode() < 128))
            return QStringLiteral("letters and digits only");
    }
    return {};
}

void registerBridgeKeys()
{
    // A new bridge setting starts from its image again, so what was kept must go.
    auto dropEeprom = [](TSimState& s) { s.removeData(EepromData); };
    SIM_RegisterKey({QStringLiteral("bridge"), QStringLiteral("provisioned"),
                     QStringLiteral("fresh: factory-fresh FT230X (\"FT230X Basic UART\"); provisioned: the device's own "
                                    "bridge (\"QRS-480V\", CBUS0..3 GpIO); setting it restores that EEPROM image"),
                     SIM_CheckChoice({QStringLiteral("fresh"), QStringLiteral("provisioned")}), dropEeprom});
    SIM_RegisterKey({QStringLiteral("bridge.serial"), QStringLiteral("FT4XK2QA"),
                     QStringLiteral("USB serial number of the bridge (restores the EEPROM image as \"bridge\" does)"),
                     checkSerial, dropEeprom});
    SIM_RegisterKey({QStringLiteral("bridge.com"), QString(),
                     QStringLiteral("serial-port path the bridge reports as its own (empty: none)"), {}});
    SIM_RegisterKey({QStringLiteral("bridge.usb.waitedUs"), QStringLiteral("1000"),
                     QStringLiteral("round trip of one USB control transfer (pin change or read, modem lines, line "
                                    "settings, EEPROM word) the host waits for, in microseconds"),
                     SIM_CheckInteger(0, 1'000'000)});
    SIM_RegisterKey({QStringLiteral("bridge.usb.queuedUs"), QStringLiteral("125"),
                     QStringLiteral("spacing of USB control transfers submitted back to back, in microseconds"),
                     SIM_CheckInteger(0, 1'000'000)});
    SIM_RegisterKey({QStringLiteral("bridge.fault.busy"), QStringLiteral("0"),
                     QStringLiteral("1: another program holds the bridge open (listing skips it, open fails)"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")})});
    SIM_RegisterKey({QStringLiteral("bridge.fault.unplugged"), QStringLiteral("0"),
                     QStringLiteral("1: the bridge is not on the USB"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")})});
    SIM_RegisterKey({QStringLiteral("bridge.fault.pullAfterPins"), QStringLiteral("0"),
                     QStringLiteral("> 0: the cable is pulled after that many CBUS pin transfers (in-circuit programming "
                                    "breaks off with error 501 or 502)"),
                     SIM_CheckInteger(0, 1'000'000'000)});
    SIM_RegisterKey({QStringLiteral("bridge.fault.shortWriteAt"), QStringLiteral("0"),
                     QStringLiteral("> 0: that write among those longer than one USB packet (64 bytes) stops after its "
                                    "first packet and is reported done with 64 bytes, as a write time-out ends it"),
                     SIM_CheckInteger(0, 1'000'000'000)});
}

bool eepromFromState(const TSimState& state, TSimEeprom& img)
{
    const QJsonArray words = state.data(EepromData).toArray();
    if (words.size() != FT_EepromWords)
        return false;
    for (int i = 0; i < FT_EepromWords; ++i) {
        bool ok = false;
        const uint v = words[i].toString().toUInt(&ok, 16);
        if (!ok || v > 0xFFFF)
            return false;
        img[i] = quint16(v);
    }
    return true;
}

void eepromToState(TSimState& state, const TSimEeprom& img)
{
    QJsonArray words;
    for (quint16 w : img)
        words.append(FMT_Hex(w, 4));
    state.setData(EepromData, words);
    // The setting tells what the EEPROM is now (a provisioning run makes a fresh bridge the own).
    state.record(QStringLiteral("bridge"), SIMBRIDGE_String(img, 8).compare(FreshDescription, Qt::CaseInsensitive) == 0
                                               ? QStringLiteral("fresh") : QStringLiteral("provisioned"));
    const QString serial = SIMBRIDGE_String(img, 9);
    if (checkSerial(serial).isEmpty())
        state.record(QStringLiteral("bridge.serial"), serial);
}

} // namespace

void SIM_RegisterAllKeys()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerBridgeKeys();
    for (const TSimModule& m : Modules)
        m.registerKeys();
}

bool SIM_Install(const QString& stateFile, QString* error)
{
    SIM_Uninstall();
    SIM_RegisterAllKeys();
    const bool held = !stateFile.isEmpty() && !sim.hold.take(SIM_LockFile(stateFile));
    auto state = std::make_unique<TSimState>();
    if (!stateFile.isEmpty()) {
        if (!state->load(stateFile, error)) {
            sim.hold.release();
            return false;
        }
    }

    auto device = SIM_BuildDevice(*state);
    auto bridge = std::make_shared<TSimBridge>();
    TSimEeprom img{};
    if (!eepromFromState(*state, img)) {
        const QString serial = state->value(QStringLiteral("bridge.serial"));
        img = state->value(QStringLiteral("bridge")) == QLatin1String("fresh") ? SIMBRIDGE_FactoryImage(serial)
                                                                              : SIMBRIDGE_DeviceImage(serial);
    }
    bridge->eeprom = img;
    bridge->enumerate();
    bridge->comPath = state->value(QStringLiteral("bridge.com"));
    bridge->heldElsewhere = held || state->boolValue(QStringLiteral("bridge.fault.busy"));
    bridge->unplugged = state->boolValue(QStringLiteral("bridge.fault.unplugged"));
    bridge->roundTripNs = state->intValue(QStringLiteral("bridge.usb.waitedUs")) * 1000;
    bridge->queuedNs = state->intValue(QStringLiteral("bridge.usb.queuedUs")) * 1000;
    bridge->pullAfterPins = int(state->intValue(QStringLiteral("bridge.fault.pullAfterPins")));
    bridge->shortWriteAt = int(state->intValue(QStringLiteral("bridge.fault.shortWriteAt")));

    bridge->setTarget(device.get());
    TSimDevice* dev = device.get();
    bridge->onFirstOpen = [dev] { dev->reset(TIM_Clock().nowNs()); };
    bridge->onServed = saveChanges;

    sim.state = std::move(state);
    sim.device = std::move(device);
    sim.bridge = bridge;
    sim.heldElsewhere = held;
    sim.savedMark = changeMark();
    sim.sinceSave.invalidate();
    FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend>(bridge), true);
    FTDI_Initialize();
    if (held)
        USL_Note(QStringLiteral("simulated device <%1>: held by another program").arg(stateFile));

    // A device whose state cannot be kept is not used: it would forget what the run did.
    if (!stateFile.isEmpty() && !QFileInfo::exists(stateFile) && !SIM_Save(error)) {
        SIM_Uninstall();
        return false;
    }
    return true;
}

std::unique_ptr<TSimDevice> SIM_BuildDevice(TSimState& state)
{
    SIM_RegisterAllKeys();
    auto device = std::make_unique<TSimDevice>();
    for (const TSimModule& m : Modules)
        m.attach(*device, state);
    return device;
}

void SIM_SaveDevice(TSimDevice& dev, TSimState& state)
{
    for (const TSimModule& m : Modules)
        m.save(dev, state);
}

bool SIM_InstallFromEnvironment(QString* error)
{
    const QString v = qEnvironmentVariable("VARNOLUXE_SIMULATOR").trimmed();
    if (v.isEmpty() || v == QLatin1String("0"))
        return false;
    QString why;
    if (SIM_Install(v == QLatin1String("1") ? QString() : v, &why))
        return true;
    // Asked for, the simulator is what the technician works with: no quiet change to real bridges.
    const QString text = QStringLiteral("VARNOLUXE_SIMULATOR=%1: the simulated device cannot start: %2. Mend or delete "
                                        "the state file (a missing one is made anew), or unset VARNOLUXE_SIMULATOR "
                                        "to work with real devices.").arg(v, why);
    USL_Note(text);
    if (error)
        *error = text;
    return false;
}

bool SIM_Save(QString* error)
{
    if (!sim.state || sim.heldElsewhere)
        return true;
    TSimState& state = *sim.state;
    eepromToState(state, sim.bridge->eeprom);
    SIM_SaveDevice(*sim.device, state);
    sim.savedMark = changeMark();
    sim.sinceSave.start();
    if (state.path().isEmpty())
        return true;
    return state.save({}, error);
}

void SIM_Uninstall()
{
    if (!sim.bridge)
        return;
    FTDI_ResetBackends();
    FTDI_Initialize();
    sim.bridge.reset();
    sim.device.reset();
    sim.state.reset();
    sim.hold.release();
    sim.heldElsewhere = false;
}

void SIM_SaveChanges() { saveChanges(); }

bool SIM_Installed() { return sim.bridge != nullptr; }
bool SIM_HeldElsewhere() { return sim.heldElsewhere; }
QString SIM_LockFile(const QString& stateFile) { return stateFile + QStringLiteral(".lock"); }
TSimDevice* SIM_Device() { return sim.device.get(); }
TSimBridge* SIM_Bridge() { return sim.bridge.get(); }
TSimState* SIM_State() { return sim.state.get(); }
