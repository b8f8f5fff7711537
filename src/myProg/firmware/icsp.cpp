#include "myProg/firmware/icsp.h"

#include "myProg/firmware/estimate.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"

#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFileInfo>

namespace {

TICSP_OPTIONS options;


// Developer dumps into the temporary folder, in the 8-bit code page like the boot loader's.
void saveDump(const QString& name, const QStringList& lines)
{
    CHK_WriteLines(ENV_TempFolder() + name, lines, TCHK_ENCODING::CodePage);
}

QString executiveFile() { return ENV_WorkFolder() + QLatin1String(ICSP_ExecutiveName); }

// Where the executive image comes from: a file of the resource's name in the program folder (the
// chip maker's executive, which a technician supplies for real hardware) or, on the simulated
// device alone, the simulator's stand-in. The stand-in carries the maker's application ID without
// the maker's code: in a real chip it would pass for an executive that cannot run.
enum class TExecSource { File, StandIn, None };

TExecSource executiveSource()
{
    if (QFileInfo(executiveFile()).isFile())
        return TExecSource::File;
    return serSimulated() ? TExecSource::StandIn : TExecSource::None;
}

bool loadExecutiveLines(QStringList& lines)
{
    switch (executiveSource()) {
    case TExecSource::File:
        if (!CHK_ReadLines(executiveFile(), lines, nullptr, nullptr, CHK_HexLimit))
            return false;
        lines.removeAll(QString());
        LOG_Write(QStringLiteral("executive file=<%1>").arg(executiveFile()));
        return !lines.isEmpty();
    case TExecSource::StandIn:
        return FIL_LoadResource(QLatin1String(ICSP_ExecutiveName), &lines);
    case TExecSource::None:
        break;
    }
    return false;
}

bool debugSwitch() { return options.debug || FLUSH_Options().debug; }
bool developerMode() { return FLUSH_Options().devl || ENV_Devl(); }

// No error in the programmer's record nor in the update run's.
bool noError() { return picOk() && UPD_State().code == 0; }

void passProgrammerError()
{
    const TERROR_OBJECT& e = picCfg().err;
    if (e.cod != 0)
        UPD_Error(e.cod, e.msg);
}

} // namespace

void ICSP_SetOptions(const TICSP_OPTIONS& o) { options = o; }
const TICSP_OPTIONS& ICSP_Options() { return options; }

TPIC_TIMING ICSP_Start()
{
    picClearError();
    picHoldInReset();
    // What a pin transfer costs on this bridge, for the log: the run's time follows from it.
    const TPIC_TIMING t = picMeasureTransfers();
    LOG_Write(QStringLiteral("transfer price: waited %1 us, queued %2 us").arg(t.waitedUs, 0, 'f', 1).arg(t.queuedUs, 0, 'f', 1));
    TIM_WaitMillis(100);
    return t;
}

bool ICSP_Identify(bool useExecutive, QByteArray& config)
{
    const TPIC_IDENT id = picIdentify(false);
    config = id.config;
    if (picCfg().curChip.devID == 0)
        return false;
    // The configuration picture for the developer; without a register dump every value shows 0x00.
    if (developerMode())
        picDrawConfigMap(config, ENV_TempFolder() + QStringLiteral("_READC.bmp"));
    if (useExecutive && id.execPresent) {
        picEnterEicsp();
        picQueryVersion();
    }
    UPD_Line(QStringLiteral("cpu=<%1> exec=<%2> config=<%3>").arg(id.name, NUM_BoolText(id.execPresent), FMT_BytesToHex(config)));
    return id.execPresent;
}

bool ICSP_LoadExecutive(QStringList& extra)
{
    QStringList lines;
    if (!loadExecutiveLines(lines))
        return false;
    QByteArray image(int(HEX_ExecSize), HEX_Blank);
    QByteArray map(int(HEX_ExecSize), char(0));
    THEX_LOAD r;
    if (hLoadFromTSLHex(lines, image, &map, HEX_ExecOffset, HEX_ExecOffset, HEX_ExecMax, false, r) != 0)
        return false;
    const QString where = QStringLiteral("a0=0x%1 a1=0x%2 size=<%3>").arg(FMT_Hex(r.aLo, 8), FMT_Hex(r.aHi, 8)).arg(r.count);
    if (picCfg().logLevel & PIC_LOG_STEPS)
        LOG_Write(where);
    if (debugSwitch())
        LOG_Write(QStringLiteral("EXEC ") + where);
    if (r.aLo != HEX_ExecOffset || r.count > 8192)
        return false;

    const int n = picCfg().curChip.instPerRow ? int(picCfg().curChip.instPerRow) : 128;
    QStringList rows;
    quint32 a = 0x800000;
    for (quint32 s = 0; s < r.aHi - HEX_ExecOffset; s += quint32(4 * n), a += quint32(2 * n)) {
        QByteArray packed;
        const bool data = picGetRow(image, s, n, packed);
        rows << FMT_Hex0x(a, 6) + QLatin1Char(':') + (data ? FMT_BytesToHex(packed) : QString());
    }
    extra << rows;
    if (developerMode() && !extra.isEmpty())
        saveDump(QStringLiteral("_executive_.txt"), QStringList{QStringLiteral("ExecutiveData")} + extra);
    return true;
}

