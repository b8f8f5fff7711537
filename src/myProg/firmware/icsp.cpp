#include "myProg/firmware/icsp.h"

#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"

#include "uhLib/ihex.h"
#include "upicLib/pic.h"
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
        if (!CHK_ReadLines(executiveFile(), lines))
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

void ICSP_Start()
{
    const TCTRL_BITS& b = picCfg().ctrlBits;
    picClearError();
    picBusWrite(b.bitQRES | b.bitQPGC | b.bitQPGD);
    picBusActivate(true);
    TIM_WaitMillis(100);
    picEnterIcsp();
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
    if (x > 30)
        UPD_Line(QStringLiteral("estimated duration:%1min").arg((x + 159) / 60));
    return x;
}

namespace {

// The rows the in-circuit programming writes, from its end to its start: row 0 (a jump into the
// boot loader), the boot-loader rows of the image and the executive rows from extra.
QList<TFLASH_ROW> icspRows(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra, bool& execRows)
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
    const QList<TFLASH_ROW> executive = FLUSH_ExtraRows(geo, extra);
    execRows = !executive.isEmpty();
    return rows + executive;
}

} // namespace

void ICSP_Program(const TBOOT_INFO& geo, const THexImage& image, const QStringList& extra,
                  const QByteArray& fuses, bool recovery)
{
    const bool debug = debugSwitch();
    const quint32 rowAdr = quint32(geo.rowAdr);
    QList<TFLASH_ROW> list;
    bool execRows = false;
    if (noError()) {
        list = icspRows(geo, image, extra, execRows);
        if (developerMode()) {
            QStringList lines;
            for (const TFLASH_ROW& r : list)
                lines << FLUSH_RowLine(r.row, r.packed);
            saveDump(QStringLiteral("_flushyDataXcsp_.txt"), lines);
        }
    }
    if (debug)
        UPD_Line(QStringLiteral("flushyRowCnt=%1").arg(list.size()));

    int step = 1;
    PRO_Init(QStringLiteral("RECOVER"), 0, int(fuses.size() + 2 * list.size() + 1), PRO_BarColour, false);
    PRO_Set(step);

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

    if (noError()) {
        for (int i = int(list.size()) - 1; i >= 0 && picBusOk() && !UPD_StopPoint(TUPD_STOP::InCircuit); --i) {
            PRO_Set(++step);
            const QByteArray& bytes = list[i].packed;
            const quint32 address = list[i].row * rowAdr;
            if (debug)
                UPD_Line(QStringLiteral("prog 0x%1 %2").arg(FMT_Hex(address, 6), FMT_BytesToHex(bytes)));
            const quint32 t0 = TIM_Ticks();
            const bool ok = recovery ? picProgRow(address, bytes) : picWriteRow(address, bytes);
            if (!ok && picBusOk())
                UPD_Error(602, QStringLiteral("EICSP PROG 0x") + FMT_Hex(address, 6));
            if (debug)
                UPD_Line(QStringLiteral("WRITE_0x%1 %2").arg(FMT_Hex(address, 6), FMT_Duration(TIM_Ticks() - t0, true)));
        }
        passProgrammerError();
    }

    const quint32 confAddr = picCfg().curChip.confAddr;
    for (int i = 0; i < fuses.size() && picBusOk() && !UPD_StopPoint(TUPD_STOP::InCircuit); ++i) {
        PRO_Set(++step);
        const quint32 address = confAddr + 2 * quint32(i);
        const quint8 b = quint8(fuses[i]);
        if (debug)
            LOG_Write(QStringLiteral("FUSE 0x%1=0x%2").arg(FMT_Hex(address, 6), FMT_Hex(b, 2)));
        if (recovery)
            picProgConfig(address, b);
        else
            picWriteConfig(address, QByteArray(1, char(b)));
    }
    // The configuration errors stay the programmer's; a lost link ends the whole update here.
    if (!picBusOk())
        passProgrammerError();
    PRO_Exit();
}

void ICSP_Recover(const TBOOT_INFO& geo, const THexImage& image, qint64 imageTextLen,
                  const QByteArray& fuses, QStringList& extra)
{
    ICSP_Start();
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
        ICSP_Program(geo, image, extra, fuses, recovery);
    }
    if (debugSwitch())
        UPD_Line(QStringLiteral("REBOOT"));
}
