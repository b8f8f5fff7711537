#include "usbchip.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The USB standard's descriptor types, requests and endpoint type.
constexpr quint8 DtDevice = 1, DtConfig = 2, DtString = 3, DtInterface = 4, DtEndpoint = 5;
constexpr quint8 GetDescriptor = 6, GetConfiguration = 8, SetConfiguration = 9;
constexpr quint8 Bulk = 2;

} // namespace

namespace {

constexpr qint64 Never = std::numeric_limits<qint64>::max() / 4;
constexpr int DataPerPacket = TUsbChip::PacketSize - 2;
constexpr int StringAreaByte = 0xA0;        // word 80
constexpr int FactoryFirst = 64, FactoryLast = 79;
constexpr quint32 BaseClock = 3'000'000;    // the UART's divided clock
constexpr double RateTolerance = 0.03;      // beyond it the receiver samples the wrong bits
constexpr quint16 DefaultDivisor = 312 | 1 << 14;   // 9600 baud

// Vendor requests of the chip.
enum : quint8 {
    ReqReset = 0x00, ReqModemCtrl = 0x01, ReqFlowCtrl = 0x02, ReqBaud = 0x03, ReqData = 0x04,
    ReqModemStatus = 0x05, ReqEventChar = 0x06, ReqErrorChar = 0x07, ReqSetLatency = 0x09,
    ReqGetLatency = 0x0A, ReqBitMode = 0x0B, ReqReadPins = 0x0C, ReqReadEeprom = 0x90,
    ReqWriteEeprom = 0x91,
};
constexpr quint8 ModeReset = 0x00, ModeCbus = 0x20;
constexpr quint8 VendorOut = 0x40, VendorIn = 0xC0, StandardIn = 0x80, StandardOut = 0x00;

// The sub-integer part of the divisor, by its 3-bit code.
constexpr double Fractions[8] = {0.0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};

void putStrings(TUsbChip::TEeprom& img, const QStringList& strings)
{
    int addr = StringAreaByte;
    for (int k = 0; k < strings.size(); ++k) {
        const QString& s = strings[k];
        const int len = 2 + 2 * int(s.size());
        img[7 + k] = quint16(len << 8 | addr);
        img[addr / 2] = quint16(0x0300 | len);
        for (int i = 0; i < s.size(); ++i)
            img[addr / 2 + 1 + i] = s[i].unicode();
        addr += len;
    }
}

TUsbChip::TEeprom baseImage()
{
    TUsbChip::TEeprom img{};
    img[0] = 0x0080;
    img[1] = 0x0403;
    img[2] = 0x6015;
    img[3] = 0x1000;
    img[4] = 0x2D80;   // bus powered, 90 mA
    img[5] = 0x0008;   // serial number offered
    for (int i = FactoryFirst; i <= FactoryLast; ++i)
        img[i] = quint16(0xC3A5 ^ (i * 0x0101));   // stands for the chip's own factory data
    return img;
}

int putBytes(unsigned char* data, quint16 length, std::initializer_list<quint8> bytes)
{
    int n = 0;
    for (quint8 b : bytes) {
        if (n >= length)
            break;
        data[n++] = b;
    }
    return n;
}

} // namespace

// --- EEPROM ---

quint16 TUsbChip::checksum(const TEeprom& image)
{
    quint16 c = 0xAAAA;
    auto fold = [&c](quint16 w) { c = quint16(((c ^ w) << 1) | ((c ^ w) >> 15)); };
    for (int i = 0; i <= 17; ++i)
        fold(image[i]);
    for (int i = 64; i <= 126; ++i)
        fold(image[i]);
    return c;
}

QByteArray TUsbChip::eepromString(const TEeprom& image, int pointerWord)
{
    const int addr = image[pointerWord] & 0xFF;
    const int len = image[pointerWord] >> 8;
    if (addr % 2 || len % 2 || len < 2 || addr / 2 + len / 2 > EepromWords - 1)
        return {};
    const quint16 header = image[addr / 2];
    if (header != quint16(0x0300 | len))
        return {};
    QByteArray s;
    for (int i = 1; i < len / 2; ++i) {
        const quint16 ch = image[addr / 2 + i];
        s.append(ch < 0x80 ? char(ch) : '?');
    }
    return s;
}

