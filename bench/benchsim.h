// What the benchmarks share: a driver backend that counts the calls reaching the bridge, the
// simulated device set up the way the program meets it (program folder, link, view, virtual
// clock), and the peak resident memory of a piece of work.
#pragma once

#include "sim/simbridge.h"
#include "sim/simdevice.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The three update runs the benchmarks time: a device running the previous version (LIVE), an
// erased one with blank executive memory (PRIME: the boot loader by standard ICSP) and an erased
// one with the programming executive (RECOVERY: the boot loader by PROGP).
struct TUpdateKind {
    QStringList settings;   // state-file settings of the simulated device
    QString useExecutive;   // the "Flash" option UseExecutive; empty: left at its default
    QString mode;           // the MODE=<...> line the run must show
};
const TUpdateKind& BENCH_UpdateLive();
const TUpdateKind& BENCH_UpdatePrime();
const TUpdateKind& BENCH_UpdateRecovery();
// An erased controller with the programming executive, as `qrsflash icsp-id` meets it.
const TUpdateKind& BENCH_IcspIdDevice();
// The pin work of `qrsflash icsp-id`: the controller held in reset, identified with its
// configuration registers, released again. True when it was recognised.
bool BENCH_IcspIdentify();

// Driver calls by kind. One CBUS write or read is one call, the unit the programmer's costs are
// stated in; UART writes and reads are counted apart from the status and wait calls.
struct TBusCount {
    quint64 cbusWrites = 0;
    quint64 cbusReads = 0;
    quint64 uartWrites = 0;
    quint64 uartReads = 0;
    quint64 rxWaits = 0;      // receive queue status and receive waits
    quint64 validity = 0;     // the link's test of the open device before its calls
    quint64 other = 0;        // purge, modem lines, line settings
    quint64 cbusQueues = 0;   // queues of CBUS writes and reads sent back to back
    quint64 cbusReadQueues = 0;   // of those, the queues that end in a value read
    quint64 cbusQueuedWrites = 0;
    quint64 cbusQueuedReads = 0;
    quint64 total() const
    {
        return cbusWrites + cbusReads + uartWrites + uartReads + rxWaits + validity + other + cbusQueues;
    }

    // The calls made between two readings of a counter.
    TBusCount since(const TBusCount& earlier) const
    {
        return {cbusWrites - earlier.cbusWrites, cbusReads - earlier.cbusReads,
                uartWrites - earlier.uartWrites, uartReads - earlier.uartReads,
                rxWaits - earlier.rxWaits, validity - earlier.validity, other - earlier.other,
                cbusQueues - earlier.cbusQueues, cbusReadQueues - earlier.cbusReadQueues, cbusQueuedWrites - earlier.cbusQueuedWrites,
                cbusQueuedReads - earlier.cbusQueuedReads};
    }
    TBusCount& operator+=(const TBusCount& more)
    {
        cbusWrites += more.cbusWrites;
        cbusReads += more.cbusReads;
        uartWrites += more.uartWrites;
        uartReads += more.uartReads;
        rxWaits += more.rxWaits;
        validity += more.validity;
        other += more.other;
        cbusQueues += more.cbusQueues;
        cbusReadQueues += more.cbusReadQueues;
        cbusQueuedWrites += more.cbusQueuedWrites;
        cbusQueuedReads += more.cbusQueuedReads;
        return *this;
    }
};

// Passes every call on to the bridge and counts it. The bridge stays owned by whoever made it.
class TCountingBackend final : public TD2xxBackend {
public:
    explicit TCountingBackend(TD2xxBackend* inner) : in(inner) {}
    TBusCount count;

    QString name() const override { return in->name(); }
    bool simulated() const override { return in->simulated(); }
    bool present() override { return in->present(); }
    quint32 libraryVersion() override { return in->libraryVersion(); }
    FT_STATUS deviceCount(int& n) override { return in->deviceCount(n); }
    FT_STATUS deviceString(int i, quint32 what, QByteArray& t) override { return in->deviceString(i, what, t); }
    FT_STATUS comPortNumber(int i, qint32& n) override { return in->comPortNumber(i, n); }
    QString comPortPath(int i) override { return in->comPortPath(i); }
    FT_STATUS probe(int i) override { return in->probe(i); }
    FT_STATUS open(int i) override { return in->open(i); }
    FT_STATUS openBySerial(const QByteArray& s) override { return in->openBySerial(s); }
    FT_STATUS close() override { return in->close(); }
    bool isOpen() const override { return in->isOpen(); }
    FT_STATUS setBaudRate(quint32 b) override { ++count.other; return in->setBaudRate(b); }
    FT_STATUS setDataCharacteristics(quint8 b, quint8 s, quint8 p) override { ++count.other; return in->setDataCharacteristics(b, s, p); }
    FT_STATUS setFlowControl(quint16 m, quint8 on, quint8 off) override { ++count.other; return in->setFlowControl(m, on, off); }
    FT_STATUS setTimeouts(quint32 r, quint32 w) override { return in->setTimeouts(r, w); }
    FT_STATUS setLatencyTimer(quint8 ms) override { ++count.other; return in->setLatencyTimer(ms); }
    FT_STATUS write(const char* d, quint32 len, quint32& w) override { ++count.uartWrites; return in->write(d, len, w); }
    FT_STATUS read(char* d, quint32 len, quint32& got) override { ++count.uartReads; return in->read(d, len, got); }
    FT_STATUS queueStatus(quint32& rx) override { ++count.rxWaits; return in->queueStatus(rx); }
    FT_STATUS validity() override { ++count.validity; return in->validity(); }
    bool waitRx(qint64 deadlineNs) override { ++count.rxWaits; return in->waitRx(deadlineNs); }
    FT_STATUS purge(quint32 mask) override { ++count.other; return in->purge(mask); }
    FT_STATUS cyclePort() override { return in->cyclePort(); }
    FT_STATUS stopInTask() override { return in->stopInTask(); }
    FT_STATUS restartInTask() override { return in->restartInTask(); }
    FT_STATUS setRts(bool on) override { ++count.other; return in->setRts(on); }
    FT_STATUS setDtr(bool on) override { ++count.other; return in->setDtr(on); }
    FT_STATUS modemStatus(quint32& s) override { ++count.other; return in->modemStatus(s); }
    FT_STATUS setBitMode(quint8 mask, quint8 mode) override { ++count.cbusWrites; return in->setBitMode(mask, mode); }
    FT_STATUS getBitMode(quint8& pins) override { ++count.cbusReads; return in->getBitMode(pins); }
    FT_STATUS cbusQueue(const TCbusOp* ops, int n, quint8* levels, int& done) override
    {
        ++count.cbusQueues;
        bool reads = false;
        for (int i = 0; i < n; ++i) {
            reads = reads || ops[i].read;
            ++(ops[i].read ? count.cbusQueuedReads : count.cbusQueuedWrites);
        }
        count.cbusReadQueues += reads ? 1 : 0;
        return in->cbusQueue(ops, n, levels, done);
    }
    FT_STATUS readEE(quint32 w, quint16& v) override { return in->readEE(w, v); }
    FT_STATUS writeEE(quint32 w, quint16 v) override { return in->writeEE(w, v); }

private:
    TD2xxBackend* in;
};

