// Pin driver: pin masks, the two bus primitives, the error record and the mode entries.
#include "upicLib/picpriv.h"

#include "usLib/serobj.h"
#include "utLib/clock.h"

#include "utLib/env.h"
#include "utLib/fmt.h"

#include "usLib/D2XXUnit/d2xx.h"

#include <functional>
#include <vector>

namespace {

// Row 0 of the chip table, the "no chip" row. The static initializer of cfg already needs it
// before main runs; that works because picChipTable builds its table on the first call, whatever
// the initialization order between source files.
const TCHIP_DATA& noneRow() { return *picChipTable().at(0); }

TPicCfg startupCfg();
TPicCfg cfg = startupCfg();

// Outputs show as H or L, inputs as 1 or 0. With PGC on pin 1, 0x22 gives H (direction bit 0x20
// set) and 0x02 gives 1.
QString pinText(quint8 v, quint8 level, quint8 dir)
{
    if (v & dir)
        return (v & level) ? QStringLiteral("H") : QStringLiteral("L");
    return (v & level) ? QStringLiteral("1") : QStringLiteral("0");
}

QString busTrace(const char* what, quint8 v)
{
    const TCTRL_BITS& b = cfg.ctrlBits;
    return QLatin1String(what) + QLatin1Char(' ') + pinText(v, b.bitPGC, b.bitQPGC) + pinText(v, b.bitPGD, b.bitQPGD);
}

// The pin calls of the open programming steps, waiting to go to the bridge in one piece.
struct TPinQueue {
    struct TRead {
        quint8* dst;
        quint8 directions;   // the stored directions when the read was queued
    };
    std::vector<TCbusOp> ops;
    std::vector<TRead> reads;
    std::vector<quint8> levels;
    int steps = 0;            // open programming steps
    quint8 last = 0;          // the last value queued, while ops holds a write
    bool holdsWrite = false;
};
TPinQueue pins;

// A standard-ICSP row is some 62,000 pin calls before its first wait; a queue of that size still
// goes out in one piece.
constexpr size_t QueueMax = 65536;

bool queueing() { return pins.steps > 0 && cfg.pinQueue && !picpriv::traced(PIC_LOG_BUS); }

void recordBusFailure(const TCbusOp& op, quint32 status)
{
    cfg.busStatus = status;
    if (op.read)
        picSetError(502, QStringLiteral("CBUS READ FAILED (%1)").arg(status));
    else
        picSetError(501, QStringLiteral("CBUS WRITE FAILED 0x%1 (%2)").arg(picpriv::hex(op.value, 2)).arg(status));
}

void clearQueue()
{
    pins.ops.clear();
    pins.reads.clear();
    pins.holdsWrite = false;
}

} // namespace

namespace picpriv {

void log(const QString& line) { LOG_Write(line); }

bool devMode() { return ENV_Devl(); }

quint8 storedBus() { return pins.holdsWrite ? pins.last : serCfg.CBus; }

TPinStep::TPinStep() { ++pins.steps; }

TPinStep::~TPinStep()
{
    if (--pins.steps == 0)
        picBusFlush();
}

void readLater(quint8& dst)
{
    if (!queueing()) {
        dst = picBusRead();
        return;
    }
    pins.ops.push_back({0, true});
    pins.reads.push_back({&dst, quint8(storedBus() & 0xF0)});
    if (pins.ops.size() >= QueueMax)
        picBusFlush();
}

void waitMicros(qint64 micros)
{
    picBusFlush();
    TIM_WaitMicros(micros);
}

void waitMillis(quint32 millis)
{
    picBusFlush();
    TIM_WaitMillis(millis);
}

} // namespace picpriv

using namespace picpriv;

TPicCfg& picCfg() { return cfg; }

namespace {

// The unit's state before anyone configures it: default pins, no light, chip "NONE".
TPicCfg startupCfg()
{
    TPicCfg c;
    c.curChip = noneRow();
    return c;
}

} // namespace

void picResetUnit()
{
    dropAddedChips();
    clearQueue();
    pins.steps = 0;
    cfg = startupCfg();
    picSetCtrlBits(0, 1, 2, -1, 0, 0);
}

