// The firmware update run: one button, one procedure. It reads the device, loads the current
// image, decides the way a fresh boot loader gets onto the device (LIVE through the running
// application's flash service, or the in-circuit programmer), lets the boot loader write the
// application, and reports the result with a sound and a line the technician acknowledges.
#pragma once

#include "uhLib/ihex.h"

#include <QByteArray>
#include <QString>

// First error of the running update (0 and "" at its start).
struct TUPD_STATE {
    quint32 code = 0;
    QString text;
    bool running = false;
    bool interrupted = false;   // the run stopped at a safe point on request
};
const TUPD_STATE& UPD_State();
// Also forgets a stop request.
void UPD_ResetState();

// Asks the update (running, or the next one) to stop at its next safe point; safe to call from a
// signal handler. The run then ends with error 710 "UPDATE INTERRUPTED".
void UPD_RequestStop();
constexpr quint32 UPD_Interrupted = 710;

// Where the run may stop, by what the device holds there.
enum class TUPD_STOP {
    Untouched,        // before anything on the device was changed
    LiveBootLoader,   // after LIVE renewed the boot loader, before it erases the application
    InCircuit,        // within or after the in-circuit programming: erased, no application
    BootLoader,       // between the boot loader's rows: application erased, partly written
};
// A safe point: true when the run is to stop here. The first time it records error 710, writes
// what state the device is left in and what to do, and tells the busy view, as its abort button
// does, not to wait for an acknowledgement.
bool UPD_StopPoint(TUPD_STOP where);
// The lines "device state: ..." and "to do: ..." for a run that ends at where.
void UPD_DeviceState(TUPD_STOP where);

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
