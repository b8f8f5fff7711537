#include "myProg/firmware/estimate.h"

#include "myProg/firmware/flush.h"
#include "myProg/firmware/icsp.h"
#include "myProg/firmware/update.h"
#include "uhLib/ihex.h"
#include "utLib/log.h"

#include <algorithm>

namespace {

// What the boot loader's part costs: the image text at the rate the boot loader takes it (the
// erase, the rows and their acknowledgements, at line rate), and after it the start and the check
// of the new firmware.
constexpr qint64 BootLoaderTextPerSecond = 93000;
constexpr double BootLoaderFixedSeconds = 0.5;
// LIVE first renews the boot-loader rows through the running application's flash service and
// restarts into them.
constexpr double LiveBootRowsSeconds = 0.3;
// A device on the boot-loader path answers no frame: the run's identity and flash-service
// request waits out its time-outs before the restart finds the boot loader.
constexpr double SilentDeviceSeconds = 1.7;

// The in-circuit programmer's pin transfers (writes and reads of the CBUS pins) by what it does;
// they follow the programmer's pin sequences (the estimate test holds them against the simulated
// bridge's count of a whole run, so a change there shows).
constexpr qint64 IcspStartTransfers = 3000;        // reset, mode entry, identification
constexpr qint64 IcspRowTransfers = 500;           // a row through standard ICSP: addressing, write, wait
constexpr qint64 IcspWriteTransfers = 490;         // each instruction of it loaded into the latches
constexpr qint64 IcspReadBackTransfers = 880;      // each instruction read back through ICSP
constexpr qint64 ExecutiveTakeOverTransfers = 7000;  // the executive's rows proven, its mode entered
constexpr qint64 ExecutiveRowTransfers = 6800;     // a row through the executive, proven by its CRC
constexpr qint64 IcspFuseTransfers = 300;          // a configuration byte through standard ICSP
constexpr qint64 ExecutiveFuseTransfers = 700;     // a configuration byte through the executive
// Fixed waits of the in-circuit path: before the programming (the frame requests an erased
// device cannot answer, the measurement of the price), the erase, and after it (the restart).
constexpr double IcspStartSeconds = 0.4;
constexpr double IcspEraseSeconds = 0.1;
constexpr double IcspRestartSeconds = 0.1;
// Without a measured price (no pins to toggle), a pin transfer counts as one waited for.
constexpr double UnmeasuredPriceUs = 1000.0;

QString transferKind(const TPIC_TIMING& price)
{
    if (price.queuedUs <= 0)
        return QStringLiteral("pin transfer price not measured");
    // A queue sent back to back costs a fraction of a waited transfer; without one they cost alike.
    if (price.queuedUs < 0.5 * price.waitedUs)
        return QStringLiteral("pin transfers queued at %1 us").arg(price.queuedUs, 0, 'f', 0);
    return QStringLiteral("each pin transfer waited for, %1 us").arg(price.queuedUs, 0, 'f', 0);
}

// The instructions of a packed row that hold data (not erased): what ICSP loads and reads back.
qint64 dataInstructions(const QByteArray& packed)
{
    qint64 n = 0;
    for (int i = 0; i + 2 < packed.size(); i += 3)
        n += (quint8(packed[i]) & quint8(packed[i + 1]) & quint8(packed[i + 2])) != 0xFF ? 1 : 0;
    return n;
}

double transferSeconds(const TUPD_WORK& work, qint64 transfers)
{
    const double price = work.price.queuedUs > 0 ? work.price.queuedUs : UnmeasuredPriceUs;
    return double(transfers) * price / 1e6;
}

} // namespace

QString UPD_PathName(TUPD_PATH path)
{
    switch (path) {
    case TUPD_PATH::Live: return QStringLiteral("LIVE");
    case TUPD_PATH::BootLoader: return QStringLiteral("BOOTLOADER");
    case TUPD_PATH::Prime: return QStringLiteral("PRIME");
    case TUPD_PATH::Recovery: return QStringLiteral("RECOVERY");
    }
    return {};
}