void picSetCtrlBits(int pinRES, int pinPGC, int pinPGD, int pinLED, quint8 clrBits, quint8 setBits)
{
    // A pin outside 0..3 gets mask 0 and complement 0xFF, so setting or clearing it changes
    // nothing and callers need no test. Pin 2 gives 0x04 and 0xFB, and four bits higher 0x40 and
    // 0xBF for the direction.
    auto level = [](int pin) -> quint8 { return (pin >= 0 && pin <= 3) ? quint8(1u << pin) : 0; };
    TCTRL_BITS& b = cfg.ctrlBits;
    b.bitRES = level(pinRES);
    b.bitPGC = level(pinPGC);
    b.bitPGD = level(pinPGD);
    b.bitLED = level(pinLED);
    b.nitRES = quint8(~b.bitRES);
    b.nitPGC = quint8(~b.bitPGC);
    b.nitPGD = quint8(~b.bitPGD);
    b.nitLED = quint8(~b.bitLED);
    b.bitQRES = quint8(b.bitRES << 4);
    b.bitQPGC = quint8(b.bitPGC << 4);
    b.bitQPGD = quint8(b.bitPGD << 4);
    b.bitQLED = quint8(b.bitLED << 4);
    b.nitQRES = quint8(~b.bitQRES);
    b.nitQPGC = quint8(~b.bitQPGC);
    b.nitQPGD = quint8(~b.bitQPGD);
    b.nitQLED = quint8(~b.bitQLED);
    b.clrBits = clrBits;
    b.setBits = setBits;
}

void picInit(TPROC_PROINIT proInit, TPROC_PROSET proSet, TPROC_PROEXIT proExit, int pinRES,
             int pinPGC, int pinPGD, int pinLED, quint8 clrBits, quint8 setBits)
{
    // Only callbacks and masks change here; a recorded error, a lost link, the chip and the family
    // survive until picClearError or picResetUnit.
    cfg.proInit = proInit;
    cfg.proSet = proSet;
    cfg.proExit = proExit;
    picSetCtrlBits(pinRES, pinPGC, pinPGD, pinLED, clrBits, setBits);
}

bool picBusWrite(quint8 v)
{
    cfg.cBus = v;
    // A transfer that changes no pin costs its price and tells the controller nothing.
    if (v == storedBus() && cfg.busWritten)
        return picBusOk();
    cfg.busWritten = true;
    if (traced(PIC_LOG_BUS))
        log(busTrace("WR", v));
    if (!picBusOk())
        return false;
    if (queueing()) {
        pins.ops.push_back({v, false});
        pins.last = v;
        pins.holdsWrite = true;
        return pins.ops.size() < QueueMax || picBusFlush();
    }
    const quint32 st = serSetCBus(v);
    if (st != 0)
        recordBusFailure({v, false}, st);
    return st == 0;
}

quint8 picBusRead()
{
    quint8 v = quint8(storedBus() & 0xF0);
    if (queueing()) {
        readLater(v);
        picBusFlush();
        return v;
    }
    if (picBusOk()) {
        const quint32 st = serGetCBus(v);
        if (st != 0)
            recordBusFailure({0, true}, st);
    }
    if (traced(PIC_LOG_BUS))
        log(busTrace("RD", v));
    return v;
}

bool picBusOk() { return cfg.busStatus == 0; }

bool picBusFlush()
{
    if (pins.ops.empty())
        return picBusOk();
    int done = 0;
    if (picBusOk()) {
        pins.levels.assign(pins.reads.size(), 0);
        const quint32 st = serQueueCBus(pins.ops.data(), int(pins.ops.size()), pins.levels.data(), done);
        if (st != 0)
            recordBusFailure(pins.ops[std::min(size_t(done), pins.ops.size() - 1)], st);
    }
    // Reads that never went out keep only the directions, as a failed read does.
    size_t read = 0;
    for (size_t i = 0; i < pins.ops.size(); ++i) {
        if (!pins.ops[i].read)
            continue;
        const TPinQueue::TRead& r = pins.reads[read];
        *r.dst = quint8(r.directions | (i < size_t(done) ? pins.levels[read] & 0x0F : 0));
        ++read;
    }
    clearQueue();
    return picBusOk();
}

void picBusActivate(bool a)
{
    const TCTRL_BITS& b = cfg.ctrlBits;
    quint8 v = storedBus();
    // Release mirrors activation. With clrBits 0x01 and setBits 0x10, 0x01 becomes 0x10 and then
    // 0x01 again. The masks cover the whole byte, so they can switch directions too.
    if (a) {
        if (b.clrBits)
            v &= quint8(~b.clrBits);
        if (b.setBits)
            v |= b.setBits;
    } else {
        if (b.setBits)
            v &= quint8(~b.setBits);
        if (b.clrBits)
            v |= b.clrBits;
    }
    picBusWrite(v);
}