qint64 ICSP_Estimate(qint64 identMs, qint64 imageTextLen, qint64 execTextLen, bool recovery)
{
    const qint64 t = identMs, F = imageTextLen, E = execTextLen;
    qint64 x;
    if (E > 0)
        x = (1920 * t / 9173) * (F + E) / (563012 + 7856);
    else if (recovery)
        x = (42 * t / 9750) * F / 563012;
    else
        x = (540 * t / 9173) * F / 563012;
    LOG_Write(QStringLiteral("tt0=%1 tt1=%2 fs=%3 es=%4").arg(t).arg(x).arg(F).arg(E));
    return x;
}

QList<TFLASH_ROW> ICSP_Rows(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra)
{
    const quint32 rowAdr = quint32(geo.rowAdr), rowBytes = quint32(geo.rowBytes);
    QList<TFLASH_ROW> rows;
    // Row 0: GOTO into the boot loader in the two reset-vector words, two blank instructions.
    const quint32 boot = quint32(geo.bootRowLo) * rowAdr;
    QByteArray vector;
    vector.append(char(boot & 0xFF)).append(char((boot >> 8) & 0xFF)).append(char(0x04));
    vector.append(QByteArray(3, char(0))).append(QByteArray(6, char(0xFF)));
    rows.append({0, vector});

    for (quint32 r = quint32(geo.bootRowLo); r <= quint32(geo.bootRowHi); ++r) {
        QByteArray packed;
        if (!picGetRow(image, 2 * r * rowAdr, 128, packed))
            continue;
        int len = int(packed.size());
        while (len > 0 && quint8(packed[len - 1]) == 0xFF)
            --len;
        if (quint32(len) < rowBytes)
            len = qMin(int(packed.size()), (len + 11) / 12 * 12);
        if (len > 0)
            rows.append({r, packed.left(len)});
    }
    return rows + FLUSH_ExtraRows(geo, extra);
}

namespace {

bool isExecutiveRow(quint32 address) { return address >= picCfg().curChip.execAddr && picCfg().curChip.execAddr != 0; }

// A row as PROGP writes it: filled up with erased instructions to the whole row.
QByteArray wholeRow(const QByteArray& bytes)
{
    const int rowBytes = int(picCfg().curChip.rowInst * 3);
    QByteArray row = bytes.left(rowBytes);
    if (row.size() < rowBytes)
        row.append(QByteArray(rowBytes - row.size(), char(0xFF)));
    return row;
}

// After the executive's rows went in through ICSP: its identification words read back through
// ICSP (a wrong word there and it would never run), then Enhanced ICSP, and every row it consists
// of proven by its own CRC. An executive that fails is erased again, so the next run writes it
// anew instead of trusting it.
bool takeOverExecutive(const QList<TFLASH_ROW>& rows, quint32 rowAdr)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    constexpr quint32 IdAddr = 0x800FF0;
    for (const TFLASH_ROW& r : rows) {
        const quint32 address = r.row * rowAdr;
        if (IdAddr >= address && IdAddr < address + rowAdr)
            picVerifyWords(address, r.packed, int((IdAddr - address) / 2), 2);
    }
    if (picOk()) {
        picEnterEicsp();
        picQueryVersion();
        for (const TFLASH_ROW& r : rows)
            if (picOk())
                picVerifyRow(r.row * rowAdr, wholeRow(r.packed), true);
    }
    if (picOk())
        return true;
    picEnterIcsp();
    const quint32 pages = qMax<quint32>(1, chip.execRows / qMax<quint32>(1, chip.pagRows));
    for (quint32 p = 0; p < pages; ++p)
        picErasePage(chip.execAddr + p * chip.pagRows * rowAdr);
    return false;
}

// Whether the image's byte for configuration register i turns code or write protection on.
bool enablesProtection(const QByteArray& fuses, int i)
{
    const quint8 bits = picProtectionBits(i);
    return (quint8(fuses[i]) & bits) != bits;
}

