/*
 * Models the USB serial bridge between the host's driver calls and a simulated target, with every
 * byte and pin change placed on the clock of TIM_Clock. Writes queue bytes for the target with
 * their arrival times, and the target's answers queue for the host with the time the latency timer
 * releases them. Nothing runs in the background: driver calls that touch the line or the pins
 * first call service, which brings the target up to the present. Settings and pin calls go through
 * waitedTransfer, which acts half a round trip after the call. The EEPROM decides names and pin
 * functions, but only as loaded by the last enumerate.
 */
#include "sim/simbridge.h"
#include "usLib/usllog.h"
#include "utLib/clock.h"

#include <algorithm>

namespace {

// The EEPROM value that makes a CBUS pin a general input or output; gpioMask looks for it, and
// only such pins follow bit-bang.
constexpr quint8 GpioFunction = 8;
// Both ends are included. baseImage fills these words and writeEE refuses to change them.
constexpr int FactoryAreaFirst = 64, FactoryAreaLast = 79;
constexpr quint32 UsbPacket = 64;   // bulk packet of a full-speed bridge

TSimEeprom baseImage()
{
    TSimEeprom img{};
    img[0] = 0x0080;   // VCP driver
    img[1] = 0x0403;
    img[2] = 0x6015;
    img[3] = 0x1000;
    img[4] = 0x2D80;   // bus powered, 90 mA
    img[5] = 0x0008;   // serial number enabled
    img[6] = 0x0000;
    // The factory area differs from chip to chip; a fixed pattern stands for it.
    for (int i = FactoryAreaFirst; i <= FactoryAreaLast; ++i)
        img[i] = quint16(0x5A00 + i * 0x0111);
    return img;
}

} // namespace

TSimEeprom SIMBRIDGE_FactoryImage(const QString& serial)
{
    TSimEeprom img = baseImage();
    img[13] = 0x0201;   // C0 RxLed#, C1 TxLed#
    img[14] = 0x0403;   // C2 Tx&RxLed#, C3 PwrEn#
    SIMBRIDGE_PutStrings(img, QStringLiteral("FTDI"), QStringLiteral("FT230X Basic UART"), serial.left(16));
    // The checksum comes last because it is computed over the finished image; a change to any word
    // after this line would leave it stale.
    img[127] = SIMBRIDGE_Checksum(img);
    return img;
}

TSimEeprom SIMBRIDGE_DeviceImage(const QString& serial)
{
    TSimEeprom img = baseImage();
    // Each byte holds one pin's function, the low byte the lower pin. With 8 in all four, gpioMask
    // gives 0x0F; the factory image has no 8 and gives 0.
    img[13] = 0x0808;   // C0..C3 GpIO: the controller's programming pins
    img[14] = 0x0808;
    SIMBRIDGE_PutStrings(img, QStringLiteral("Calvestrin"), QStringLiteral("QRS-480V"), serial.left(16));
    img[127] = SIMBRIDGE_Checksum(img);
    return img;
}

TSimBridge::TSimBridge(TSimTarget* target)
{
    // The order matters: enumerate reads the names and pin functions from the EEPROM image, and
    // the target is attached last, when the bridge it is handed is ready for use.
    eeprom = SIMBRIDGE_FactoryImage(QStringLiteral("FT000001"));
    enumerate();
    setTarget(target);
}

void TSimBridge::setTarget(TSimTarget* t)
{
    tgt = t;
    if (tgt)
        tgt->attach(this);
}

// Takes a snapshot of the EEPROM, as a chip does when it is plugged in. A word written with
// writeEE shows in readEE at once, but names and pin functions change only after cyclePort comes
// here again.
void TSimBridge::enumerate()
{
    usbDescription = SIMBRIDGE_String(eeprom, 8);
    usbSerial = SIMBRIDGE_String(eeprom, 9);
    cbusFn = {quint8(eeprom[13]), quint8(eeprom[13] >> 8), quint8(eeprom[14]), quint8(eeprom[14] >> 8)};
    warnedNoGpio = false;
}

quint8 TSimBridge::cbusFunction(int pin) const { return pin >= 0 && pin < 4 ? cbusFn[pin] : 0; }

