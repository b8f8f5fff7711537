// The seam between the simulated USB bridge and the device's controller behind it. The bridge
// delivers the host's bytes and pin changes with their times on the clock; the controller sends
// its bytes back through the port it was attached to.
#pragma once

#include <QByteArray>
#include <functional>
#include <limits>

class TSimHostPort {
public:
    virtual ~TSimHostPort() = default;
    // Bytes sent by the controller; the first start bit begins at tStartNs. The bridge adds the
    // line time of every byte and its own latency before the host can read them.
    virtual void uartTransmit(const QByteArray& bytes, qint64 tStartNs) = 0;
    // The controller is busy with work of its own (a flash operation, its turnaround) from
    // fromNs to toNs; a bridge that accounts for its time may set it against the line's.
    virtual void controllerWork(qint64 fromNs, qint64 toNs) { (void)fromNs; (void)toNs; }
    // The cable between the PC and the device was pulled at tNs: the bridge, which the device
    // powers, goes off the bus with it.
    virtual void cablePulled(qint64 tNs) { (void)tNs; }
};

class TSimTarget {
public:
    virtual ~TSimTarget() = default;

    virtual void attach(TSimHostPort* port) { host = port; }

    // Bytes from the host; tNs is the end of the last byte on the controller's receive line.
    virtual void uartReceive(const QByteArray& bytes, qint64 tNs) = 0;

    // Lets time-driven behaviour (a boot loader's start message, a busy executive) happen up to
    // tNs; the bridge calls it before it answers the host.
    virtual void advanceTo(qint64 tNs) { (void)tNs; }

    // Time of the next thing the controller will do on its own, so a blocking wait on the virtual
    // clock can jump there.
    virtual qint64 nextEventNs() const { return std::numeric_limits<qint64>::max(); }

    // CBUS bit-bang value driven by the host: bits 0..3 levels, bits 4..7 directions (1 = output).
    virtual void cbusChanged(quint8 value, qint64 tNs) = 0;

    // Levels the controller drives onto the four CBUS lines (bits 0..3); lines it does not
    // drive read as pulled up (1).
    virtual quint8 cbusDrivenLevels(qint64 tNs) { (void)tNs; return 0x0F; }

    virtual void modemLines(bool rts, bool dtr, qint64 tNs) { (void)rts; (void)dtr; (void)tNs; }

protected:
    TSimHostPort* host = nullptr;
};

// Runs the target up to tNs while the host's bytes reach it, each when its last bit has arrived
// and in time order with what the target does on its own. nextByteEndNs: when the next byte from
// the host ends on the line (max when none); takeBytes(upToNs, lastEndNs): removes the bytes that
// have ended by upToNs, sets lastEndNs to the end of the last one and returns those the target
// can read.
void SIM_RunTarget(TSimTarget& target, qint64 tNs, const std::function<qint64()>& nextByteEndNs,
                   const std::function<QByteArray(qint64 upToNs, qint64& lastEndNs)>& takeBytes);
