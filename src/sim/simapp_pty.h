// Serves a simulated device on a pseudo-terminal, so any program can reach its firmware as a
// serial port: bytes written to the terminal reach the controller's receive line, its replies
// come back at the line rate. Only the UART exists on this path; there are no CBUS pins.
#pragma once

#include "sim/simdevice.h"

#include <QString>
#include <atomic>
#include <deque>

class TSimPtyServer final : public TSimHostPort {
public:
    explicit TSimPtyServer(TSimDevice& dev, qint64 baud = 500000);
    ~TSimPtyServer() override;

    // Creates the terminal pair; false with error text.
    bool open(QString* error = nullptr);
    void close();
    QString path() const { return slavePath; }   // the terminal a program opens

    // One round: lets the device run, writes what is due, waits at most maxWaitMs for bytes from
    // the program and hands them to the device.
    void step(int maxWaitMs);
    // Rounds until stop becomes true.
    void run(const std::atomic<bool>& stop);

    int bytesIn = 0;    // bytes received from the program so far
    int bytesOut = 0;   // bytes sent to it

    // TSimHostPort
    void uartTransmit(const QByteArray& bytes, qint64 tStartNs) override;

private:
    struct TTimedByte { char byte; qint64 tNs; };
    void flushDue(qint64 nowNs);

    TSimDevice& device;
    qint64 byteNs;
    int masterFd = -1;
    int slaveFd = -1;   // kept open so the master never reads end-of-file between clients
    QString slavePath;
    qint64 lineFreeNs = 0;
    std::deque<TTimedByte> out;
};