void UPD_CountInCircuitWork(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra, TUPD_WORK& work)
{
    const bool recovery = work.path == TUPD_PATH::Recovery;
    const QList<TFLASH_ROW> executive = FLUSH_ExtraRows(geo, extra);
    const QList<TFLASH_ROW> rows = ICSP_Rows(geo, image, extra);
    // The executive's rows go in through standard ICSP; once it is in (or when it was there),
    // every other row goes through it.
    const bool viaExecutive = recovery || !executive.isEmpty();
    work.icspRows = 0;
    work.icspInstructions = 0;
    work.icspReadBack = 0;
    work.executiveRows = 0;
    work.writesExecutive = !recovery && !executive.isEmpty();
    for (const TFLASH_ROW& r : rows) {
        const bool isExecutive = std::any_of(executive.begin(), executive.end(), [&](const TFLASH_ROW& e) { return e.row == r.row; });
        if (viaExecutive && !isExecutive) {
            ++work.executiveRows;
            continue;
        }
        ++work.icspRows;
        const qint64 instructions = dataInstructions(r.packed);
        work.icspInstructions += instructions;
        work.icspReadBack += isExecutive ? 0 : instructions;
    }
    work.fusesViaExecutive = viaExecutive;
}

qint64 UPD_ProgrammingTransfers(const TUPD_WORK& work)
{
    return work.icspRows * IcspRowTransfers + work.icspInstructions * IcspWriteTransfers + work.icspReadBack * IcspReadBackTransfers
           + (work.writesExecutive ? ExecutiveTakeOverTransfers : 0) + work.executiveRows * ExecutiveRowTransfers
           + work.fuses * UPD_FuseTransfers(work.fusesViaExecutive);
}

qint64 UPD_RowTransfers(const QByteArray& packed, bool viaExecutive, bool readBack)
{
    if (viaExecutive)
        return ExecutiveRowTransfers;
    const qint64 instructions = dataInstructions(packed);
    return IcspRowTransfers + instructions * IcspWriteTransfers + (readBack ? instructions * IcspReadBackTransfers : 0);
}

qint64 UPD_TakeOverTransfers() { return ExecutiveTakeOverTransfers; }

qint64 UPD_FuseTransfers(bool viaExecutive) { return viaExecutive ? ExecutiveFuseTransfers : IcspFuseTransfers; }

TUPD_ESTIMATE UPD_Estimate(const TUPD_WORK& work)
{
    TUPD_ESTIMATE e;
    e.basis = UPD_PathName(work.path);
    if (!work.driver.isEmpty())
        e.basis += QStringLiteral(" through ") + work.driver;
    switch (work.path) {
    case TUPD_PATH::Live: e.parts.append({UPD_PartRenew, LiveBootRowsSeconds}); break;
    case TUPD_PATH::BootLoader: e.doneSeconds = SilentDeviceSeconds; break;
    case TUPD_PATH::Prime:
    case TUPD_PATH::Recovery: {
        const qint64 programming = UPD_ProgrammingTransfers(work);
        e.pinTransfers = IcspStartTransfers + programming;
        e.doneSeconds = IcspStartSeconds + transferSeconds(work, IcspStartTransfers);
        e.parts.append({UPD_PartInCircuit, IcspEraseSeconds + transferSeconds(work, programming)});
        e.restSeconds = IcspRestartSeconds;
        e.basis += QStringLiteral(": about %1 pin transfers, %2").arg(e.pinTransfers).arg(transferKind(work.price));
        break;
    }
    }
    e.parts.append({UPD_PartBootLoader, double(work.imageTextLen) / BootLoaderTextPerSecond});
    e.restSeconds += BootLoaderFixedSeconds;
    double seconds = e.doneSeconds + e.restSeconds;
    for (const TPRO_PART& p : e.parts)
        seconds += p.seconds;
    e.seconds = qMax<qint64>(1, qint64(seconds + 0.5));
    LOG_Write(QStringLiteral("estimate=<%1 s> text=%7 icspRows=%2 icspInstructions=%3 executiveRows=%4 fuses=%5 %6")
                  .arg(e.seconds).arg(work.icspRows).arg(work.icspInstructions).arg(work.executiveRows).arg(work.fuses).arg(e.basis).arg(work.imageTextLen));
    return e;
}

void UPD_EstimateLine(const TUPD_ESTIMATE& estimate)
{
    UPD_Line(QStringLiteral("estimated duration:%1min (%2)").arg((estimate.seconds + 59) / 60).arg(estimate.basis));
    PRO_SetParts(estimate.doneSeconds, estimate.parts, estimate.restSeconds);
}
