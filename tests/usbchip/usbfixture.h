// Test fixture: the simulated device behind an FT230X at the USB level, reached by the program
// through its real bridge backend and the unmodified system libftdi1, on the virtual clock.
#pragma once

#include "fwfixture.h"
#include "usbbus.h"

#include "sim/simstate.h"

#include <memory>

class UsbSim : public FwSim {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the device with these "key=value" settings and plugs its bridge in (the device's
    // own EEPROM, or a factory-fresh one).
    void plugDevice(const QStringList& settings = {}, bool fresh = false);
    // Opens the link as the supervision does and lets the application start.
    void connect();
    // The lock file another process of this program keeps while it has the bridge open.
    QString markFile(const QString& serial) const
    {
        return dir.filePath(QStringLiteral("marks/qrs-bridge-%1.lock").arg(serial));
    }
    // The first chip on the bus.
    TUsbPort& port() { return *USB_Bus().ports().front(); }

    TSimState state;
    std::unique_ptr<TSimDevice> device;
};

// A device that records what it receives and sends what the test gives it.
struct TLoopTarget : TSimTarget {
    QByteArray received;
    quint8 cbus = 0;
    void uartReceive(const QByteArray& bytes, qint64) override { received += bytes; }
    void cbusChanged(quint8 value, qint64) override { cbus = value; }
    void send(const QByteArray& bytes);
};

// A qrsflash command run in this program, with what it printed.
struct TCliRun {
    int code = -1;
    QStringList out, err;
    // Whether a line of either stream holds text (what goes where is the command's business).
    bool printed(const QString& text) const
    {
        for (const QStringList* lines : {&out, &err}) {
            for (const QString& l : *lines) {
                if (l.contains(text))
                    return true;
            }
        }
        return false;
    }
    std::string all() const { return (out + err).join(u'\n').toStdString(); }
};
TCliRun USB_RunQrsflash(const QStringList& args);

// The copies of qrsflash that `--all` starts are copies of this test program, which serves each
// of them as qrsflash on one device of a bench: a folder holding the state file <serial>.json of
// every device. The copy builds that device behind a bridge on a bus of its own (on a clock of its
// own), runs its command through the driver it was given, the real libftdi1 or the D2XX stand-in,
// and writes the device's state back. Copies started while a TUsbBench is kept are such children.
class TUsbBench {
public:
    explicit TUsbBench(const QString& folder);
    ~TUsbBench();
    TUsbBench(const TUsbBench&) = delete;
    TUsbBench& operator=(const TUsbBench&) = delete;
    QString stateFile(const QString& serial) const;

private:
    QString folder;
};

// The bridge driver of this run: the same cases run once through libftdi1 and once through the
// vendor's D2XX library (its stand-in over the same chips), as QRS_BRIDGE_DRIVER chooses.
bool USB_OnVendorLibrary();
// Handles the program holds on the bus's chips, through either driver.
int USB_OpenHandles();
// The D2XX stand-in library as the program loaded it (null before the vendor backend loaded it),
// and one of its calls (null as long as it is not loaded).
void* USB_StandInLibrary();
QFunctionPointer USB_StandInSymbol(const char* name);
