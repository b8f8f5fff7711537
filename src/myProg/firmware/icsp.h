// Recovery of a device through the in-circuit programmer: when the running application cannot
// rewrite its boot loader, the update run erases the controller over the bridge's CBUS pins and
// writes the boot-loader rows, a reset vector into the boot loader, the programming executive
// when it is missing, and the configuration bytes. The boot loader then takes the application.
//
// The update run calls ICSP_Recover at its in-circuit step; the single steps are public so tests
// and diagnostics can run them one by one. Errors go to the run through UPD_Error, lines through
// UPD_Line; the programmer's own error record (picCfg().err) says whether the run ended "OK".
#pragma once

#include "myProg/firmware/flush.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"

#include <QByteArray>
#include <QString>
#include <QStringList>


// Options of one update run that the recovery steps follow.
struct TICSP_OPTIONS {
    bool useExecutive = true;   // settings Flash/UseExecutive
    bool debug = false;         // settings Flash/Debug
};

// File in the program folder holding the chip maker's programming executive as Intel HEX text;
// the simulator's stand-in is a resource of the same name, offered to simulated devices only.
// Without the file a real chip is programmed without the executive.
inline constexpr const char* ICSP_ExecutiveName = "RIPE_10_000031";

void ICSP_SetOptions(const TICSP_OPTIONS& options);
const TICSP_OPTIONS& ICSP_Options();

// Controller held in reset (MCLR low, PGC and PGD undriven), activity light on, the price of a
// pin transfer measured and logged. Returns that price. ICSP mode is entered by the
// identification, once for each family it tries.
TPIC_TIMING ICSP_Start();

// Identifies the controller; true when the programming executive is present. With the
// use-executive switch on and the executive present the controller is left in Enhanced ICSP mode.
bool ICSP_Identify(bool useExecutive, QByteArray& config);

// Appends the executive rows ("0x800000:<packed hex>") to extra; false when the image is missing
// (no file, and not the simulated device), does not load, or does not fit executive memory.
bool ICSP_LoadExecutive(QStringList& extra);

// The programming's time from the identification's (the protocol log's "tt0=..." line); the
// run's estimate line comes from UPD_Estimate, which counts what the run writes at the price
// measured on the bridge.
qint64 ICSP_Estimate(qint64 identMs, qint64 imageTextLen, qint64 execTextLen, bool recovery);

// The rows the in-circuit programming writes, from its end to its start: row 0 (a jump into the
// boot loader), the boot-loader rows of the image and the executive rows from extra.
QList<TFLASH_ROW> ICSP_Rows(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra);

// Erases the controller and writes the extra rows, the boot-loader rows, the reset vector and the
// fuse bytes. image is the update run's image buffer (HEX byte index = 2 x program address).
void ICSP_Program(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra,
                  const QByteArray& fuses, bool recovery);

// The whole in-circuit path of the update run: start, identification, executive rows, mode line,
// estimate, programming. imageTextLen is the length of the image lines joined as one text (line
// breaks counted). extra receives the executive rows (the boot loader writes them again later).
// With lookFirst, a controller whose boot-loader rows are not known to be erased (the executive's
// CRC tells) is left after its identification, untouched (false): a boot loader of its own may
// answer a restart, which the caller looks for before it calls again without.
bool ICSP_Recover(const TBOOT_INFO& geo, const THexImage& image, qint64 imageTextLen,
                  const QByteArray& fuses, QStringList& extra, bool lookFirst = false);