// One bit per pin, C0 in bit 0. Words 0x0808 and 0x0403 make C0 and C1 GpIO and give 0x03.
quint8 TSimBridge::gpioMask() const
{
    quint8 m = 0;
    for (int i = 0; i < 4; ++i) {
        if (cbusFn[i] == GpioFunction)
            m |= quint8(1 << i);
    }
    return m;
}

// Counts ten bit times per byte (start bit, eight data bits, stop bit), whatever line format is
// set: 1,041,666 ns at 9600 baud. The lower limit of 1 avoids a division by zero.
qint64 TSimBridge::byteTimeNs() const { return 10'000'000'000LL / std::max<quint32>(baud, 1); }

// --- the line and the target's time ---

void TSimBridge::service(qint64 tNs)
{
    if (!tgt)
        return;
    // The first function tells when the next byte reaches the target, the second hands over all
    // bytes that have arrived by upTo and sets end to the arrival of the last one. Bytes still on
    // the wire stay in the queue for a later call.
    SIM_RunTarget(
        *tgt, tNs, [this] { return toTarget.empty() ? std::numeric_limits<qint64>::max() : toTarget.front().tNs; },
        [this](qint64 upTo, qint64& end) {
            QByteArray chunk;
            while (!toTarget.empty() && toTarget.front().tNs <= upTo) {
                chunk.append(toTarget.front().byte);
                end = toTarget.front().tNs;
                toTarget.pop_front();
            }
            return chunk;
        });
    if (onServed)
        onServed();
}

// Bytes follow one another on the line, so an answer started too early waits for the previous one.
// Each byte has two times: when the chip has it and, one latency later, when the host can read it.
// At 9600 baud and 16 ms latency, a byte started at 0 is in the chip after 1.04 ms and readable
// after 17.04 ms.
void TSimBridge::uartTransmit(const QByteArray& bytes, qint64 tStartNs)
{
    const qint64 bt = byteTimeNs();
    const qint64 start = std::max(tStartNs, rxLineFreeNs);
    qint64 t = start;
    for (char b : bytes) {
        t += bt;
        toHost.push_back({b, t, t + qint64(latency) * 1'000'000});
    }
    rxLineFreeNs = t;
    if (activity) {
        activity->add(TSimActivity::Kind::Line, start, t);
        activity->add(TSimActivity::Kind::Latency, t, t + qint64(latency) * 1'000'000);
    }
}

void TSimBridge::controllerWork(qint64 fromNs, qint64 toNs)
{
    if (activity)
        activity->add(TSimActivity::Kind::Controller, fromNs, toNs);
}

// Stops at the first byte that is not ready, even if a later one already is because the latency
// was lowered in between. Bytes therefore never overtake each other.
int TSimBridge::readyCount(qint64 tNs) const
{
    int n = 0;
    for (const TTimedByte& b : toHost) {
        if (b.readyNs > tNs)
            break;
        ++n;
    }
    return n;
}

qint64 TSimBridge::nextEventNs() const
{
    qint64 next = std::numeric_limits<qint64>::max();
    if (!toTarget.empty())
        next = std::min(next, toTarget.front().tNs);
    for (const TTimedByte& b : toHost) {
        next = std::min(next, b.readyNs);
        break;
    }
    if (tgt)
        next = std::min(next, tgt->nextEventNs());
    return next;
}

// The condition is tested after the target is served and before the deadline is looked at, so it
// gets one chance even when the deadline has already passed. A bridge that becomes unusable while
// waiting ends the wait early.
bool TSimBridge::waitUntil(qint64 deadlineNs, const std::function<bool()>& pred)
{
    TClock& clock = TIM_Clock();
    for (;;) {
        const qint64 now = clock.nowNs();
        service(now);
        if (pred())
            return true;
        if (now >= deadlineNs || !usable())
            return false;
        qint64 next = nextEventNs();
        if (next <= now)
            next = now + 1000;   // an event already due was served; move on by a microsecond
        // Virtual time steps from event to event; real time is slept in slices of at least a
        // millisecond (the latency timer's unit): late service still keeps every byte's time.
        if (!clock.isVirtual())
            next = std::max(next, now + 1'000'000);
        // The deadline caps the step, so a distant event does not make the wait longer than asked.
        clock.sleepUntilNs(std::min(next, deadlineNs));
    }
}

// Carries out one USB request: act runs half a round trip after the call, and the caller continues
// after the full one. With a round trip of 1 ms the chip changes at 0.5 ms and the call returns at
// 1 ms.
template <typename F>
FT_STATUS TSimBridge::waitedTransfer(F&& act)
{
    TClock& clock = TIM_Clock();
    const qint64 t0 = clock.nowNs();
    service(t0);
    const qint64 at = t0 + roundTripNs / 2;
    clock.sleepUntilNs(at);
    // The target is served up to the very moment of the change, so bytes and events before it
    // still meet the old setting.
    service(at);
    ++transfers;
    const FT_STATUS st = act(at);
    clock.sleepUntilNs(t0 + roundTripNs);
    return st;
}

// --- listing and open ---

FT_STATUS TSimBridge::deviceCount(int& count)
{
    count = unplugged ? 0 : 1;
    return FT_OK;
}

FT_STATUS TSimBridge::deviceString(int index, quint32 what, QByteArray& text)
{
    text.clear();
    if (unplugged || index != 0)
        return FT_DEVICE_NOT_FOUND;
    text = (what == FT_OPEN_BY_DESCRIPTION ? usbDescription : usbSerial).toLatin1();
    return FT_OK;
}

FT_STATUS TSimBridge::comPortNumber(int index, qint32& number)
{
    number = -1;
    // Index -1 stands for the device that is open and is accepted only while there is one.
    if (unplugged || (index != 0 && !(index == -1 && opened)))
        return FT_DEVICE_NOT_FOUND;
    number = comNumber;
    return FT_OK;
}

QString TSimBridge::comPortPath(int index)
{
    return unplugged || index > 0 ? QString() : comPath;
}

FT_STATUS TSimBridge::open(int index)
{
    if (unplugged || index != 0)
        return FT_DEVICE_NOT_FOUND;
    // A device that exists but is taken gets another status than a missing one, so the host can
    // tell "busy" from "not connected".
    if (heldElsewhere || opened)
        return FT_DEVICE_NOT_OPENED;
    opened = true;
    // Power-up happens once in the life of the bridge. Closing and opening again, or cycling the
    // port, does not run onFirstOpen a second time, so the target keeps its state.
    if (!poweredUp) {
        poweredUp = true;
        txLineFreeNs = rxLineFreeNs = TIM_Clock().nowNs();
        if (onFirstOpen)
            onFirstOpen();
    }
    return FT_OK;
}

FT_STATUS TSimBridge::openBySerial(const QByteArray& serial)
{
    if (unplugged || serial != usbSerial.toLatin1())
        return FT_DEVICE_NOT_FOUND;
    return open(0);
}

FT_STATUS TSimBridge::close()
{
    if (!opened)
        return FT_INVALID_HANDLE;
    // Brings the target up to the present before the handle goes. This works after the cable was
    // pulled too, because only opened is checked.
    service(TIM_Clock().nowNs());
    opened = false;
    return FT_OK;
}

// --- line settings ---

FT_STATUS TSimBridge::setBaudRate(quint32 b)
{
    if (!usable())
        return FT_INVALID_HANDLE;
    // The chip divides 3 MHz; rates below 183 baud or above 3 Mbaud cannot be made.
    if (b < 183 || b > 3'000'000)
        return FT_INVALID_BAUD_RATE;
    return waitedTransfer([&](qint64) {
        // Applies to bytes queued from now on; those already on the line keep the times computed
        // at the old rate.
        baud = b;
        return FT_OK;
    });
}

FT_STATUS TSimBridge::setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity)
{
    if (!usable())
        return FT_INVALID_HANDLE;
    if ((bits != 7 && bits != 8) || (stop != FT_STOP_BITS_1 && stop != FT_STOP_BITS_2) || parity > 4)
        return FT_INVALID_PARAMETER;
    return waitedTransfer([&](qint64) {
        lineBits = bits;
        lineStop = stop;
        lineParity = parity;
        return FT_OK;
    });
}

