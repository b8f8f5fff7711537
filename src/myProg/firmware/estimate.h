// How long an update takes: one estimator for the dry run, the run's own estimate line and the
// in-circuit programming. It knows the path the run takes and what a pin transfer costs on the
// bridge that is open, as measured there (a queue of pin calls through libftdi1 costs its spacing,
// the vendor library waits for every call), and says both.
#pragma once

#include "myProg/device/progress.h"
#include "upicLib/pic.h"

#include <QString>
#include <QStringList>

class THexImage;
struct TBOOT_INFO;

// The way the application reaches the device.
enum class TUPD_PATH {
    Live,         // the running application renews the boot loader
    BootLoader,   // the boot loader left by a broken update takes it as it is
    Prime,        // the in-circuit programmer, through standard ICSP (and the executive it writes)
    Recovery,     // the in-circuit programmer, through the executive the controller holds
};
QString UPD_PathName(TUPD_PATH path);   // "LIVE", "BOOTLOADER", "PRIME", "RECOVERY"

// What the run will move, counted from the same rows it writes.
struct TUPD_WORK {
    TUPD_PATH path = TUPD_PATH::Live;
    qint64 imageTextLen = 0;    // the image lines as one text: what the boot loader takes
    // In-circuit only: rows written through standard ICSP, their instructions holding data and
    // those of them read back through ICSP (the executive's own rows are proven by its CRC
    // instead), rows written through the executive, and the configuration bytes.
    int icspRows = 0;
    qint64 icspInstructions = 0;
    qint64 icspReadBack = 0;
    int executiveRows = 0;
    bool writesExecutive = false;   // PRIME writes the executive and takes it over
    int fuses = 0;
    bool fusesViaExecutive = false;
    TPIC_TIMING price;          // a pin transfer on this bridge as measured (0: not measured)
    QString driver;             // the bridge driver (libftdi1, vendor, sim; empty on a serial port)
};

// The in-circuit rows of a run on this geometry and image (work.path set); extra holds the
// executive rows it writes (empty in RECOVERY). Fills the row counts of work, not its fuses.
void UPD_CountInCircuitWork(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra, TUPD_WORK& work);

// The labels of the run's parts as their levels of the progress bar open them: the boot-loader
// rows renewed LIVE, the in-circuit programming, the boot loader's programming.
inline const QString UPD_PartRenew = QStringLiteral("RENEW");
inline const QString UPD_PartInCircuit = QStringLiteral("RECOVER");
inline const QString UPD_PartBootLoader = QStringLiteral("PROGRAM");

// What the boot loader's steps weigh in its part of the bar: a page erased, and a row (its bytes
// at line rate and the write), as the boot loader takes them.
constexpr int UPD_BootLoaderPageWeight = 2;
constexpr int UPD_BootLoaderRowWeight = 1;

struct TUPD_ESTIMATE {
    qint64 seconds = 0;
    qint64 pinTransfers = 0;   // of the in-circuit programming
    QString basis;             // the path, the driver and how its pin transfers go
    // The same seconds as the run's progress bar divides them (PRO_SetParts): what has passed
    // when the path is known, its parts in the run's order, what follows the last one.
    double doneSeconds = 0;
    QList<TPRO_PART> parts;
    double restSeconds = 0;
};
TUPD_ESTIMATE UPD_Estimate(const TUPD_WORK& work);

// The pin transfers the estimate counts for the in-circuit programming's steps, which its part
// of the bar advances by: all of them after the start, a row (its data instructions, read back
// unless it is the executive's own), the executive's take-over and a configuration byte.
qint64 UPD_ProgrammingTransfers(const TUPD_WORK& work);
qint64 UPD_RowTransfers(const QByteArray& packed, bool viaExecutive, bool readBack);
qint64 UPD_TakeOverTransfers();
qint64 UPD_FuseTransfers(bool viaExecutive);

// The run's line, "estimated duration:" + minutes + "min (" + basis + ")", and its progress bar
// divided by the estimate from here on.
void UPD_EstimateLine(const TUPD_ESTIMATE& estimate);
