// The FT230X USB bridge at the USB level, for tests of the real bridge backend without hardware.
// Each chip answers control transfers (the vendor requests libftdi1 sends, the standard
// descriptor requests) and bulk transfers the way the silicon does: bulk IN gives a full 64-byte
// packet (2 status bytes + 62 data bytes) at once and otherwise NAKs until its latency timer
// expires, UART bytes travel at the line rate of the baud divisor actually set, and the CBUS pins
// follow bit-bang only where the EEPROM gives them the GPIO function. The simulated device
// (src/sim) sits behind the UART and the CBUS pins.
//
// The chip keeps its own EEPROM layout, checksum and string decoding, independent of the host's,
// so that a host mistake there shows up instead of being shared. The libusb-1.0 calls over these
// chips are in libusbstandin.cpp (usbbus.h is their test-side control).
#pragma once

#include "sim/simtarget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>

// The test program defines the chips and the bus and exports them to the D2XX stand-in library,
// which links against the program on Windows (on Linux the dynamic list exports them).
#if defined(_WIN32) && defined(QRS_USBCHIP_IMPORT)
#define QRS_USBCHIP_API __declspec(dllimport)
#elif defined(_WIN32)
#define QRS_USBCHIP_API __declspec(dllexport)
#else
#define QRS_USBCHIP_API
#endif

class QRS_USBCHIP_API TUsbChip final : public TSimHostPort {
public:
    static constexpr int EepromWords = 128;
    using TEeprom = std::array<quint16, EepromWords>;
    static constexpr int PacketSize = 64;
    static constexpr int FifoSize = 512;          // each direction
    static constexpr quint8 GpioFunction = 8;
    static constexpr quint16 ChipRelease = 0x1000;
    // Transfer results, numbered as libusb numbers them (its stand-in passes them on).
    static constexpr int Timeout = -7, Overflow = -8, Stall = -9;

    // A factory-fresh chip ("FT230X Basic UART") and the device's own bridge ("QRS-480V",
    // CBUS0..3 GPIO), each with the serial number given.
    static TEeprom factoryImage(const QString& serial);
    static TEeprom deviceImage(const QString& serial);
    static quint16 checksum(const TEeprom& image);
    // The string a pointer word (7, 8, 9) leads to; empty when it leaves the string area.
    static QByteArray eepromString(const TEeprom& image, int pointerWord);

    // What the chip shows on the bus, decoded from its EEPROM at enumeration. A wrong checksum
    // makes it fall back to its built-in defaults.
    struct TIdentity {
        bool eepromValid = false;
        quint16 vendor = 0x0403, product = 0x6015;
        QByteArray manufacturer, description, serial;   // serial empty: none offered
        std::array<quint8, 4> cbus{};                    // functions of CBUS0..3
        quint8 attributes = 0x80, maxPower = 45;         // configuration descriptor
    };

    explicit TUsbChip(const TEeprom& image);

    TEeprom eeprom{};
    quint16 release = ChipRelease;           // bcdDevice
    quint32 deviceBaud = 500000;             // the line rate of the UART behind the chip

    void setTarget(TSimTarget* target);
    TSimTarget* target() const { return tgt; }
    // Power-up of the device behind the chip (runs once, at the first plug).
    std::function<void(qint64 tNs)> onPowerUp;

    // Re-reads the EEPROM and resets the chip's state as a new enumeration does.
    void enumerate(qint64 tNs);
    const TIdentity& identity() const { return id; }

    // --- state the tests read ---
    quint32 lineRate() const;                // from the divisor set
    bool lineGarbled() const;                // the device cannot read what the chip sends
    quint8 latencyMs() const { return latency; }
    quint8 bitMode() const { return mode; }
    quint8 bitModeMask() const { return modeMask; }
    bool rts() const { return rtsLevel; }
    bool dtr() const { return dtrLevel; }
    quint16 flowControl() const { return flow; }
    int pendingToDevice(qint64 tNs) const;   // bytes from the host not yet on the device's line end
    int heldForHost() const { return int(rxFifo.size()); }
    bool overrun() const { return rxOverrun; }

    // --- USB operations at time tNs ---
    // A control transfer: data bytes moved (IN: written into data), or Stall.
    int control(quint8 requestType, quint8 request, quint16 value, quint16 index, unsigned char* data,
                quint16 length, qint64 tNs);
    struct TBulk {
        int status = 0;        // 0, Timeout or Overflow
        int transferred = 0;
        qint64 endNs = 0;
    };
    // The transfer starts at startNs; it fails with Timeout when the chip has not
    // ended it by deadlineNs (what it had moved by then stays moved).
    TBulk bulkIn(unsigned char* buffer, int length, qint64 startNs, qint64 deadlineNs);
    TBulk bulkOut(const unsigned char* buffer, int length, qint64 startNs, qint64 deadlineNs);

    // Runs the line and the device behind it up to tNs.
    void serviceTo(qint64 tNs);

    // TSimHostPort
    void uartTransmit(const QByteArray& bytes, qint64 tStartNs) override;

private:
    struct TLineByte {
        char byte;
        qint64 startNs, endNs;
        bool garbled;
    };

    qint64 byteTimeNs(quint32 rate) const;
    quint8 gpioPins() const;
    void applyCbus(qint64 tNs);
    quint8 pinLevels(qint64 tNs) const;
    int txRoom(qint64 tNs) const;
    qint64 arrivalOfNth(int n) const;        // when the n-th byte in flight reaches the chip
    QByteArray statusBytes(qint64 tNs) const;
    int putPacket(unsigned char* out, int dataBytes, qint64 tNs);
    int descriptor(quint16 value, unsigned char* data, quint16 length) const;
    void resetUart(qint64 tNs);
    TBulk timedOut(TBulk r, qint64 deadlineNs);   // what it moved stays moved

    TSimTarget* tgt = nullptr;
    TIdentity id;
    bool poweredUp = false;

    // UART
    quint16 divisorValue = 0, divisorIndex = 0;
    quint16 lineProps = 0x0008;              // 8N1
    quint16 flow = 0;
    bool rtsLevel = false, dtrLevel = false;
    quint8 latency = 16;
    quint8 mode = 0, modeMask = 0;
    std::deque<TLineByte> txLine;            // host -> device, on the chip's line
    qint64 txLineFreeNs = 0;
    std::deque<TLineByte> rxWire;            // device -> chip, arriving at endNs
    qint64 rxWireFreeNs = 0;
    std::deque<char> rxFifo;                 // arrived, waiting for the host
    bool rxGarbled = false, rxOverrun = false;
    qint64 lastPacketNs = 0;
    qint64 servedNs = 0;
};