FT_STATUS TSimBridge::setFlowControl(quint16 mode, quint8, quint8)
{
    if (!usable())
        return FT_INVALID_HANDLE;
    if (mode != FT_FLOW_NONE)
        return FT_INVALID_PARAMETER;
    return waitedTransfer([](qint64) { return FT_OK; });
}

FT_STATUS TSimBridge::setTimeouts(quint32 readMs, quint32)
{
    if (!usable())
        return FT_INVALID_HANDLE;
    // The timeout belongs to the driver on the host and not to the chip, so no transfer is made
    // and no time passes.
    readTimeoutMs = readMs;
    return FT_OK;
}

FT_STATUS TSimBridge::setLatencyTimer(quint8 ms)
{
    if (!usable())
        return FT_INVALID_HANDLE;
    if (ms < 1)
        return FT_INVALID_PARAMETER;
    return waitedTransfer([&](qint64) {
        // Read when the target transmits, so bytes already waiting for the host keep their old
        // release time.
        latency = ms;
        return FT_OK;
    });
}

// --- traffic ---

FT_STATUS TSimBridge::write(const char* data, quint32 len, quint32& written)
{
    written = 0;
    if (!usable())
        return FT_IO_ERROR;
    const qint64 now = TIM_Clock().nowNs();
    service(now);
    // The counter advances only for writes longer than one packet. The one whose number equals
    // shortWriteAt is cut to 64 bytes and still returns FT_OK; the caller learns of it from
    // written alone.
    if (len > UsbPacket && ++longWrites == shortWriteAt)
        len = UsbPacket;
    const qint64 bt = byteTimeNs();
    // The call returns at once and the clock does not move; the bytes are only given their arrival
    // times. Data written while the line is busy is placed behind what is still going out.
    const qint64 start = std::max(now, txLineFreeNs);
    qint64 t = start;
    for (quint32 i = 0; i < len; ++i) {
        t += bt;
        toTarget.push_back({data[i], t});
    }
    txLineFreeNs = t;
    if (activity)
        activity->add(TSimActivity::Kind::Line, start, t);
    written = len;
    return FT_OK;
}

