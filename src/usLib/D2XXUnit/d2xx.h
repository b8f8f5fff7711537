// The USB bridge driver interface: the driver calls the link makes, over one device handle, as a
// table of operations per backend (libftdi1 for real bridges, the vendor library loaded at run
// time, the simulated bridge). A backend is registered with one call; listing spans every
// registered backend, and the open handle remembers the backend that opened it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>

using FT_STATUS = quint32;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_OTHER_ERROR = 17,
};

// What a listing call asks for.
enum : quint32 {
    FT_OPEN_BY_SERIAL_NUMBER = 1,
    FT_OPEN_BY_DESCRIPTION = 2,
};

enum : quint32 { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };
enum : quint16 { FT_FLOW_NONE = 0 };
enum : quint8 { FT_BITMODE_RESET = 0x00, FT_BITMODE_CBUS = 0x20 };
enum : quint8 { FT_STOP_BITS_1 = 0, FT_STOP_BITS_2 = 2 };

constexpr int FT_TransferBufferSize = 65536;
constexpr int FT_EepromWords = 128;

// An FT230X EEPROM image, word by word.
using TFT_EEPROM = std::array<quint16, FT_EepromWords>;
// The checksum the chip expects in the last word, over the user area (words 0..17) and the
// string area (64..126); a bridge with a wrong one falls back to its factory defaults.
quint16 FT_EepromChecksum(const TFT_EEPROM& image);
// The USB string a pointer word (7 manufacturer, 8 description, 9 serial number) points at;
// "" when the pointer leads outside the image.
QString FT_EepromString(const TFT_EEPROM& image, int pointerWord);
// Writes the three USB strings from word 80 on, each with its descriptor header and pointer word,
// and clears the rest of the area up to the checksum word. False, the image untouched, when they
// would reach the checksum word (more than 44 characters together).
bool FT_EepromPutStrings(TFT_EEPROM& image, const QString& manufacturer, const QString& description,
                         const QString& serial);

// One CBUS bit-bang operation of a queue: set the pins to value (high nibble directions, low
// nibble levels), or read the pin levels.
struct TCbusOp {
    quint8 value = 0;
    bool read = false;
};

// One backend's operations on its one open device. Listing works on a backend-local index.
class TD2xxBackend {
public:
    virtual ~TD2xxBackend() = default;
    virtual QString name() const = 0;
    // The simulated device's bridge: what only the simulator may be given (its stand-in
    // programming executive) is offered on it alone.
    virtual bool simulated() const { return false; }
    virtual bool present() { return true; }
    virtual quint32 libraryVersion() { return 0; }

    virtual FT_STATUS deviceCount(int& count) = 0;
    virtual FT_STATUS deviceString(int index, quint32 what, QByteArray& text) = 0;
    // COM number of a listed device (index >= 0) or of the open one (index -1); -1: none.
    virtual FT_STATUS comPortNumber(int index, qint32& number) = 0;
    // The platform device path of the bridge's own serial port (same indexing), when it has one.
    virtual QString comPortPath(int index) { (void)index; return {}; }
    // Whether a listed device could be opened now, without disturbing it (no driver detach):
    // FT_OK, or the status an open would give (held by another program: FT_DEVICE_NOT_OPENED).
    virtual FT_STATUS probe(int index)
    {
        const FT_STATUS st = open(index);
        if (st == FT_OK)
            close();
        return st;
    }

    // The device file of a listed device the system refused this user (no permission: its strings
    // could not be read, or the probe could not open it), "" while nothing was refused.
    virtual QString deniedDeviceFile(int index) { (void)index; return {}; }

    virtual FT_STATUS open(int index) = 0;
    virtual FT_STATUS openBySerial(const QByteArray& serial) = 0;
    virtual FT_STATUS close() = 0;
    virtual bool isOpen() const = 0;

    virtual FT_STATUS setBaudRate(quint32 baud) = 0;
    virtual FT_STATUS setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity) = 0;
    virtual FT_STATUS setFlowControl(quint16 mode, quint8 xon, quint8 xoff) = 0;
    virtual FT_STATUS setTimeouts(quint32 readMs, quint32 writeMs) = 0;
    virtual FT_STATUS setLatencyTimer(quint8 ms) = 0;

    virtual FT_STATUS write(const char* data, quint32 len, quint32& written) = 0;
    // Reads up to len bytes, waiting at most the read time-out for them to come.
    virtual FT_STATUS read(char* data, quint32 len, quint32& got) = 0;
    virtual FT_STATUS queueStatus(quint32& rxBytes) = 0;
    // The link's validity test of the open device; it runs before almost every link call, so a
    // backend whose queue query is a USB round trip gives a cheaper test here.
    virtual FT_STATUS validity()
    {
        quint32 n = 0;
        return queueStatus(n);
    }
    // Blocks until a received byte is waiting or the clock reaches deadlineNs.
    virtual bool waitRx(qint64 deadlineNs) = 0;
    virtual FT_STATUS purge(quint32 mask) = 0;
    virtual FT_STATUS cyclePort() = 0;
    virtual FT_STATUS stopInTask() { return FT_OK; }
    virtual FT_STATUS restartInTask() { return FT_OK; }

    virtual FT_STATUS setRts(bool on) = 0;
    virtual FT_STATUS setDtr(bool on) = 0;
    virtual FT_STATUS modemStatus(quint32& status) = 0;

    virtual FT_STATUS setBitMode(quint8 mask, quint8 mode) = 0;
    virtual FT_STATUS getBitMode(quint8& pins) = 0;
    // Sends CBUS writes and reads in their order; the levels each read finds go to levels, one
    // entry per read; done is the number of operations carried out (all of them on success, else
    // the index of the one that failed). Every operation is a USB control transfer: this default
    // waits for each in turn and stops at the first failure; a backend that can submit transfers
    // back to back overrides it, so a queue costs one round trip instead of one per pin change.
    virtual FT_STATUS cbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done)
    {
        for (done = 0; done < count; ++done) {
            const TCbusOp& op = ops[done];
            const FT_STATUS st = op.read ? getBitMode(*levels++) : setBitMode(op.value, FT_BITMODE_CBUS);
            if (st != FT_OK)
                return st;
        }
        return FT_OK;
    }

    virtual FT_STATUS readEE(quint32 word, quint16& value) = 0;
    virtual FT_STATUS writeEE(quint32 word, quint16 value) = 0;

    // The library's own words for the last call that failed ("" when it has none): a status
    // says that a call failed, this says why (the device is gone, a transfer timed out).
    virtual QString lastError() const { return {}; }
};