TUsbChip::TEeprom TUsbChip::factoryImage(const QString& serial)
{
    TEeprom img = baseImage();
    img[13] = 0x0201;   // C0 RxLed#, C1 TxLed#
    img[14] = 0x0403;   // C2 Tx&RxLed#, C3 PwrEn#
    putStrings(img, {QStringLiteral("FTDI"), QStringLiteral("FT230X Basic UART"), serial});
    img[127] = checksum(img);
    return img;
}

TUsbChip::TEeprom TUsbChip::deviceImage(const QString& serial)
{
    TEeprom img = baseImage();
    img[13] = 0x0808;
    img[14] = 0x0808;
    putStrings(img, {QStringLiteral("Calvestrin"), QStringLiteral("QRS-480V"), serial});
    img[127] = checksum(img);
    return img;
}

// --- set-up ---

TUsbChip::TUsbChip(const TEeprom& image) : eeprom(image) {}

void TUsbChip::setTarget(TSimTarget* target)
{
    tgt = target;
    if (tgt)
        tgt->attach(this);
}

void TUsbChip::enumerate(qint64 tNs)
{
    id = TIdentity();
    id.eepromValid = checksum(eeprom) == eeprom[127];
    if (id.eepromValid) {
        id.vendor = eeprom[1];
        id.product = eeprom[2];
        id.manufacturer = eepromString(eeprom, 7);
        id.description = eepromString(eeprom, 8);
        if (eeprom[5] & 0x0008)
            id.serial = eepromString(eeprom, 9);
        id.cbus = {quint8(eeprom[13]), quint8(eeprom[13] >> 8), quint8(eeprom[14]), quint8(eeprom[14] >> 8)};
        id.attributes = quint8(0x80 | (eeprom[4] & 0x60));
        id.maxPower = quint8(eeprom[4] >> 8);
    } else {
        id.manufacturer = "FTDI";
        id.description = "FT230X Basic UART";
        id.cbus = {1, 2, 3, 4};
    }
    if (!poweredUp) {
        poweredUp = true;
        servedNs = tNs;
        if (onPowerUp)
            onPowerUp(tNs);
    }
    resetUart(tNs);
}

void TUsbChip::resetUart(qint64 tNs)
{
    serviceTo(tNs);
    divisorValue = DefaultDivisor;
    divisorIndex = 0;
    lineProps = 0x0008;
    flow = 0;
    latency = 16;
    txLine.clear();
    txLineFreeNs = tNs;
    rxFifo.clear();
    rxGarbled = rxOverrun = false;
    lastPacketNs = tNs;
    const bool pinsWereDriven = mode == ModeCbus;
    mode = modeMask = 0;
    if (pinsWereDriven)
        applyCbus(tNs);
    if (rtsLevel || dtrLevel) {
        rtsLevel = dtrLevel = false;
        if (tgt)
            tgt->modemLines(false, false, tNs);
    }
}

// --- the line ---

quint32 TUsbChip::lineRate() const
{
    const int whole = divisorValue & 0x3FFF;
    const int code = (divisorValue >> 14) | ((divisorIndex & 1) << 2);
    if (whole == 0 && code == 0)
        return BaseClock;
    if (whole == 1 && code == 0)
        return 2'000'000;
    return quint32(std::lround(BaseClock / (whole + Fractions[code])));
}

bool TUsbChip::lineGarbled() const
{
    const double error = std::abs(double(lineRate()) - double(deviceBaud)) / double(deviceBaud);
    const bool eightNoneOne = (lineProps & 0x7FFF) == 0x0008;   // 8 bits, no parity, 1 stop, no break
    return error > RateTolerance || !eightNoneOne;
}

qint64 TUsbChip::byteTimeNs(quint32 rate) const
{
    const int bits = lineProps & 0xFF;
    const int parity = ((lineProps >> 8) & 7) ? 1 : 0;
    const int stopCode = (lineProps >> 11) & 3;
    const double stop = stopCode == 2 ? 2.0 : stopCode == 1 ? 1.5 : 1.0;
    return qint64((1 + bits + parity + stop) * 1e9 / std::max<quint32>(rate, 1));
}