FT_STATUS TSimBridge::read(char* data, quint32 len, quint32& got)
{
    got = 0;
    if (!usable())
        return FT_IO_ERROR;
    const qint64 deadline = TIM_Clock().nowNs() + qint64(readTimeoutMs) * 1'000'000;
    // Waits until all requested bytes are ready or the read timeout ends. A timeout is no error:
    // the call returns FT_OK with as many bytes as there are, and got may be 0.
    waitUntil(deadline, [&] { return quint32(readyCount(TIM_Clock().nowNs())) >= len; });
    const quint32 n = std::min<quint32>(len, quint32(readyCount(TIM_Clock().nowNs())));
    for (quint32 i = 0; i < n; ++i) {
        data[i] = toHost.front().byte;
        toHost.pop_front();
    }
    got = n;
    return FT_OK;
}

FT_STATUS TSimBridge::queueStatus(quint32& rxBytes)
{
    rxBytes = 0;
    if (!usable())
        return FT_IO_ERROR;
    const qint64 now = TIM_Clock().nowNs();
    service(now);
    rxBytes = quint32(readyCount(now));
    return FT_OK;
}

bool TSimBridge::waitRx(qint64 deadlineNs)
{
    if (!usable())
        return false;
    return waitUntil(deadlineNs, [&] { return readyCount(TIM_Clock().nowNs()) > 0; });
}

FT_STATUS TSimBridge::purge(quint32 mask)
{
    if (!usable())
        return FT_IO_ERROR;
    return waitedTransfer([&](qint64 now) {
        if (mask & FT_PURGE_RX) {
            // What the chip holds is dropped; bytes still on the wire arrive later.
            while (!toHost.empty() && toHost.front().tNs <= now)
                toHost.pop_front();
        }
        if (mask & FT_PURGE_TX) {
            const qint64 bt = byteTimeNs();
            // Takes back only bytes whose first bit has not gone out. With a byte time of 100 µs
            // and now at 250 µs, the byte ending at 400 µs is dropped, while the one ending at 300
            // µs started at 200 µs and is completed.
            while (!toTarget.empty() && toTarget.back().tNs - bt > now)
                toTarget.pop_back();
            txLineFreeNs = toTarget.empty() ? now : toTarget.back().tNs;
        }
        return FT_OK;
    });
}

