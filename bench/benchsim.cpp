#include "benchsim.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/resetall.h"
#include "sim/simbackend.h"
#include "sim/simpic.h"
#include "sim/simstate.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/inifile.h"
#include "utLib/log.h"

#include <QFile>

namespace {

qint64 statusKiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

bool BENCH_ProbeIn(const QTemporaryDir& dir)
{
    ENV_Reset();
    TENV_PROBE_INPUT in;
    in.programFile = dir.filePath(QStringLiteral("Varnoluxe"));
    in.localAppData = dir.filePath(QStringLiteral("local"));
    in.roamingAppData = dir.filePath(QStringLiteral("roaming"));
    return ENV_Probe(in);
}

TBenchDevice::TBenchDevice()
{
    if (!BENCH_ProbeIn(dir))
        error = QStringLiteral("environment probe failed in ") + dir.path();
    UI_SetView(&view);
    resetAll();
}

TBenchDevice::~TBenchDevice()
{
    serClose();
    SIM_Uninstall();
    resetAll();
    UI_SetView(nullptr);
    ENV_Reset();
}

bool TBenchDevice::start(const QStringList& settings)
{
    if (!error.isEmpty())
        return false;
    SIM_RegisterAllKeys();
    TSimState state;
    for (const QString& s : settings) {
        if (!state.apply(s, &error)) {
            error = s + QStringLiteral(": ") + error;
            return false;
        }
    }
    const QString path = dir.filePath(QStringLiteral("sim.json"));
    if (!state.save(path, &error) || !SIM_Install(path, &error))
        return false;
    dev = SIM_Device();
    if (!dev || !SIM_Bridge()) {
        error = QStringLiteral("simulator not installed");
        return false;
    }
    counter = std::make_shared<TCountingBackend>(SIM_Bridge());
    FTDI_RegisterBackend(counter, true);
    LINK_Connect();
    if (!serValid()) {
        error = QStringLiteral("link to the simulated device did not open");
        return false;
    }
    clock.clock.advanceMs(100);   // the application starts up
    FW_Initialize();
    return true;
}

bool TBenchDevice::setOption(const QString& section, const QString& key, const QString& value)
{
    TIniFile ini(ENV_AppSettings());
    ini.load();
    ini.write(section, key, value);
    return ini.save();
}

TBenchPins::TBenchPins(bool executivePresent)
{
    SIMPIC_Install(dev, TSimPicConfig());
    SIMPIC_SetExecutive(dev.flash, executivePresent ? TSimPicConfig::ExecPresent : TSimPicConfig::ExecBlank);
    serResetUnit();
    bridge = std::make_shared<TSimBridge>(&dev);
    bridge->eeprom = SIMBRIDGE_DeviceImage(QStringLiteral("QRS00001"));
    bridge->enumerate();
    counter = std::make_shared<TCountingBackend>(bridge.get());
    FTDI_RegisterBackend(counter, true);
    if (!serOpen(QStringLiteral("QRS-480V [QRS00001]"), 0, 500000, 8, 1, 0, 250, 1, 1)) {
        error = QStringLiteral("link to the simulated bridge did not open");
        return;
    }
    LOG_SetFile(dir.filePath(QStringLiteral("_protocol_.log")));
    picResetUnit();
    picInit(nullptr, nullptr, nullptr, 0, 1, 2, 3, 0, 0);
    // Programming mode as the recovery enters it: lines driven, reset released, then identify.
    picClearError();
    picBusWrite(0x70);
    picBusActivate(true);
    TIM_WaitMillis(100);
    picIdentify(false);
    if (!picOk())
        error = QStringLiteral("controller not identified: ") + picCfg().err.msg;
}

TBenchPins::~TBenchPins()
{
    serClose();
    FTDI_ResetBackends();
    LOG_SetFile(QString());
    picResetUnit();
}

void TPeakMemory::begin()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    usable = f.open(QIODevice::WriteOnly) && f.write("5") == 1;
    f.close();
    baseline = statusKiB("VmRSS");
    usable = usable && baseline >= 0;
}

qint64 TPeakMemory::peakBytes() const
{
    const qint64 hwm = statusKiB("VmHWM");
    return usable && hwm >= baseline ? (hwm - baseline) * 1024 : 0;
}

TBound& TBound::operator+=(const TBound& more)
{
    wireNs += more.wireNs;
    latencyNs += more.latencyNs;
    deviceNs += more.deviceNs;
    transferNs += more.transferNs;
    workNs += more.workNs;
    roundTrips += more.roundTrips;
    return *this;
}

TBoundMeter::TBoundMeter(TSimBridge& b, const TBusCount& calls) : bridge(b), calls0(calls), t0(TIM_Clock().nowNs())
{
    bridge.activity = &activity;
}

TBoundMeter::~TBoundMeter() { bridge.activity = nullptr; }

TBound TBoundMeter::bound(const TBusCount& now) const
{
    const TBusCount c = now.since(calls0);
    TBound r;
    // Only what happened during the run: the application's start after the last answer is not
    // the run's time.
    const TSimActivity::TFigures f = activity.figures(t0, TIM_Clock().nowNs());
    r.wireNs = f.lineNs;
    r.latencyNs = f.latencyNs;
    r.deviceNs = f.exposedWorkNs;
    r.workNs = f.workNs;
    const quint64 pins = c.cbusWrites + c.cbusReads + c.cbusQueuedWrites + c.cbusQueuedReads;
    const quint64 decisions = c.cbusReads + c.cbusReadQueues;
    r.transferNs = qint64(pins) * bridge.queuedNs + qint64(decisions) * (bridge.roundTripNs - bridge.queuedNs)
                   + qint64(c.other) * bridge.roundTripNs;
    r.roundTrips = c.cbusWrites + c.cbusReads + c.cbusQueues + c.other;
    return r;
}

QStringList BENCH_FirmwareLines()
{
    QStringList lines;
    FIL_LoadResource(QString::fromLatin1(FW_ResourceName), &lines);
    return lines;
}

const TUpdateKind& BENCH_UpdateLive()
{
    static const TUpdateKind kind{{}, QString(), QStringLiteral("LIVE")};
    return kind;
}

const TUpdateKind& BENCH_UpdatePrime()
{
    static const TUpdateKind kind{{QStringLiteral("firmware=blank"), QStringLiteral("executive=0")}, QStringLiteral("1"),
                                  QStringLiteral("PRIME")};
    return kind;
}

const TUpdateKind& BENCH_IcspIdDevice()
{
    static const TUpdateKind kind{{QStringLiteral("firmware=blank"), QStringLiteral("executive=1")}, QString(), QString()};
    return kind;
}

bool BENCH_IcspIdentify()
{
    picResetUnit();
    picInit(nullptr, nullptr, nullptr, 0, 1, 2, 3, 0, 0);
    picClearError();
    picHoldInReset();
    TIM_WaitMillis(100);
    const TPIC_IDENT id = picIdentify(true);
    UPD_RestartPulse();
    return picOk() && id.devID != 0;
}

const TUpdateKind& BENCH_UpdateRecovery()
{
    static const TUpdateKind kind{{QStringLiteral("firmware=blank"), QStringLiteral("executive=1")}, QStringLiteral("1"),
                                  QStringLiteral("RECOVERY")};
    return kind;
}