void TUsbChip::serviceTo(qint64 tNs)
{
    tNs = std::max(tNs, servedNs);
    auto nextEnd = [this] { return txLine.empty() ? Never : txLine.front().endNs; };
    // Bytes sent at the wrong rate or format reach the device as nothing it can read.
    auto take = [this](qint64 upTo, qint64& end) {
        QByteArray chunk;
        while (!txLine.empty() && txLine.front().endNs <= upTo) {
            if (!txLine.front().garbled)
                chunk.append(txLine.front().byte);
            end = txLine.front().endNs;
            txLine.pop_front();
        }
        return chunk;
    };
    if (tgt) {
        SIM_RunTarget(*tgt, tNs, nextEnd, take);
    } else {
        qint64 end = 0;
        take(tNs, end);
    }
    while (!rxWire.empty() && rxWire.front().endNs <= tNs) {
        const TLineByte& b = rxWire.front();
        if (int(rxFifo.size()) >= FifoSize) {
            rxOverrun = true;
        } else {
            // Sampled at the wrong rate, a byte arrives as some other value with a framing error.
            rxFifo.push_back(b.garbled ? char(quint8(b.byte) >> 1 | 0x80) : b.byte);
            rxGarbled = rxGarbled || b.garbled;
        }
        rxWire.pop_front();
    }
    servedNs = tNs;
}

void TUsbChip::uartTransmit(const QByteArray& bytes, qint64 tStartNs)
{
    const qint64 bt = qint64(10 * 1e9 / deviceBaud);   // the device sends 8N1
    const bool garbled = lineGarbled();
    qint64 t = std::max(tStartNs, rxWireFreeNs);
    for (char b : bytes) {
        rxWire.push_back({b, t, t + bt, garbled});
        t += bt;
    }
    rxWireFreeNs = t;
}

int TUsbChip::pendingToDevice(qint64 tNs) const
{
    return int(std::count_if(txLine.begin(), txLine.end(), [tNs](const TLineByte& b) { return b.endNs > tNs; }));
}

int TUsbChip::txRoom(qint64 tNs) const
{
    const int queued = int(std::count_if(txLine.begin(), txLine.end(), [tNs](const TLineByte& b) { return b.startNs > tNs; }));
    return FifoSize - queued;
}

qint64 TUsbChip::arrivalOfNth(int n) const
{
    return n >= 1 && n <= int(rxWire.size()) ? rxWire[size_t(n - 1)].endNs : Never;
}

// --- bulk ---

QByteArray TUsbChip::statusBytes(qint64 tNs) const
{
    const bool txEmpty = pendingToDevice(tNs) == 0;
    const quint8 line = quint8((txEmpty ? 0x60 : 0x00) | (rxGarbled ? 0x08 : 0x00) | (rxOverrun ? 0x02 : 0x00));
    return QByteArray({char(0x01), char(line)});
}

int TUsbChip::putPacket(unsigned char* out, int dataBytes, qint64 tNs)
{
    const QByteArray status = statusBytes(tNs);
    out[0] = quint8(status[0]);
    out[1] = quint8(status[1]);
    for (int i = 0; i < dataBytes; ++i) {
        out[2 + i] = quint8(rxFifo.front());
        rxFifo.pop_front();
    }
    rxGarbled = rxOverrun = false;
    lastPacketNs = tNs;
    return 2 + dataBytes;
}

TUsbChip::TBulk TUsbChip::timedOut(TBulk r, qint64 deadlineNs)
{
    serviceTo(deadlineNs);
    r.status = Timeout;
    r.endNs = deadlineNs;
    return r;
}

