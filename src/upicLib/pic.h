// The in-circuit programmer: programs the device's PIC24 directly over the four CBUS pins of its
// own USB bridge (MCLR, PGC, PGD and an activity light), by ICSP (instructions executed through
// SIX, registers read through REGOUT) and by Enhanced ICSP (command packets to the programming
// executive in executive memory).
//
// Layers, each built only on the one below: the pin driver (pin changes and reads queued and sent
// to the bridge in one piece where a value read is needed, every wait through the clock), the ICSP instruction layer, chip identification, standard ICSP erase
// and programming, and the executive commands. State lives in the one record picCfg().
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "utLib/log.h"

using TPROC_PROINIT = void (*)(const QString& lbl, int min, int max, quint32 col, bool abortable);
using TPROC_PROSET = void (*)(int n);
using TPROC_PROEXIT = void (*)();

// Pin masks on the CBUS bit-bang byte: levels in bits 0..3, directions (1 = output) in 4..7.
// Defaults: RES on CBUS0, PGC on CBUS1, PGD on CBUS2, no activity light.
struct TCTRL_BITS {
    quint8 bitRES = 0x01, bitPGC = 0x02, bitPGD = 0x04, bitLED = 0;        // level masks
    quint8 nitRES = 0xFE, nitPGC = 0xFD, nitPGD = 0xFB, nitLED = 0xFF;
    quint8 bitQRES = 0x10, bitQPGC = 0x20, bitQPGD = 0x40, bitQLED = 0;    // direction masks
    quint8 nitQRES = 0xEF, nitQPGC = 0xDF, nitQPGD = 0xBF, nitQLED = 0xFF;
    quint8 clrBits = 0, setBits = 0;                              // for picBusActivate
};

// Programming families: register sets and NVM sequences.
enum : qint32 {
    PIC_FAMILY_NONE = 0,
    PIC_FAMILY_E = 1,   // PIC24E/dsPIC33E: NVMCON 0x0728
    PIC_FAMILY_H = 2,   // PIC24H/dsPIC33F: NVMCON 0x0760
};

// The chips of the chip table, by their row (TCHIP_DATA::index): a chip type names one.
enum : qint32 {
    PIC_CHIP_NONE = 0,   // no chip
    PIC_CHIP_PIC24HJ128GP504 = 1,
    PIC_CHIP_PIC24EP512GP806 = 2,
};

// The geometry of the instrument's boot loader on a chip: as the running firmware's flash service
// reports it, and each chip's defaults in the chip table.
struct TBOOT_INFO {
    qint32 capa = 0;        // 1047 when the running application offers the flash service
    qint32 eraseLo = 0;     // first program address of the boot-loader area
    qint32 eraseHi = 0;     // end of that area (addresses below it belong to it)
    qint32 bootRowLo = 0;
    qint32 bootRowHi = 0;
    qint32 pagRows = 0;     // rows per erase page
    qint32 rowBytes = 0;    // bytes of a packed row
    qint32 rowAdr = 0;      // program-address units per row
    qint32 rows = 0;        // rows of program memory
    qint32 extRowLo = 0;    // extra rows (executive memory)
    qint32 extRowHi = 0;
};

// A row of the chip table (picChipTable): everything the tool knows of one chip. The members
// initialise to empty, so a row written with designated initializers names only what its chip
// has.
struct TCHIP_DATA {
    QString name{};        // identification appends the silicon revision
    qint32 index = 0;
    QString execName{};    // resource of the programming executive
    quint32 devID = 0;     // 0 = no chip
    quint32 pinCount = 0;
    quint32 rows = 0;
    quint32 rowInst = 0;   // instructions written per row operation
    quint32 pagRows = 0;
    quint32 pages = 0;
    quint32 instPerRow = 0;
    quint32 execRows = 0;
    quint32 execAddr = 0;
    quint32 devIdAddr = 0;
    quint32 confAddr = 0;
    quint32 confRegs = 0;
    QString confLayout{};  // records "expected,mask,unimplemented,NAME,fields..." separated by U+00A6
    QString ioaLayout{};
    QString ppsIn{};
    QString ppsOut{};
    qint32 family = PIC_FAMILY_NONE;   // the instructions it takes
    TBOOT_INFO boot{};   // the boot loader's defaults (no flash service: capa 0)
};

