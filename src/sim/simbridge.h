// The simulated FT230X USB bridge of a QRS-480V: USB strings and CBUS pin functions loaded from
// its 128-word EEPROM at enumeration, a UART whose bytes travel at the line rate (10 bits per byte)
// plus the latency timer on the clock, modem lines, CBUS bit-bang, purge and cycle port. The host
// side is the driver backend interface; the device side is a TSimTarget.
#pragma once

#include "sim/simactivity.h"
#include "sim/simeeprom.h"
#include "sim/simtarget.h"
#include "usLib/D2XXUnit/d2xx.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <array>
#include <deque>
#include <functional>

// The driver interface hands the EEPROM out word by word, by the same numbers.
static_assert(SimEepromWords == FT_EepromWords);

// EEPROM images: a factory-fresh FT230X ("FT230X Basic UART") and the device's own bridge
// ("QRS-480V", CBUS0..3 GpIO), each with the serial number given.
TSimEeprom SIMBRIDGE_FactoryImage(const QString& serial);
TSimEeprom SIMBRIDGE_DeviceImage(const QString& serial);

class TSimBridge final : public TD2xxBackend, public TSimHostPort {
public:
    explicit TSimBridge(TSimTarget* target = nullptr);

    void setTarget(TSimTarget* t);
    TSimTarget* target() const { return tgt; }

    // The EEPROM; the strings and pin functions take effect at the next enumeration.
    TSimEeprom eeprom{};
    void enumerate();   // as after plugging in (or a port cycle)
    QString description() const { return usbDescription; }
    QString serialNumber() const { return usbSerial; }
    quint8 cbusFunction(int pin) const;   // as enumerated

    qint32 comNumber = -1;          // COM-like number (none: -1)
    QString comPath;                // device path of the bridge's own serial port, when it has one
    bool heldElsewhere = false;     // another program has it open: open and listing fail
    bool unplugged = false;         // gone from the bus
    quint8 modemInputs = 0x01;      // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80 (bit 0 always set)
    quint8 lineStatus = 0x60;       // transmitter empty
    std::function<void()> onFirstOpen;   // power-up of the device behind it
    std::function<void()> onServed;      // after every driver call has let the device run
    int eepromWrites = 0;           // EEPROM words changed
    int cycles = 0;                 // port cycles seen
    bool eepromLocked = false;      // fault: EEPROM writes are taken and change nothing
    // What a USB control transfer (pins, modem lines, line settings, EEPROM) costs on the clock:
    // the round trip of one the host waits for, and the spacing of transfers submitted back to
    // back (a queue of n costs one round trip and n - 1 spacings).
    qint64 roundTripNs = 1'000'000;
    qint64 queuedNs = 125'000;
    quint64 controlTransfers() const { return transfers; }
    // While set, the line's busy stretches, the latency timer's holds and the controller's work
    // are recorded there with their times (benchmarks set it for one run).
    TSimActivity* activity = nullptr;
    // Sees every CBUS write and read the host makes, in order, with the levels a read found and
    // whether it came in a queue (diagnostics and tests).
    std::function<void(const TCbusOp& op, quint8 levels, bool queued)> pinWatch;
    bool passesForHardware = false; // tests: the host takes it for a real bridge
    int pullAfterPins = 0;          // fault (> 0): the cable is pulled after that many pin transfers
    int pinTransfers = 0;           // CBUS bit-bang writes and reads served
    // Fault (> 0): the write with that number among those longer than one USB packet stops after
    // its first packet and reports success with that count, as a write time-out ends it.
    int shortWriteAt = 0;
    int longWrites = 0;             // writes longer than one USB packet taken
    quint32 baudRate() const { return baud; }
    quint8 dataBits() const { return lineBits; }
    quint8 stopBits() const { return lineStop; }   // FT_STOP_BITS_1 or FT_STOP_BITS_2
    quint8 parity() const { return lineParity; }
    bool rtsLevel() const { return rts; }
    bool dtrLevel() const { return dtr; }
    quint8 latencyMs() const { return latency; }
    bool inBitBang() const { return bitBang; }

    // Bytes the host wrote that the line has not yet delivered, and bytes not yet read.
    int pendingToTarget() const { return int(toTarget.size()); }