// Registers a backend (owned by the unit from then on). exclusive: it replaces every backend
// registered so far (the simulator takes the bridge's place).
void FTDI_RegisterBackend(std::unique_ptr<TD2xxBackend> backend, bool exclusive = false);
void FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend> backend, bool exclusive = false);
// Drops every backend and re-registers the built-in ones (libftdi1, vendor library); tests.
void FTDI_ResetBackends();
QList<TD2xxBackend*> FTDI_Backends();

// The driver's facts, filled at start-up (FTDI_Initialize).
struct FTDI_DATA_T {
    bool present = false;
    QString libVers;   // library version as 8 hex digits
    QString drvVers;
    QString dllVers;
};
extern FTDI_DATA_T FTDI_DATA;

// Declared as the driver knows it; nothing fills it.
struct FT_Device_Info_Node {
    quint32 Flags = 0;
    quint32 DeviceType = 0;
    quint32 LocID = 0;
    QByteArray SerialNumber;
    QByteArray Description;
    void* DeviceHandle = nullptr;
};

// Fills FTDI_DATA from the registered backends; runs by itself at the first use of the unit and
// whenever the backends change, and may be called again at any time.
void FTDI_Initialize();
QString FTDI_GetDriverInfo();   // "lib:" + libVers, or empty

// Error report switch: while on, a failed reported call shows an error box.
void FTDI_SetReport(bool on);
bool FTDI_ReportOn();
QString FTDI_StatusSuffix(FT_STATUS status);

// State of the unit back to start-up (closes the handle, switch on).
void FTDI_ResetUnit();

// --- the calls, on the unit's single handle ---
FT_STATUS FT_ListDevicesCount(int& count);
FT_STATUS FT_ListDevicesByIndex(int index, quint32 what, QByteArray& text);
FT_STATUS FT_Open(int index);
// Listing without opening: whether the device could be opened, and its COM number and path.
FT_STATUS FT_ProbeByIndex(int index);
FT_STATUS FT_GetComPortNumberByIndex(int index, qint32& number);
// The device file of a listed bridge this user has no permission to open; "" otherwise. Tells
// "no permission" apart from "not there" and "held by another program".
QString FTDI_DeniedDeviceFile(int index);
QString FT_GetComPortPathByIndex(int index);
FT_STATUS FT_GetComPortNumber(qint32& number);
QString FT_GetComPortPath();
FT_STATUS FT_OpenEx(const QByteArray& serial, quint32 how = FT_OPEN_BY_SERIAL_NUMBER);
FT_STATUS FT_Close();
bool FT_HandleOpen();
bool FT_HandleSimulated();   // the open device is the simulated one

FT_STATUS FT_SetBaudRate(quint32 baud);
FT_STATUS FT_SetDataCharacteristics(quint8 bits, quint8 stop, quint8 parity);
FT_STATUS FT_SetFlowControl(quint16 mode, quint8 xon, quint8 xoff);
FT_STATUS FT_SetTimeouts(quint32 readMs, quint32 writeMs);
FT_STATUS FT_SetLatencyTimer(quint8 ms);

FT_STATUS FT_Write(const char* data, quint32 len, quint32& written);
FT_STATUS FT_Read(char* data, quint32 len, quint32& got);
FT_STATUS FT_GetQueueStatus(quint32& rxBytes);
bool FT_WaitRx(qint64 deadlineNs);
// The validity test of the open device (never reported).
FT_STATUS FT_CheckValid();
// The open backend's words for its last failed call ("" when none or nothing is open).
QString FTDI_LastErrorText();
FT_STATUS FT_Purge(quint32 mask);
FT_STATUS FT_CyclePort();
FT_STATUS FT_StopInTask();
FT_STATUS FT_RestartInTask();

FT_STATUS FT_SetRts();
FT_STATUS FT_ClrRts();
FT_STATUS FT_SetDtr();
FT_STATUS FT_ClrDtr();
FT_STATUS FT_GetModemStatus(quint32& status);

FT_STATUS FT_SetBitMode(quint8 mask, quint8 mode);
FT_STATUS FT_GetBitMode(quint8& pins);
FT_STATUS FT_CbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done);

FT_STATUS FT_ReadEE(quint32 word, quint16& value);
FT_STATUS FT_WriteEE(quint32 word, quint16 value);

FT_STATUS FT_GetLibraryVersion(quint32& version);

// Transfer buffers of the unit (the link copies through them).
QByteArray& FTDI_TxBuffer();
QByteArray& FTDI_RxBuffer();