FT_STATUS TSimBridge::cyclePort()
{
    if (!usable())
        return FT_IO_ERROR;
    const qint64 now = TIM_Clock().nowNs();
    service(now);
    ++cycles;
    // Re-enumeration: the EEPROM is loaded again, the chip's buffers and bit mode are gone and
    // the handle is dead until the next open.
    toHost.clear();
    toTarget.clear();
    // The target has to be told that the pins are no longer driven; otherwise it would go on
    // seeing the last bit-bang levels.
    releasePins(now);
    enumerate();
    opened = false;
    return FT_OK;
}

// --- modem lines ---

FT_STATUS TSimBridge::setModemLine(bool& line, bool on)
{
    if (!usable())
        return FT_IO_ERROR;
    return waitedTransfer([&](qint64 now) {
        line = on;
        if (tgt)
            tgt->modemLines(rts, dtr, now);
        return FT_OK;
    });
}

FT_STATUS TSimBridge::setRts(bool on) { return setModemLine(rts, on); }

FT_STATUS TSimBridge::setDtr(bool on) { return setModemLine(dtr, on); }

FT_STATUS TSimBridge::modemStatus(quint32& status)
{
    status = 0;
    if (!usable())
        return FT_IO_ERROR;
    return waitedTransfer([&](qint64) {
        // The modem inputs are in the low byte, with bit 0 set in every answer, and the line
        // status in the byte above: 0x30 and 0x60 give 0x6031.
        status = quint32(modemInputs | 0x01) | quint32(lineStatus) << 8;
        return FT_OK;
    });
}

// --- CBUS ---

void TSimBridge::applyCbus(qint64 tNs)
{
    if (!tgt)
        return;
    // Only GpIO pins follow bit-bang; the others keep their EEPROM function and drive nothing
    // the controller would see as a host level.
    const quint8 gpio = gpioMask();
    // The high four bits are the pins driven, the low four their levels. For the value 0xF5 with
    // only C0 and C1 as GpIO, the directions become 3 and the target is given 0x31.
    const quint8 dirs = bitBang ? quint8((bitBangValue >> 4) & gpio) : 0;
    tgt->cbusChanged(quint8(dirs << 4 | (bitBangValue & 0x0F & dirs)), tNs);
}

void TSimBridge::releasePins(qint64 tNs)
{
    // Without bit-bang nothing was driven, so the target is not bothered. Otherwise both fields
    // are cleared first, which makes applyCbus report 0: no pin driven.
    if (!bitBang)
        return;
    bitBang = false;
    bitBangValue = 0;
    applyCbus(tNs);
}

bool TSimBridge::pinTransfer(qint64 tNs)
{
    // Counts before it compares, so pullAfterPins = 3 lets three transfers through and pulls the
    // cable on the fourth. With 0 or less the cable stays in.
    ++pinTransfers;
    if (pullAfterPins <= 0 || pinTransfers <= pullAfterPins)
        return true;
    cablePulled(tNs);
    return false;
}

void TSimBridge::cablePulled(qint64 tNs)
{
    // A bridge without power lets go of its pins; the controller sees them undriven.
    releasePins(tNs);
    unplugged = true;
}

void TSimBridge::setCbus(quint8 mask, quint8 mode, qint64 tNs)
{
    bitBang = mode == FT_BITMODE_CBUS;
    // Leaving bit-bang clears the value too, so no old levels or directions come back later. The
    // note below appears once per enumeration, since enumerate resets the flag.
    bitBangValue = bitBang ? mask : 0;
    if (bitBang && gpioMask() != 0x0F && !warnedNoGpio) {
        warnedNoGpio = true;
        QStringList pins;
        for (int i = 0; i < 4; ++i) {
            if (cbusFn[i] != GpioFunction)
                pins << QStringLiteral("C%1=%2").arg(i).arg(cbusFn[i]);
        }
        USL_Note(QStringLiteral("simulated bridge: CBUS pins %1 are not GpIO in the EEPROM, bit-bang does not move them")
                     .arg(pins.join(QLatin1Char(','))));
    }
    applyCbus(tNs);
}

quint8 TSimBridge::pinLevels(qint64 tNs) const
{
    const quint8 driven = tgt ? tgt->cbusDrivenLevels(tNs) : 0x0F;
    const quint8 outputs = bitBang ? quint8((bitBangValue >> 4) & gpioMask()) : 0;
    // Pins the bridge drives read back their own level, the others what the target puts on them,
    // or high without a target. With 0x35 on four GpIO pins and 0x8 from the target, C0 and C1
    // give 1, the rest gives 8, and the result is 9.
    return quint8(((bitBangValue & outputs) | (driven & ~outputs)) & 0x0F);
}