    // Delivers what is due by tNs in both directions and lets the target run up to tNs.
    void service(qint64 tNs);

    // TSimHostPort
    void uartTransmit(const QByteArray& bytes, qint64 tStartNs) override;
    void controllerWork(qint64 fromNs, qint64 toNs) override;
    void cablePulled(qint64 tNs) override;

    // TD2xxBackend
    QString name() const override { return QStringLiteral("sim"); }
    bool simulated() const override { return !passesForHardware; }
    FT_STATUS deviceCount(int& count) override;
    FT_STATUS deviceString(int index, quint32 what, QByteArray& text) override;
    FT_STATUS comPortNumber(int index, qint32& number) override;
    QString comPortPath(int index) override;
    FT_STATUS open(int index) override;
    FT_STATUS openBySerial(const QByteArray& serial) override;
    FT_STATUS close() override;
    bool isOpen() const override { return opened && !unplugged; }
    FT_STATUS setBaudRate(quint32 b) override;
    FT_STATUS setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity) override;
    FT_STATUS setFlowControl(quint16 mode, quint8 xon, quint8 xoff) override;
    FT_STATUS setTimeouts(quint32 readMs, quint32 writeMs) override;
    FT_STATUS setLatencyTimer(quint8 ms) override;
    FT_STATUS write(const char* data, quint32 len, quint32& written) override;
    FT_STATUS read(char* data, quint32 len, quint32& got) override;
    FT_STATUS queueStatus(quint32& rxBytes) override;
    bool waitRx(qint64 deadlineNs) override;
    FT_STATUS purge(quint32 mask) override;
    FT_STATUS cyclePort() override;
    FT_STATUS setRts(bool on) override;
    FT_STATUS setDtr(bool on) override;
    FT_STATUS modemStatus(quint32& status) override;
    FT_STATUS setBitMode(quint8 mask, quint8 mode) override;
    FT_STATUS getBitMode(quint8& pins) override;
    FT_STATUS cbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done) override;
    FT_STATUS readEE(quint32 word, quint16& value) override;
    FT_STATUS writeEE(quint32 word, quint16 value) override;

private:
    struct TTimedByte { char byte; qint64 tNs; qint64 readyNs = 0; };

    qint64 byteTimeNs() const;
    quint8 gpioMask() const;   // CBUS pins whose function is GpIO
    bool usable() const { return opened && !unplugged; }
    qint64 nextEventNs() const;
    // Waits on the clock until pred() or deadlineNs, running the line and the target meanwhile.
    bool waitUntil(qint64 deadlineNs, const std::function<bool()>& pred);
    void applyCbus(qint64 tNs);
    void setCbus(quint8 mask, quint8 mode, qint64 tNs);
    quint8 pinLevels(qint64 tNs) const;
    // Runs act at the time a waited control transfer reaches the chip (half its round trip) and
    // returns when the host has its answer.
    template <typename F> FT_STATUS waitedTransfer(F&& act);
    FT_STATUS setModemLine(bool& line, bool on);   // RTS or DTR: one control transfer
    int readyCount(qint64 tNs) const;
    // Counts one CBUS transfer; false when the cable is pulled now (the bridge is gone).
    bool pinTransfer(qint64 tNs);
    void releasePins(qint64 tNs);

    TSimTarget* tgt = nullptr;
    QString usbDescription;
    QString usbSerial;
    std::array<quint8, 4> cbusFn{};
    bool opened = false;
    bool poweredUp = false;
    quint32 baud = 9600;
    quint8 lineBits = 8, lineStop = FT_STOP_BITS_1, lineParity = 0;
    quint8 latency = 16;
    quint32 readTimeoutMs = 0;
    bool rts = false, dtr = false;
    bool bitBang = false;
    quint8 bitBangValue = 0;
    bool warnedNoGpio = false;
    quint64 transfers = 0;
    qint64 txLineFreeNs = 0;                 // host -> target line busy until
    qint64 rxLineFreeNs = 0;                 // target -> host line busy until
    std::deque<TTimedByte> toTarget;         // tNs: end of the byte on the line
    std::deque<TTimedByte> toHost;           // tNs: end on the line; readyNs: readable from
};