TUsbChip::TBulk TUsbChip::bulkIn(unsigned char* buffer, int length, qint64 startNs, qint64 deadlineNs)
{
    TBulk r;
    qint64 t = startNs;
    for (;;) {
        serviceTo(t);
        const int room = length - r.transferred;
        const int held = int(rxFifo.size());
        const bool full = held >= DataPerPacket;
        if (full || t >= lastPacketNs + qint64(latency) * 1'000'000) {
            const int data = std::min(held, DataPerPacket);
            if (room < 2 + data) {
                r.status = Overflow;
                r.endNs = t;
                return r;
            }
            r.transferred += putPacket(buffer + r.transferred, data, t);
            r.endNs = t;
            // A short packet ends the transfer; full ones go on until the buffer is full.
            if (!full || r.transferred == length)
                return r;
            continue;
        }
        // NAK: the next chance is the latency timer, the byte that fills a packet, or something
        // the device does on its own (it may send).
        qint64 next = std::min(lastPacketNs + qint64(latency) * 1'000'000, arrivalOfNth(DataPerPacket - held));
        if (tgt)
            next = std::min(next, tgt->nextEventNs());
        if (!txLine.empty())
            next = std::min(next, txLine.front().endNs);
        next = std::max(next, t + 1000);
        if (next > deadlineNs)
            return timedOut(r, deadlineNs);
        t = next;
    }
}

TUsbChip::TBulk TUsbChip::bulkOut(const unsigned char* buffer, int length, qint64 startNs, qint64 deadlineNs)
{
    TBulk r;
    qint64 t = startNs;
    const qint64 bt = byteTimeNs(lineRate());
    const bool garbled = lineGarbled();
    while (r.transferred < length) {
        serviceTo(t);
        const int packet = std::min(PacketSize, length - r.transferred);
        if (txRoom(t) < packet) {
            // NAK until the line has taken enough bytes out of the FIFO.
            const int queued = FifoSize - txRoom(t);
            const int mustStart = packet - txRoom(t);
            const size_t firstQueued = txLine.size() - size_t(queued);
            const qint64 next = std::max(txLine[firstQueued + size_t(mustStart) - 1].startNs, t + 1000);
            if (next > deadlineNs)
                return timedOut(r, deadlineNs);
            t = next;
            continue;
        }
        for (int i = 0; i < packet; ++i) {
            const qint64 start = std::max(t, txLineFreeNs);
            txLine.push_back({char(buffer[r.transferred + i]), start, start + bt, garbled});
            txLineFreeNs = start + bt;
        }
        r.transferred += packet;
    }
    r.endNs = t;
    return r;
}

// --- CBUS ---

quint8 TUsbChip::gpioPins() const
{
    quint8 m = 0;
    for (int i = 0; i < 4; ++i) {
        if (id.cbus[size_t(i)] == GpioFunction)
            m |= quint8(1 << i);
    }
    return m;
}

void TUsbChip::applyCbus(qint64 tNs)
{
    if (!tgt)
        return;
    const quint8 outputs = mode == ModeCbus ? quint8((modeMask >> 4) & gpioPins()) : 0;
    tgt->cbusChanged(quint8(outputs << 4 | (modeMask & outputs)), tNs);
}

quint8 TUsbChip::pinLevels(qint64 tNs) const
{
    const quint8 driven = tgt ? tgt->cbusDrivenLevels(tNs) : 0x0F;
    const quint8 outputs = mode == ModeCbus ? quint8((modeMask >> 4) & gpioPins()) : 0;
    return quint8(((modeMask & outputs) | (driven & ~outputs)) & 0x0F);
}

// --- control ---

int TUsbChip::descriptor(quint16 value, unsigned char* data, quint16 length) const
{
    const int type = value >> 8, index = value & 0xFF;
    QByteArray d;
    if (type == DtDevice) {
        const bool serial = !id.serial.isEmpty();
        const quint8 dev[18] = {18, DtDevice, 0x00, 0x02, 0, 0, 0, 8,
                                quint8(id.vendor), quint8(id.vendor >> 8), quint8(id.product), quint8(id.product >> 8),
                                quint8(release), quint8(release >> 8), 1, 2, quint8(serial ? 3 : 0), 1};
        d = QByteArray(reinterpret_cast<const char*>(dev), sizeof dev);
    } else if (type == DtConfig && index == 0) {
        const quint8 cfg[32] = {9, DtConfig, 32, 0, 1, 1, 0, id.attributes, id.maxPower,
                                9, DtInterface, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,
                                7, DtEndpoint, 0x81, Bulk, PacketSize, 0, 0,
                                7, DtEndpoint, 0x02, Bulk, PacketSize, 0, 0};
        d = QByteArray(reinterpret_cast<const char*>(cfg), sizeof cfg);
    } else if (type == DtString) {
        if (index == 0) {
            d = QByteArray("\x04\x03\x09\x04", 4);
        } else {
            const QByteArray s = index == 1 ? id.manufacturer : index == 2 ? id.description
                               : index == 3 && !id.serial.isEmpty() ? id.serial : QByteArray();
            if (s.isEmpty() && index != 2)
                return Stall;
            d.append(char(2 + 2 * s.size()));
            d.append(char(DtString));
            for (char c : s) {
                d.append(c);
                d.append('\0');
            }
        }
    } else {
        return Stall;
    }
    const int n = std::min<int>(length, int(d.size()));
    std::copy_n(reinterpret_cast<const unsigned char*>(d.constData()), n, data);
    return n;
}