// Trace bits of TPicCfg::logLevel.
enum : qint32 {
    PIC_LOG_BUS = 0x01,
    PIC_LOG_SIX = 0x02,
    PIC_LOG_REGOUT = 0x04,
    PIC_LOG_PACKET = 0x08,
    PIC_LOG_CONFIG = 0x10,
    PIC_LOG_MODE = 0x20,
    PIC_LOG_STEPS = 0x40,
};

struct TPicCfg {
    qint32 logLevel = 0;
    TPROC_PROINIT proInit = nullptr;
    TPROC_PROSET proSet = nullptr;
    TPROC_PROEXIT proExit = nullptr;
    TCHIP_DATA curChip;
    TERROR_OBJECT err;
    bool abort = false;
    TCTRL_BITS ctrlBits;
    qint32 family = PIC_FAMILY_NONE;
    quint8 cBus = 0;
    // Driver status of the first pin write or read that failed since picClearError (0: none).
    // From then on the link counts as lost and no pin call goes out any more.
    quint32 busStatus = 0;
    // Pin engine: true queues the pin writes and reads of a programming step and sends them in
    // one piece (see picBusFlush); false sends and waits for each on its own, as with the bus
    // trace on. The pin states and reads on the wire are the same either way.
    bool pinQueue = true;
    // After a REGOUT the controller drives PGD until the next rising PGC edge; the host drives
    // it again only with that edge.
    bool pgdToChip = false;
    bool busWritten = false;   // a write went out since the unit's reset (the link's value is ours)
};

TPicCfg& picCfg();
// Unit start-up: pins RES 0, PGC 1, PGD 2, no light; no error; chip "NONE"; family 0; no trace.
void picResetUnit();

// ---- Pin driver and mode entry --------------------------------------------------------------

// The link is the process-wide one (serCfg), so it is not passed.
void picInit(TPROC_PROINIT proInit, TPROC_PROSET proSet, TPROC_PROEXIT proExit, int pinRES,
             int pinPGC, int pinPGD, int pinLED, quint8 clrBits, quint8 setBits);
void picSetCtrlBits(int pinRES, int pinPGC, int pinPGD, int pinLED, quint8 clrBits, quint8 setBits);
// A failing pin call records error 501 (write) or 502 (read) with the driver's status; the
// callers test picBusOk() where a meaningless read would decide what happens next.
bool picBusWrite(quint8 v);
quint8 picBusRead();
bool picBusOk();   // no pin call failed since picClearError
// Inside a programming step pin writes and reads wait in a queue. It goes to the bridge in one
// piece where a value read decides what happens next (every read, and every shift that reads),
// before every wait, and when the outermost step ends; the first failure is kept as above and
// nothing queued after it goes out. False when a pin call failed.
bool picBusFlush();
void picBusActivate(bool a);
// The start of every programming run: MCLR driven low (the controller held in reset), PGC and PGD
// left undriven until the entry sequence drives them, the activity light on.
void picHoldInReset();
void picEnterIcsp();
void picEnterEicsp();
// What a pin transfer costs on the bridge that is open, measured by toggling the activity light
// (without one, the level bit of an undriven PGD): one the host waits for, and one more in a
// queue sent back to back (microseconds; 0 when a transfer failed or neither pin is free).
struct TPIC_TIMING {
    double waitedUs = 0;
    double queuedUs = 0;
};
TPIC_TIMING picMeasureTransfers();
void picSetError(quint32 code, const QString& text);
void picClearError();   // also forgets a failed pin call
bool picOk();   // no error recorded

// ---- ICSP instruction layer -----------------------------------------------------------------

// count: sign = read (negative) or write, bit 0x100 = release PGD after the last bit, low 8 bits
// = number of clocks.
quint16 picShiftLsb(quint32 value, qint32 count);
quint16 picShiftMsb(quint32 value, qint32 count);
void picNop(int k);
void picSix(quint32 op);
quint16 picRegout();
void picExitResetVector();
void picMovLit(int n, quint16 k);
void picMovToSfr(int n, quint16 f);
void picWriteSfr(int n, quint16 f, quint16 v);
void picSetNvmAddr(int u, int l, quint32 a);
quint16 picReadNvmcon();
QByteArray picExecCommand(int opcode, const QByteArray& data, int waitMs);

// ---- Chip table and identification ----------------------------------------------------------