// The order the configuration registers are written in: register order, except that registers
// whose protection bits the image enables come last, so the chip is not protected before the
// rest is in.
QList<int> configOrder(const QByteArray& fuses)
{
    QList<int> order, protecting;
    for (int i = 0; i < fuses.size(); ++i)
        (enablesProtection(fuses, i) ? protecting : order).append(i);
    return order + protecting;
}

// Configuration registers written and not yet read back: a run of neighbours, proven by one read
// of them all, and always before a register that turns protection on is written.
struct TConfigRun {
    int first = -1, last = -1;
    bool pending() const { return first >= 0; }
    bool extends(int i) const { return pending() && i == last + 1; }
    void add(int i)
    {
        if (!extends(i))
            first = i;
        last = i;
    }
    bool prove(const QByteArray& fuses, bool viaExecutive)
    {
        if (!pending())
            return true;
        const quint32 address = picCfg().curChip.confAddr + 2 * quint32(first);
        const QByteArray bytes = fuses.mid(first, last - first + 1);
        first = last = -1;
        return picVerifyConfig(address, bytes, viaExecutive) || !picBusOk();
    }
};

} // namespace

void ICSP_Program(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra,
                  const QByteArray& fuses, bool recovery)
{
    const bool debug = debugSwitch();
    const quint32 rowAdr = quint32(geo.rowAdr);
    QList<TFLASH_ROW> list;
    bool execRows = false;
    if (noError()) {
        list = ICSP_Rows(geo, image, extra);
        execRows = !FLUSH_ExtraRows(geo, extra).isEmpty();
        if (developerMode()) {
            QStringList lines;
            for (const TFLASH_ROW& r : list)
                lines << FLUSH_RowLine(r.row, r.packed);
            saveDump(QStringLiteral("_flushyDataXcsp_.txt"), lines);
        }
    }
    if (debug)
        UPD_Line(QStringLiteral("flushyRowCnt=%1").arg(list.size()));

    // The bar advances by the pin transfers the estimate counts for each step done.
    TUPD_WORK work;
    work.path = recovery ? TUPD_PATH::Recovery : TUPD_PATH::Prime;
    work.fuses = int(fuses.size());
    UPD_CountInCircuitWork(geo, image, extra, work);
    qint64 transfers = 0;
    const auto advance = [&transfers](qint64 step) { PRO_Set(int(transfers += step)); };
    PRO_Init(UPD_PartInCircuit, 0, int(UPD_ProgrammingTransfers(work)), PRO_BarColour, false);
    PRO_Set(0);

    if (debug)
        UPD_Line(QStringLiteral("ERASE_CHIP"));
    const bool stopped = UPD_StopPoint(TUPD_STOP::Untouched);
    if (!stopped)
        UPD_Reached(TUPD_STOP::InCircuit);
    // A lost link is reported as itself (the programmer's 501/502), not as the step it broke.
    if (!stopped && !(recovery ? picExecBulkErase() : picBulkErase()) && picBusOk())
        UPD_Error(601, QStringLiteral("EICSP BULK ERASE"));
    // A bulk erase leaves executive memory alone; rows written over a damaged (not blank)
    // executive would only clear more bits, so its pages are erased before it is written.
    if (!stopped && !recovery && execRows && picOk()) {
        const TCHIP_DATA& chip = picCfg().curChip;
        const quint32 pages = qMax<quint32>(1, chip.execRows / qMax<quint32>(1, chip.pagRows));
        for (quint32 p = 0; p < pages && picOk(); ++p)
            picErasePage(chip.execAddr + p * chip.pagRows * rowAdr);
    }
    passProgrammerError();

    // Every row is read back before the next one is written; a row that does not hold what was
    // written (603) ends the programming there, configuration included. The executive's rows go
    // in first through ICSP; once they are proven the rest goes through the executive.
    bool viaExecutive = recovery;
    bool proven = true;
    bool rowFailed = false;
    QList<TFLASH_ROW> executive;
    if (noError()) {
        for (int i = int(list.size()) - 1; i >= 0 && !rowFailed && picBusOk() && !UPD_StopPoint(TUPD_STOP::InCircuit); --i) {
            const QByteArray& bytes = list[i].packed;
            const quint32 address = list[i].row * rowAdr;
            if (!viaExecutive && !executive.isEmpty() && !isExecutiveRow(address)) {
                proven = takeOverExecutive(executive, rowAdr);
                viaExecutive = proven;
                if (!proven)
                    break;
                advance(UPD_TakeOverTransfers());
            }
            if (debug)
                UPD_Line(QStringLiteral("prog 0x%1 %2").arg(FMT_Hex(address, 6), FMT_BytesToHex(bytes)));
            const quint32 t0 = TIM_Ticks();
            const bool ok = viaExecutive ? picProgRow(address, bytes) : picWriteSparseRow(address, bytes);
            if (!ok && picBusOk())
                UPD_Error(602, QStringLiteral("EICSP PROG 0x") + FMT_Hex(address, 6));
            if (ok && !viaExecutive && isExecutiveRow(address))
                executive.append(list[i]);
            else if (ok)
                proven = picVerifyRow(address, viaExecutive ? wholeRow(bytes) : bytes, viaExecutive) || !picBusOk();
            if (debug)
                UPD_Line(QStringLiteral("WRITE_0x%1 %2").arg(FMT_Hex(address, 6), FMT_Duration(TIM_Ticks() - t0, true)));
            rowFailed = rowFailed || !ok || !proven;
            if (!rowFailed)
                advance(UPD_RowTransfers(bytes, viaExecutive, !isExecutiveRow(address)));
        }
        passProgrammerError();
    }
    // A row that did not take what was written ends the programming, and the chip is erased
    // again: a boot loader that starts and yet is wrong would be trusted by the next run, which
    // then never writes it anew.
    if (rowFailed && picBusOk())
        viaExecutive ? picExecBulkErase() : picBulkErase();

    const quint32 confAddr = picCfg().curChip.confAddr;
    TConfigRun written;
    for (int i : configOrder(fuses)) {
        if (rowFailed || !proven || !picBusOk() || UPD_StopPoint(TUPD_STOP::InCircuit))
            break;
        if (written.pending() && (!written.extends(i) || enablesProtection(fuses, i))) {
            proven = written.prove(fuses, viaExecutive);
            if (!proven)
                break;
        }
        const quint32 address = confAddr + 2 * quint32(i);
        const quint8 b = quint8(fuses[i]);
        if (debug)
            LOG_Write(QStringLiteral("FUSE 0x%1=0x%2").arg(FMT_Hex(address, 6), FMT_Hex(b, 2)));
        const bool ok = viaExecutive ? picProgConfig(address, b) : picWriteConfig(address, QByteArray(1, char(b)));
        // The executive's refusal reads as the command that failed, not as its answer's header;
        // a byte that did not go in ends the configuration, so no protection follows it.
        if (!ok && viaExecutive && picBusOk())
            UPD_Error(605, QStringLiteral("EICSP CONFIG 0x%1:0x%2 FAILED").arg(FMT_Hex(address, 6), FMT_Hex(b, 2)));
        if (!ok)
            break;
        written.add(i);
        advance(UPD_FuseTransfers(viaExecutive));
    }
    if (proven && noError())
        written.prove(fuses, viaExecutive);
    // A configuration byte that did not go in is the run's error too: the boot loader must not
    // start on a controller configured otherwise than the image says.
    passProgrammerError();
    PRO_Exit();
}