FT_STATUS TSimBridge::setBitMode(quint8 mask, quint8 mode)
{
    if (!usable())
        return FT_IO_ERROR;
    if (mode != FT_BITMODE_CBUS && mode != FT_BITMODE_RESET)
        return FT_INVALID_PARAMETER;
    return waitedTransfer([&](qint64 t) {
        // Only CBUS requests count towards the pulled cable; a mode reset does not. When the cable
        // goes, the mode is left as cablePulled set it and the host gets an I/O error.
        if (mode == FT_BITMODE_CBUS && !pinTransfer(t))
            return FT_STATUS(FT_IO_ERROR);
        setCbus(mask, mode, t);
        if (pinWatch && mode == FT_BITMODE_CBUS)
            pinWatch({mask, false}, 0, false);
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS TSimBridge::getBitMode(quint8& pins)
{
    pins = 0;
    if (!usable())
        return FT_IO_ERROR;
    return waitedTransfer([&](qint64 t) {
        if (!pinTransfer(t))
            return FT_STATUS(FT_IO_ERROR);
        pins = pinLevels(t);
        // The last argument tells a watcher whether the access was a single transfer, as here, or
        // part of a queue, as in cbusQueue.
        if (pinWatch)
            pinWatch({0, true}, pins, false);
        return FT_STATUS(FT_OK);
    });
}

FT_STATUS TSimBridge::cbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done)
{
    done = 0;
    if (!usable())
        return FT_IO_ERROR;
    if (count <= 0)
        return FT_OK;
    // Transfers submitted back to back reach the chip one spacing apart; the host has the last
    // answer one round trip after the first went out.
    TClock& clock = TIM_Clock();
    const qint64 t0 = clock.nowNs();
    service(t0);
    for (; done < count; ++done) {
        // With a round trip of 1000 µs and a spacing of 125 µs, three operations act at 500, 625
        // and 750 µs and the call returns at 1250 µs. Made one by one they would take 3000 µs.
        const qint64 at = t0 + roundTripNs / 2 + qint64(done) * queuedNs;
        clock.sleepUntilNs(at);
        service(at);
        ++transfers;
        // On a pulled cable, done holds the number of operations completed before it, and the
        // levels read up to then are already stored.
        if (!pinTransfer(at))
            return FT_IO_ERROR;
        quint8 found = 0;
        // Only reads store a level, one after the other, so levels needs room for the number of
        // reads and its index is not that of ops.
        if (ops[done].read)
            *levels++ = found = pinLevels(at);
        else
            setCbus(ops[done].value, FT_BITMODE_CBUS, at);
        if (pinWatch)
            pinWatch(ops[done], found, true);
    }
    clock.sleepUntilNs(t0 + roundTripNs + qint64(count - 1) * queuedNs);
    return FT_OK;
}

// --- EEPROM ---

FT_STATUS TSimBridge::readEE(quint32 word, quint16& value)
{
    value = 0;
    if (!usable())
        return FT_IO_ERROR;
    if (word >= quint32(FT_EepromWords))
        return FT_INVALID_PARAMETER;
    return waitedTransfer([&](qint64) {
        value = eeprom[word];
        return FT_OK;
    });
}

FT_STATUS TSimBridge::writeEE(quint32 word, quint16 value)
{
    if (!usable())
        return FT_IO_ERROR;
    if (word >= quint32(FT_EepromWords))
        return FT_INVALID_PARAMETER;
    // The factory area is read-only: the write is taken and changes nothing.
    return waitedTransfer([&](qint64) {
        // The host sees FT_OK here as well, so only reading the word back shows that nothing was
        // stored.
        if (eepromLocked || (word >= quint32(FactoryAreaFirst) && word <= quint32(FactoryAreaLast)))
            return FT_OK;
        // eepromWrites counts real changes: writing the value that is already there leaves it
        // alone.
        if (eeprom[word] != value)
            ++eepromWrites;
        eeprom[word] = value;
        return FT_OK;
    });
}