// Row k holds the chip of type k; row 0 stands for "no chip". Identification, the ID block's
// configuration registers and the boot loader's defaults are all read from here, so a new chip
// is a new row and nothing else.
const QList<const TCHIP_DATA*>& picChipTable();
// The row of a chip type; the "NONE" row for a type the table does not hold.
const TCHIP_DATA& picChip(qint32 type);
// A chip known only at run time (so far a test's) joins the table as its next row until the
// unit's reset; its index becomes that row's. Returns its type.
qint32 picAddChip(const TCHIP_DATA& chip);

struct TPIC_IDENT {
    bool execPresent = false;
    QByteArray config;        // configuration register bytes (with withConfig)
    QString name;             // with revision, or "DEVID:0x...." when unknown
    QString execVersion;      // "?" until a family answered
    quint16 devID = 0;        // the words read (also when no table row matched)
    quint16 revision = 0;
};
TPIC_IDENT picIdentify(bool withConfig);
QByteArray picReadIdBlock(bool withConfig);
void picMatchChip(quint32 devID, const TCHIP_DATA& row);
QString picRevisionText(quint32 revision);
bool picDrawConfigMap(const QByteArray& bytes, const QString& file);

// ---- Standard ICSP erase, program, configure ------------------------------------------------

bool picBulkErase();
bool picWriteRow(quint32 address, const QByteArray& data);
void picLoadLatches(const QByteArray& data);
bool picWriteConfig(quint32 address, const QByteArray& bytes);
// Two instructions (six packed bytes) at address, a multiple of 4, by a double-word program
// (family 1).
bool picWriteWords(quint32 address, const QByteArray& pair);
// A row as picWriteRow, but one that holds only a few instructions goes in as double words
// (the rest of the row stays as erased).
bool picWriteSparseRow(quint32 address, const QByteArray& data);
bool picNvmRunE(qint64 waitMicros, qint64 limitMs, const QString& label);
bool picNvmRunH(qint64 waitMicros, qint64 limitMs, bool checkWrerr, const QString& label);
// Erases the erase page holding address (family 1); the executive's memory needs it because a
// bulk erase leaves it alone.
bool picErasePage(quint32 address);

// ---- Enhanced ICSP with the programming executive -------------------------------------------

QString picQueryVersion();
bool picProgConfig(quint32 address, quint8 byte);
bool picProgRow(quint32 address, const QByteArray& data);
bool picExecBulkErase();

// ---- Reading back what was programmed -------------------------------------------------------

// CRC-CCITT (0x1021, seed 0xFFFF) of packed row bytes, as the executive's CRCP computes it.
quint16 picCrc(const QByteArray& packed);
// Packed row bytes (two instructions in six bytes) as 24-bit words; missing bytes read erased.
QVector<quint32> picUnpack(const QByteArray& packed);
// count words from address through ICSP table reads (family 1); empty when a pin call failed.
QVector<quint32> picReadCode(quint32 address, int count);
// count words (at most 256) from address through the executive's READP; empty when it refused.
QVector<quint32> picExecRead(quint32 address, int count);
// The executive's CRCP of count words from address; false when it did not pass.
bool picExecCrc(quint32 address, int count, quint16& crc);
// Compares what the row at address holds with packed (its words from the row's start): through
// the executive's CRC (and READP to find the word) or through ICSP table reads. A difference is
// error 603 naming the row and the first word that differs. The result is the comparison's, also
// when an earlier error is recorded (which then stays the first).
bool picVerifyRow(quint32 address, const QByteArray& packed, bool viaExecutive);
// Rows that follow each other from address on (whole packed rows, one after the other), proven
// through the executive by one CRC over them all; where it differs, each row as picVerifyRow does,
// so the error names the row.
bool picVerifyRows(quint32 address, const QByteArray& packed, int rows);
// The same through ICSP for count words from word index first of the row (-1: to the end).
bool picVerifyWords(quint32 address, const QByteArray& packed, int first, int count);
// The configuration registers from address against bytes, their implemented bits (error 604).
bool picVerifyConfig(quint32 address, const QByteArray& bytes, bool viaExecutive);
// From the chip's configuration layout: the implemented bits of register index, and its bits
// that enable code or write protection when 0.
quint8 picConfigMask(int index);
quint8 picProtectionBits(int index);
