// The firmware update run: one button, one procedure. It reads the device, loads the current
// image, decides the way a fresh boot loader gets onto the device (LIVE through the running
// application's flash service, or the in-circuit programmer), lets the boot loader write the
// application, and reports the result with a sound and a line the technician acknowledges.
#pragma once

#include "myProg/device/devinfo.h"
#include "myProg/firmware/flush.h"
#include "uhLib/ihex.h"

#include <QByteArray>
#include <QString>

// Where the run may stop, by what the device holds there.
enum class TUPD_STOP {
    Untouched,        // before anything on the device was changed
    LiveBootLoader,   // after LIVE renewed the boot loader, before it erases the application
    InCircuit,        // within or after the in-circuit programming: erased, no application
    BootLoader,       // between the boot loader's rows: application erased, partly written
    LiveDamaged,      // LIVE broke off in the boot-loader rows: the application runs, not restarted
};

// First error of the running update (0 and "" at its start).
struct TUPD_STATE {
    quint32 code = 0;
    QString text;
    bool running = false;
    bool interrupted = false;   // the run stopped at a safe point on request
    bool lost = false;          // the link went away during the run
    TUPD_STOP reached = TUPD_STOP::Untouched;   // what the device holds as far as the run got
};
const TUPD_STATE& UPD_State();
// Also forgets a stop request.
void UPD_ResetState();

// Asks the update (running, or the next one) to stop at its next safe point; safe to call from a
// signal handler. The run then ends with error 710 "UPDATE INTERRUPTED". The busy view's ABORT
// (and whatever else counts as an abort request while the run owns the view) asks the same.
void UPD_RequestStop();
constexpr quint32 UPD_Interrupted = 710;
// The link went away (a bridge pulled out): the run's error, with the driver's words in the log.
constexpr quint32 UPD_BridgeLost = 711;

// The device holds this now (the device-state and to-do lines of a failed run follow it).
void UPD_Reached(TUPD_STOP where);
// True when the link is gone; the first time it records error 711 "BRIDGE LOST".
bool UPD_LinkLost();
// A safe point: true when the run is to stop here (the link is gone, or a stop was asked for).
// The first time a stop is asked for it records error 710 and tells the busy view, as its abort
// button does, not to wait for an acknowledgement.
bool UPD_StopPoint(TUPD_STOP where);
// What the device holds and what to do, as the end of a failed run writes them.
QString UPD_DeviceStateText();
QString UPD_ToDoText();

// The flash service's geometry (mode 0) as the run takes it: hasFlushy when the running
// application offers the service with a geometry the chip can have; otherwise the chip's defaults
// (the in-circuit path needs no geometry from the device).
TBOOT_INFO UPD_FlashServiceGeometry(bool& hasFlushy);
// What the device says as an update starts: its identity (read `reads` times) and the flash
// service's geometry. silent: no firmware answered. A device that sent not one byte to the first
// identity read and its repeat runs nothing that speaks the frame protocol, so it is asked no
// more (each further request would only wait out its time-outs).
struct TUPD_DEVICE {
    TDEVICE_INFO info;
    TBOOT_INFO geo;
    bool hasFlushy = false;
    bool silent = false;
};
TUPD_DEVICE UPD_ReadDevice(int reads);
// A device that answers no frame may sit in its boot loader (an update that broke off after the
// boot loader erased the application): restarted, it announces itself within the boot loader's
// 250 ms and takes the application as after LIVE. True when it did ("flushyStartMsg" logged).
bool UPD_ResidentBootLoader();

// Runs the update with the current image (fileName "" as the button passes) or a given file.
// True when the run ended without an error (the result line says SUCCESS or OK).
bool UPD_Run(const QString& fileName = QString());

// Records the first error of the run: "ERROR(<code>)=<text>" to the log and MMO_FirmLog.
void UPD_Error(quint32 code, const QString& text);
// One line to the protocol log and to MMO_FirmLog.
void UPD_Line(const QString& text);
// Up to eight configuration bytes of the image (register 0xF80004 + 2 i at image index
// 0x1F00008 + 4 i) as far as the image reaches (aHi).
QByteArray UPD_FuseBytes(const THexImage& image, quint32 aHi);
// Reset pulse on the CBUS lines: the controller restarts.
void UPD_RestartPulse();