// The simulated device installed from a state file (the "key=value" settings qrsflash sim takes),
// a program folder in a temporary directory, the link open through a counting backend, a
// recording view, all on the virtual clock. start() is false with why() when anything is missing.
// The environment probe of a program "Varnoluxe" in dir, its per-user folders below dir too.
bool BENCH_ProbeIn(const QTemporaryDir& dir);

class TBenchDevice {
public:
    TBenchDevice();
    ~TBenchDevice();
    TBenchDevice(const TBenchDevice&) = delete;
    TBenchDevice& operator=(const TBenchDevice&) = delete;

    bool start(const QStringList& settings = {});
    // Writes one option into the options file the update run reads.
    bool setOption(const QString& section, const QString& key, const QString& value);
    const QString& why() const { return error; }
    qint64 nowNs() const { return clock.clock.nowNs(); }

    TScopedVirtualClock clock;
    TRecordingView view;
    TSimDevice* dev = nullptr;
    std::shared_ptr<TCountingBackend> counter;

private:
    QTemporaryDir dir;
    QString error;
};

// The simulated controller alone behind its bridge, the link open through a counting backend and
// the programmer set up on CBUS pins 0..3 (reset, clock, data, LED) as the program uses them, in
// ICSP mode with the chip identified. For one programmer operation at a time.
class TBenchPins {
public:
    explicit TBenchPins(bool executivePresent = true);
    ~TBenchPins();
    TBenchPins(const TBenchPins&) = delete;
    TBenchPins& operator=(const TBenchPins&) = delete;

    bool ready() const { return error.isEmpty(); }
    const QString& why() const { return error; }

    TScopedVirtualClock clock;
    TSimDevice dev;
    std::shared_ptr<TSimBridge> bridge;
    std::shared_ptr<TCountingBackend> counter;

private:
    QTemporaryDir dir;
    QString error;
};

// Peak resident memory (bytes) above the level at begin(): the kernel's high-water mark is reset
// first, so the figure is the work's own even late in a run. 0 when the system does not offer it.
class TPeakMemory {
public:
    void begin();
    qint64 peakBytes() const;

private:
    qint64 baseline = 0;
    bool usable = false;
};

// The least time a piece of device work can take on the time model, from what it moved and did,
// each moment counted once: the time the UART line was busy in either direction (wire), the
// time the latency timer held the device's answers back while the line was quiet (latency), the
// controller's own work while neither of them kept it hidden (device: an erase going on while
// the previous page's answer travels costs nothing extra), and the pin traffic (transfers) with
// every pin transfer at the queued spacing plus one round trip for each value the host had to
// read before going on; every other control transfer costs its round trip. The transfers are
// added to the rest: the host's completion polls while the controller programs are counted
// beside the programming. Fixed waits and the host's own waiting are not in it.
struct TBound {
    qint64 wireNs = 0, latencyNs = 0, deviceNs = 0, transferNs = 0;
    qint64 workNs = 0;        // the controller's work in all; workNs - deviceNs was hidden
    quint64 roundTrips = 0;   // the transfers and queues the host actually waited for
    qint64 totalNs() const { return wireNs + latencyNs + deviceNs + transferNs; }
    TBound& operator+=(const TBound& more);
};

// Has the bridge record what the line and the controller do from construction on; bound() gives
// the bound of what came since. Lives shorter than the bridge.
class TBoundMeter {
public:
    TBoundMeter(TSimBridge& bridge, const TBusCount& calls);
    ~TBoundMeter();
    TBoundMeter(const TBoundMeter&) = delete;
    TBoundMeter& operator=(const TBoundMeter&) = delete;
    TBound bound(const TBusCount& calls) const;

private:
    TSimBridge& bridge;
    TSimActivity activity;
    TBusCount calls0;
    qint64 t0;
};

// The built-in firmware image as lines, the way the update run gets them.
QStringList BENCH_FirmwareLines();
