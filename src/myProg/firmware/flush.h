// Programming through the device's own boot loader ("flushy"): the flash service of the running
// application (frame command 0x10: geometry, erase page, write row, restart into the boot
// loader), the boot loader's byte protocol (start message, erase, rows, configuration bytes,
// start of the application), and the progress procedures of every long operation (PB_Flash).
#pragma once

#include "myProg/device/progress.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr qint32 FLUSH_Capability = 1047;   // 0x0417
constexpr qint32 FLUSHY_MinVersion = 0x0417;
constexpr int FLUSH_InstPerRow = 128;
// A boot-loader message other than the answer its protocol gives to the command sent.
constexpr quint32 FLUSHY_OutOfStep = 805;

enum : int {
    FLUSH_INFO = 0x0701,
    FLUSH_ERASE = 0x0703,
    FLUSH_WRITE = 0x0704,
    FLUSH_RESTART = 0x0705,
};

// Switches of the current update run that these steps follow (settings Flash/Debug, developer
// mode).
struct TFLUSH_OPTIONS {
    bool debug = false;
    bool devl = false;
};
void FLUSH_SetOptions(const TFLUSH_OPTIONS& options);
const TFLUSH_OPTIONS& FLUSH_Options();

// The instrument's controller: the chip every update and recovery is made for.
constexpr qint32 FLUSH_TargetChip = PIC_CHIP_PIC24EP512GP806;

// The boot loader's defaults of a chip type (its row of the chip table; a type the table lacks
// gives the "NONE" row's); that row also becomes the programmer's current chip.
TBOOT_INFO FLUSH_DefaultInfo(qint32 chipType);
TBOOT_INFO FLUSH_GetInfo(bool mode);
bool FLUSH_ErasePage(quint32 address);
bool FLUSH_WriteRow(quint32 address, const QByteArray& packed);
void FLUSH_Restart();
// LIVE mode: the application erases and rewrites the boot-loader rows, then restarts into the
// boot loader. info (the geometry read first) is replaced by a fresh read (mode 1), which must fit
// the programmer's current chip before anything is erased; a difference to the first is logged.
enum class TBOOT_ROWS {
    Written,    // the rows are in, the application left for the boot loader
    Refused,    // stopped before the first erase: the device is as it was
    Damaged,    // an erase or write was not done: the boot loader is broken, no restart
};
TBOOT_ROWS FLUSH_UpdateBootRows(const THexImage& image, TBOOT_INFO& info);
// The geometry describes the current chip: its rows, pages and executive memory, and a
// boot-loader area of whole erase pages after row 0 that the boot-loader rows fill.
bool FLUSH_GeometryFits(const TBOOT_INFO& info);
QString FLUSH_GeometryText(const TBOOT_INFO& info);
// FLUSH_GeometryFits, recording error 812 with the geometry when it does not.
bool FLUSH_CheckGeometry(const TBOOT_INFO& info);

// One row to program: its row number and its packed bytes.
struct TFLASH_ROW {
    quint32 row = 0;
    QByteArray packed;
};

// Row line "RRRR:HH..." (row number at least four hex digits) of the developer dumps.
QString FLUSH_RowLine(quint32 row, const QByteArray& packed);

// A command of the byte protocol the link did not send whole ("FLUSHY SEND FAILED" and the
// command's first three bytes in hex).
constexpr quint32 FLUSHY_SendFailed = 806;

// The boot loader's start message within 250 ms: true when it is one to program with ("A" and a
// version of at least 0x0417). Logged as "flushyStartMsg=<...>"; no error is recorded.
bool FLUSHY_StartMessage(qint32& version, QByteArray* received = nullptr);
// The start message as a step of the update: error 801 when it is not one to program with.
bool FLUSHY_WaitStart(qint32* version = nullptr);
// Erase, rows (extra rows first, row 0 last), configuration bytes and start of the application.
void FLUSHY_Program(const TBOOT_INFO& info, const THexImage& image, const QStringList& extra,
                    const QByteArray& fuses);
// The extra rows (executive memory) of an extra row list, whose line k ("0x<address>:<packed
// hex>") holds row extRowLo + k: from extRowHi down to extRowLo, rows without bytes left out.
// With dump, also their row lines, each with the hex text it came with.
QList<TFLASH_ROW> FLUSH_ExtraRows(const TBOOT_INFO& info, const QStringList& extra, QStringList* dump = nullptr);

// The rows FLUSHY_Program sends (from the list's end to its start): the application rows, then
// the extra rows. With dump, also their row lines for the developer dump.
QList<TFLASH_ROW> FLUSHY_RowList(const TBOOT_INFO& info, const THexImage& image, const QStringList& extra,
                                 QStringList* dump = nullptr);

