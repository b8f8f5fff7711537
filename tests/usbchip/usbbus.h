// The test side of the libusb-1.0 stand-in (libusbstandin.cpp): the bus the chips are plugged
// into, what transfers cost on the clock, and what was counted.
//
// A test program links the stand-in (target qrs_usbchip) and so defines and exports the libusb
// calls itself: the unmodified system libftdi1 binds to them instead of the system libusb. Every
// transfer costs time on the program's clock (TIM_Clock), a virtual one in tests:
//   * a transfer the host waits for with nothing queued before it: costs.controlNs (a round trip);
//   * a transfer queued back to back behind others (asynchronous submission): costs.queuedNs each;
//   * bulk transfers take at least costs.queuedNs, and otherwise as long as the chip makes them.
// Transfers to one chip complete in the order they were submitted.
#pragma once

#include "usbchip.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TUsbCosts {
    qint64 controlNs = 1'000'000;
    qint64 queuedNs = 125'000;
    qint64 resetNs = 20'000'000;    // a port reset and what follows it on the bus
};

struct TUsbCounts {
    qint64 control = 0;          // control transfers that reached a chip
    qint64 bulkIn = 0, bulkOut = 0;
    qint64 asyncSubmitted = 0;
    qint64 claims = 0;
};

// One socket of the bus with a chip in it.
class TClock;

class QRS_USBCHIP_API TUsbPort {
public:
    explicit TUsbPort(const TUsbChip::TEeprom& image) : chip(image) {}

    TUsbChip chip;

    bool plugged() const { return isPlugged; }
    int address() const { return addr; }
    int generation() const { return gen; }   // changes with every enumeration on the bus

    // Pulls the cable; with replugAfterMs >= 0 it is plugged in again that much later on the
    // clock (seen at the next libusb call after that time).
    void unplug(qint64 replugAfterMs = -1);
    void plug();

    // The kernel's serial driver (ftdi_sio): bound on every enumeration, offering the tty.
    bool driverBound() const { return bound; }
    QString tty() const { return ttyName; }   // "ttyUSB0" while bound, else empty

    // Another program has the chip open (driver detached, interface claimed).
    void holdElsewhere(bool held);
    bool heldElsewhere() const { return foreignClaim; }
    bool accessDenied = false;                // no udev rule: libusb_open fails
    // A program has the serial driver's port of the chip open (a terminal on the tty or COM
    // port): the vendor's library cannot have the chip then; libusb detaches the driver anyway.
    bool serialPortInUse = false;

    // Called before each transfer to this chip reaches it (a test may unplug from here).
    std::function<void(TUsbPort&)> beforeTransfer;

    // --- the stand-in's bookkeeping ---
    void* claimedBy = nullptr;                // the handle holding interface 0
    qint64 pipeFreeNs = 0;                    // when the last transfer started on it ends
    qint64 replugAtNs = -1;
    int socket = 0;                           // its place on the bus ("1-<socket>")
    void bind();
    void unbind();
    void enumerateOnBus();

private:
    bool isPlugged = false;
    int addr = 0;
    int gen = 0;
    bool bound = false;
    bool foreignClaim = false;
    QString ttyName;
};

class QRS_USBCHIP_API TUsbBus {
public:
    static constexpr int BusNumber = 1;

    // Plugs a chip with the device behind it into a new socket; powerUp runs when the device
    // first gets power (at this plug).
    TUsbPort& plug(const TUsbChip::TEeprom& image, TSimTarget* target = nullptr,
                   std::function<void(qint64 tNs)> powerUp = {});
    // Empties the bus and puts costs and counts back to their defaults.
    void reset();
    std::function<void()> onReset;   // what a library face drops with the bus (its queued transfers)
    std::vector<std::unique_ptr<TUsbPort>>& ports() { return sockets; }

    TUsbCosts costs;
    TUsbCounts counts;

    // With a folder set, the bus keeps sys/ and dev/ trees below it the way the kernel shows USB
    // serial adapters (sys/class/tty/ttyUSBn -> the USB device with idVendor, busnum, devnum,
    // serial ...), for a host that finds ttys through them (USL_SetSystemRoot).
    void setSystemRoot(const QString& folder);
    // A tty of some other USB serial adapter (not a chip of this bus) in those trees.
    void addForeignTty(const QString& name, quint16 vendor, quint16 product, const QString& serial);
    void writeSystemTree();

    int openHandles() const { return handles; }
    int liveContexts() const { return contexts; }
    int handles = 0, contexts = 0;
    int nextAddress = 2;

private:
    struct TForeignTty { QString name; quint16 vendor, product; QString serial; };
    std::vector<std::unique_ptr<TUsbPort>> sockets;
    std::vector<std::unique_ptr<TUsbPort>> retired;   // ports of emptied buses, which handles may still name
    QString root;
    std::vector<TForeignTty> foreign;
};

QRS_USBCHIP_API TUsbBus& USB_Bus();
// The program's clock, on which the transfers are priced.
QRS_USBCHIP_API TClock& USB_Clock();