int TUsbChip::control(quint8 requestType, quint8 request, quint16 value, quint16 index, unsigned char* data,
                      quint16 length, qint64 tNs)
{
    serviceTo(tNs);
    if (requestType == StandardIn && request == GetDescriptor)
        return descriptor(value, data, length);
    if (requestType == StandardIn && request == GetConfiguration)
        return putBytes(data, length, {1});
    if (requestType == StandardOut && request == SetConfiguration)
        return value == 1 ? 0 : Stall;

    if (requestType == VendorIn) {
        switch (request) {
        case ReqModemStatus: {
            const QByteArray s = statusBytes(tNs);
            return putBytes(data, length, {quint8(s[0]), quint8(s[1])});
        }
        case ReqGetLatency: return putBytes(data, length, {latency});
        case ReqReadPins: return putBytes(data, length, {pinLevels(tNs)});
        case ReqReadEeprom:
            if (index >= EepromWords)
                return Stall;
            return putBytes(data, length, {quint8(eeprom[index]), quint8(eeprom[index] >> 8)});
        default: return Stall;
        }
    }
    if (requestType != VendorOut)
        return Stall;

    switch (request) {
    case ReqReset:
        if (value == 0 || value == 1) {   // the data from the host that has not gone out yet
            while (!txLine.empty() && txLine.back().startNs > tNs)
                txLine.pop_back();
            txLineFreeNs = txLine.empty() ? tNs : std::max(tNs, txLine.back().endNs);
        }
        if (value == 0 || value == 2)     // what arrived for the host; bytes on the wire still come
            rxFifo.clear();
        return value <= 2 ? 0 : Stall;
    case ReqModemCtrl:
        if (value & 0x0100)
            dtrLevel = value & 0x01;
        if (value & 0x0200)
            rtsLevel = value & 0x02;
        if (tgt)
            tgt->modemLines(rtsLevel, dtrLevel, tNs);
        return 0;
    case ReqFlowCtrl:
        flow = index & 0xFF00;
        return 0;
    case ReqBaud:
        divisorValue = value;
        divisorIndex = index;
        return 0;
    case ReqData: {
        const int bits = value & 0xFF, parity = (value >> 8) & 7, stop = (value >> 11) & 3;
        if ((bits != 7 && bits != 8) || parity > 4 || stop > 2)
            return Stall;
        lineProps = value;
        return 0;
    }
    case ReqEventChar:
    case ReqErrorChar: return 0;
    case ReqSetLatency:
        if ((value & 0xFF) == 0)
            return Stall;
        latency = quint8(value);
        return 0;
    case ReqBitMode: {
        const quint8 m = quint8(value >> 8);
        if (m != ModeReset && m != ModeCbus)   // this chip bit-bangs only its CBUS pins
            return Stall;
        mode = m;
        modeMask = m == ModeCbus ? quint8(value) : 0;
        applyCbus(tNs);
        return 0;
    }
    case ReqWriteEeprom:
        if (index >= EepromWords)
            return Stall;
        // The factory area takes the write and keeps its data; everything takes effect at the
        // next enumeration.
        if (index < FactoryFirst || index > FactoryLast)
            eeprom[index] = value;
        return 0;
    default: return Stall;
    }
}
