// Pin driver: pin masks, the two bus primitives, the error record and the mode entries.
#include "upicLib/picpriv.h"

#include "usLib/serobj.h"
#include "utLib/clock.h"

#include "utLib/env.h"
#include "utLib/fmt.h"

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

} // namespace

namespace picpriv {

void log(const QString& line) { LOG_Write(line); }

bool devMode() { return ENV_Devl(); }

// Pin changes start from this byte of the link, not from cfg.cBus, which picBusWrite sets even
// when nothing goes out.
quint8 storedBus() { return serCfg.CBus; }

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
    if (traced(PIC_LOG_BUS))
        log(busTrace("WR", v));
    // The wanted byte is stored and traced above even on a lost link; only the driver call is
    // skipped.
    if (!picBusOk())
        return false;
    const quint32 st = serSetCBus(v);
    if (st != 0) {
        cfg.busStatus = st;
        picSetError(501, QStringLiteral("CBUS WRITE FAILED 0x%1 (%2)").arg(hex(v, 2)).arg(st));
    }
    return st == 0;
}

quint8 picBusRead()
{
    // On a link already lost the result keeps the stored directions and reads every level as 0,
    // which looks like real data; hence picBusOk.
    quint8 v = quint8(storedBus() & 0xF0);
    if (picBusOk()) {
        const quint32 st = serGetCBus(v);
        if (st != 0) {
            cfg.busStatus = st;
            picSetError(502, QStringLiteral("CBUS READ FAILED (%1)").arg(st));
        }
    }
    if (traced(PIC_LOG_BUS))
        log(busTrace("RD", v));
    return v;
}

bool picBusOk() { return cfg.busStatus == 0; }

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

// Entry into a programming mode: MCLR pulses high with PGC and PGD low, the 32-bit key goes in
// while MCLR is high, and MCLR low again starts the mode the key asked for.
void enterWithKey(quint32 key)
{
    const TCTRL_BITS& b = cfg.ctrlBits;
    TIM_WaitMillis(2);
    // Only PGC and PGD become outputs here. The MCLR direction stays as stored, so it has to be an
    // output already.
    picBusWrite(quint8((storedBus() | b.bitQPGC | b.bitQPGD) & b.nitPGC & b.nitPGD));
    TIM_WaitMillis(2);
    picBusWrite(storedBus() | b.bitRES);
    TIM_WaitMillis(5);
    picShiftMsb(key, 32);
    TIM_WaitMillis(5);
    picBusWrite(storedBus() & b.nitRES);
    TIM_WaitMillis(50);
}

} // namespace

void picEnterIcsp()
{
    trace(PIC_LOG_MODE, QStringLiteral("mode[ICSP]"));
    TIM_WaitMillis(2);
    picBusWrite(storedBus() & cfg.ctrlBits.nitRES);
    // The two mode keys differ only in the lowest bit, which picShiftMsb sends last.
    enterWithKey(0x4D434851);
    // The first SIX after ICSP entry needs five extra clocks; without them the following
    // instructions would be out of step.
    picShiftLsb(0, 5);
}

void picEnterEicsp()
{
    trace(PIC_LOG_MODE, QStringLiteral("mode[EICSP]"));
    enterWithKey(0x4D434850);
}

void picSetError(quint32 code, const QString& text) { LOG_ErrSet(cfg.err, code, text); }

void picClearError()
{
    LOG_ErrReset(cfg.err);
    cfg.busStatus = 0;
}

// Covers every recorded error: an unknown chip (101) makes this false while picBusOk stays true.
bool picOk() { return cfg.err.cod == 0; }