namespace {

// Microseconds the pin transfers of f took on the clock.
double elapsedUs(const std::function<void()>& f)
{
    const qint64 t0 = TIM_Counter();
    f();
    return double(TIM_Counter() - t0) * 1e6 / double(TIM_CounterFrequency);
}

} // namespace

TPIC_TIMING picMeasureTransfers()
{
    // The light, or without one the level bit of an undriven PGD: a transfer the bridge must
    // send that changes nothing the controller sees.
    const TCTRL_BITS& b = cfg.ctrlBits;
    const bool pgdFree = !(storedBus() & b.bitQPGD);
    const quint8 pin = b.bitLED ? b.bitLED : (pgdFree ? b.bitPGD : quint8(0));
    const quint8 out = b.bitLED ? b.bitQLED : quint8(0);
    TPIC_TIMING t;
    if (!pin || !picBusOk())
        return t;
    auto toggles = [&](int n) {
        for (int i = 0; i < n; ++i)
            picBusWrite(quint8((storedBus() | out) ^ pin));
    };
    constexpr int Waited = 8, Queued = 64;
    const bool queue = cfg.pinQueue;
    cfg.pinQueue = false;
    t.waitedUs = elapsedUs([&] { toggles(Waited); }) / Waited;
    cfg.pinQueue = queue;
    // A queue costs a round trip and its spacing: the difference of two lengths is the spacing.
    auto queued = [&](int n) { return elapsedUs([&] { TPinStep step; toggles(n); }); };
    const double shortQueue = queued(Queued), longQueue = queued(2 * Queued);
    t.queuedUs = cfg.pinQueue ? (longQueue - shortQueue) / Queued : t.waitedUs;
    if (!b.bitLED)
        picBusWrite(storedBus() & b.nitPGD);
    if (!picBusOk())
        t = TPIC_TIMING();
    return t;
}

void picHoldInReset()
{
    const TCTRL_BITS& b = cfg.ctrlBits;
    picBusWrite(b.bitQRES | b.bitRES);
    picBusActivate(true);
}

namespace {

// Entry into a programming mode: MCLR goes low before PGC and PGD are driven (the application
// must not see them), then, with both low, ICSP gives MCLR a short high pulse; the 32-bit key goes
// in while MCLR is low, and MCLR high again starts the mode the key asked for. A PGD the
// controller still drives after a REGOUT is taken back only once MCLR is low.
// The chip's minimums with some margin: at least 1 ms from MCLR low to the key, at least 25 ms
// from MCLR high to the first data.
constexpr quint32 MclrLowToKeyMs = 2;
constexpr quint32 EntryToDataMs = 30;

void enterWithKey(quint32 key, bool pulse)
{
    TPinStep step;
    const TCTRL_BITS& b = cfg.ctrlBits;
    waitMillis(2);
    picBusWrite(storedBus() | b.bitQRES | b.bitRES);
    cfg.pgdToChip = false;
    waitMillis(2);
    picBusWrite(quint8((storedBus() | b.bitQPGC | b.bitQPGD) & b.nitPGC & b.nitPGD));
    if (pulse) {
        picBusWrite(storedBus() & b.nitRES);
        picBusWrite(storedBus() | b.bitRES);
    }
    waitMillis(MclrLowToKeyMs);
    picShiftMsb(key, 32);
    waitMillis(5);
    picBusWrite(storedBus() & b.nitRES);
    waitMillis(EntryToDataMs);
}

} // namespace

void picEnterIcsp()
{
    trace(PIC_LOG_MODE, QStringLiteral("mode[ICSP]"));
    TPinStep step;
    enterWithKey(0x4D434851, true);
    picShiftLsb(0, 5);
}

void picEnterEicsp()
{
    trace(PIC_LOG_MODE, QStringLiteral("mode[EICSP]"));
    enterWithKey(0x4D434850, false);
}

void picSetError(quint32 code, const QString& text) { LOG_ErrSet(cfg.err, code, text); }

void picClearError()
{
    LOG_ErrReset(cfg.err);
    cfg.busStatus = 0;
}

// Covers every recorded error: an unknown chip (101) makes this false while picBusOk stays true.
bool picOk() { return cfg.err.cod == 0; }