void ICSP_Recover(const TBOOT_INFO& geo, const THexImage& image, qint64 imageTextLen,
                  const QByteArray& fuses, QStringList& extra)
{
    const TPIC_TIMING price = ICSP_Start();
    const quint32 t0 = TIM_Ticks();
    QByteArray config;
    const bool present = ICSP_Identify(options.useExecutive, config);
    const qint64 identMs = qint64(TIM_Ticks() - t0);
    passProgrammerError();

    bool failed = !picOk();
    if (!failed && !present && options.useExecutive) {
        if (executiveSource() == TExecSource::None) {
            UPD_Line(QStringLiteral("executive=<none>: no file %1, programming without the executive").arg(executiveFile()));
        } else if (!ICSP_LoadExecutive(extra)) {
            UPD_Error(809, QStringLiteral("EXECUTIVE failed"));
            failed = true;
        }
    }
    if (!failed) {
        const bool recovery = options.useExecutive && present;
        UPD_Line(QStringLiteral("MODE=<%1>").arg(recovery ? QStringLiteral("RECOVERY") : QStringLiteral("PRIME")));
        ICSP_Estimate(identMs, imageTextLen, FW_TextLength(extra), recovery);
        TUPD_WORK work;
        work.path = recovery ? TUPD_PATH::Recovery : TUPD_PATH::Prime;
        work.imageTextLen = imageTextLen;
        work.fuses = int(fuses.size());
        work.price = price;
        work.driver = FT_HandleDriver();
        UPD_CountInCircuitWork(geo, image, extra, work);
        UPD_EstimateLine(UPD_Estimate(work));
        ICSP_Program(geo, image, extra, fuses, recovery);
    }
    if (debugSwitch())
        UPD_Line(QStringLiteral("REBOOT"));
}
