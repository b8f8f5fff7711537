// The update run, step by step; every step is logged, most also to MMO_FirmLog.
#include "myProg/firmware/update.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/progress.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/estimate.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include "myProg/firmware/icsp.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>

namespace {

TUPD_STATE state;
// Apart from the run's state: a request may come before the run starts, and from a signal.
std::atomic<bool> stopRequest{false};

const QString Button = QStringLiteral("BTN_PicUpdate");

QString value(const QString& name, const QString& v) { return name + QStringLiteral("=<") + v + QStringLiteral(">"); }

QStringList imageLines(const QString& fileName)
{
    QStringList lines;
    if (fileName.isEmpty()) {
        const TFW_IMAGE& cur = FW_Current();
        if (!cur.fileName.isEmpty() && !cur.lines.isEmpty())
            lines = cur.lines;
        else
            lines = FW_BuiltInImageLines();
    } else if (QFileInfo(fileName).isFile()) {
        if (!CHK_ReadLines(fileName, lines, nullptr, nullptr, CHK_HexLimit))
            LOG_Write(QStringLiteral("firmware file not read: ") + CHK_LastReadError());
    }
    return lines;
}

void identityLines(const TDEVICE_INFO& info, const TBOOT_INFO& geo)
{
    UPD_Line(value(QStringLiteral("current version"), info.vers));
    UPD_Line(value(QStringLiteral("current device"), info.proj));
    UPD_Line(value(QStringLiteral("current hardware"), info.pcbID));
    UPD_Line(value(QStringLiteral("serial number"), FMT_UIntPad(info.serial, 6, true)));
    UPD_Line(value(QStringLiteral("production date"),
                   FMT_IntPad(info.prodY, 4, true, false) + QLatin1Char('.') + FMT_IntPad(info.prodM, 2, true, false)));
    UPD_Line(value(QStringLiteral("operational hours"), FMT_OperatingTime(info.opTime, 7)));
    UPD_Line(QStringLiteral("flushyCapa=0x") + FMT_Hex(quint32(geo.capa), 4));
}

// Index of the last byte the file really wrote into the program rows the geometry describes.
qint64 lastWritten(const THexImage& image, const TBOOT_INFO& geo)
{
    return std::max<qint64>(image.lastWritten(qint64(geo.rows) * geo.rowAdr * 2 - 1), 0);
}

// The boot loader's "B" only says it started the application: the update is done when the
// device answers with the image's own version and build identifier (what the image carries).
void checkRunningImage(const QString& version, const QString& sid)
{
    const qint64 deadlineNs = TIM_Clock().nowNs() + 5'000'000'000;
    TDEVICE_INFO now;
    do {
        TIM_WaitMillis(100);
        serPurge();
        now = DEV_ReadInfo();
    } while (now.vers.isEmpty() && TIM_Clock().nowNs() < deadlineNs);
    const bool same = !now.vers.isEmpty() && (version.isEmpty() || now.vers == version) && (sid.isEmpty() || now.sid == sid);
    if (!same)
        UPD_Error(815, QStringLiteral("NEW FIRMWARE NOT RUNNING: version=<%1> sid=<%2>").arg(now.vers, now.sid));
}

} // namespace

const TUPD_STATE& UPD_State() { return state; }

void UPD_ResetState()
{
    state = TUPD_STATE();
    stopRequest = false;
}

void UPD_RequestStop() { stopRequest = true; }

void UPD_Reached(TUPD_STOP where) { state.reached = where; }

namespace {

void recordError(quint32 code, const QString& text)
{
    state.code = code;
    state.text = text;
    const QString line = QStringLiteral("ERROR(%1)=<%2>").arg(code).arg(text);
    LOG_Write(line);
    UI_View().memoAdd(QStringLiteral("MMO_FirmLog"), line);
    // The bar stays where the run stopped; the steps still ending do not fill it.
    PRO_Hold();
}

// What each step's failure looks like from here: a time-out, a dead pin, a silent boot loader.
// When the link itself is gone that is the error, whichever step noticed it.
bool recordLost()
{
    QString why;
    if (!serLost(&why))
        return false;
    state.lost = true;
    UPD_Line(QStringLiteral("bridge lost: ") + why);
    recordError(UPD_BridgeLost, QStringLiteral("BRIDGE LOST"));
    return true;
}

} // namespace

bool UPD_LinkLost()
{
    if (state.lost)
        return true;
    return state.code == 0 && recordLost();
}

bool UPD_StopPoint(TUPD_STOP where)
{
    // After an error the step that failed has said what it left.
    if (state.code == 0)
        UPD_Reached(where);
    if (UPD_LinkLost())
        return true;
    // While the run owns the busy view its abort request (the button, a file dropped, a quit)
    // is a stop request like Ctrl-C.
    if (!stopRequest && !(state.running && UI_Busy && UI_AbortRequested))
        return false;
    if (state.interrupted || state.code != 0)
        return true;
    UPD_Error(UPD_Interrupted, QStringLiteral("UPDATE INTERRUPTED"));
    state.interrupted = true;
    UI_RequestAbort();
    return true;
}

QString UPD_DeviceStateText()
{
    switch (state.reached) {
    case TUPD_STOP::Untouched: return QStringLiteral("unchanged");
    case TUPD_STOP::LiveBootLoader:
        return QStringLiteral("boot loader renewed, the application unchanged (the device restarts into it)");
    case TUPD_STOP::InCircuit:
        return QStringLiteral("erased by the in-circuit programmer, without an application (its boot loader may be incomplete)");
    case TUPD_STOP::BootLoader:
        return QStringLiteral("waiting in its boot loader, the application erased and only partly written");
    case TUPD_STOP::LiveDamaged:
        return QStringLiteral("running its application over a broken boot loader (not restarted)");
    }
    return {};
}

QString UPD_ToDoText()
{
    QString todo;
    switch (state.reached) {
    case TUPD_STOP::Untouched:
    case TUPD_STOP::LiveBootLoader: todo = QStringLiteral("run the update again"); break;
    case TUPD_STOP::InCircuit:
        todo = QStringLiteral("keep it connected and run the update again (it takes the in-circuit path)");
        break;
    case TUPD_STOP::BootLoader:
        todo = QStringLiteral("run the update again (it programs through the boot loader)");
        break;
    case TUPD_STOP::LiveDamaged:
        todo = QStringLiteral("keep it powered and update it with Flash/Experimental=0 (in-circuit programmer)");
        break;
    }
    return state.lost ? QStringLiteral("plug the cable in again, then ") + todo : todo;
}

void UPD_Error(quint32 code, const QString& text)
{
    if (code == 0 || state.code != 0)
        return;
    if (code != UPD_BridgeLost && recordLost())
        return;
    recordError(code, text);
}

void UPD_Line(const QString& text)
{
    LOG_Write(text);
    UI_View().memoAdd(QStringLiteral("MMO_FirmLog"), text);
}

QByteArray UPD_FuseBytes(const THexImage& image, quint32 aHi)
{
    QByteArray fuses;
    for (quint32 i = 0; i < quint32(HEX_FuseMax); ++i) {
        const quint32 at = HEX_FuseIndex + 4 * i;
        if (at + 1 > aHi || at >= image.size())
            break;
        fuses.append(char(image.at(at)));
    }
    return fuses;
}

void UPD_RestartPulse()
{
    // The programming pins are let go while the controller is held in reset, so the application
    // never starts with them driven.
    serSetCBus(0x11);   // RES driven high: held in reset; PGC, PGD released
    TIM_WaitMillis(100);
    serSetCBus(0x00);   // all pins released
}

// The chip's defaults stand in for a geometry the running firmware reports but the chip cannot
// have: the in-circuit path needs none of it.
TBOOT_INFO UPD_FlashServiceGeometry(bool& hasFlushy)
{
    TBOOT_INFO geo = FLUSH_GetInfo(false);
    hasFlushy = geo.capa == FLUSH_Capability;
    const TBOOT_INFO reported = geo;
    geo = FLUSH_DefaultInfo(FLUSH_TargetChip);
    if (!hasFlushy)
        return geo;
    // Every path after this one (the LIVE rows, the boot loader's rows) loops over the geometry
    // the device reported.
    if (!FLUSH_GeometryFits(reported)) {
        hasFlushy = false;
        UPD_Line(QStringLiteral("flash service geometry implausible, taken as no flash service: ") + FLUSH_GeometryText(reported));
        return geo;
    }
    return reported;
}

TUPD_DEVICE UPD_ReadDevice(int reads)
{
    TUPD_DEVICE d;
    serPurge();
    d.info = DEV_ReadInfo();
    const bool mute = d.info.vers.isEmpty() && devLastError == DEV_ERR_NOREPLY;
    if (mute) {
        LOG_Write(QStringLiteral("no answer to the identity request: no firmware runs"));
        d.geo = FLUSH_DefaultInfo(FLUSH_TargetChip);
        d.silent = true;
        return d;
    }
    for (int i = 1; i < reads; ++i)
        d.info = DEV_ReadInfo();
    d.geo = UPD_FlashServiceGeometry(d.hasFlushy);
    d.silent = d.info.vers.isEmpty() && devLastError != DEV_OK;
    return d;
}

bool UPD_BootLoaderAnswers()
{
    serPurge();
    UPD_RestartPulse();
    qint32 version = 0;
    return FLUSHY_StartMessage(version);
}

bool UPD_ResidentBootLoader()
{
    const bool ok = UPD_BootLoaderAnswers();
    if (!ok)
        UPD_Line(QStringLiteral("no boot loader answered the restart"));
    return ok;
}

namespace {

void failureEnd()
{
    const QString device = UPD_DeviceStateText(), todo = UPD_ToDoText();
    UPD_Line(QStringLiteral("device state: ") + device);
    UPD_Line(QStringLiteral("to do: ") + todo);
    MSG_Dialog(QStringLiteral("%1 (%2)\n\ndevice state: %3\nto do: %4").arg(state.text).arg(state.code).arg(device, todo),
               MSG_Error, MSG_BtnOK, MSG_BtnOK);
}

} // namespace

namespace {

bool failed() { return state.code != 0; }

// What the run reads before it touches anything: its switches, the device's identity and its
// flash service.
struct TRunSetup {
    TFLUSH_OPTIONS opt;
    bool useExecutive = true;
    TDEVICE_INFO info;
    TBOOT_INFO geo;
    bool hasFlushy = false;
    bool useFlushy = false;
    bool silent = false;   // no frame answered: the device may sit in its boot loader
};

// The image the run programs.
struct TRunImage {
    QStringList lines;
    THexImage image{HEX_ImageSize};
    THEX_LOAD load;
    QString version, sid;
    QByteArray fuses;
};

// How the boot loader the application goes through got there.
enum class TRunPath { Live, Resident, InCircuit };

TRunSetup readSetup()
{
    TRunSetup s;
    s.opt.debug = STR_ToBool(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0")));
    s.opt.devl = ENV_Devl();
    s.useExecutive = STR_ToBool(OPT_Read(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), QStringLiteral("1")));
    FLUSH_SetOptions(s.opt);

    const TUPD_DEVICE device = UPD_ReadDevice(2);
    s.info = device.info;
    s.geo = device.geo;
    s.hasFlushy = device.hasFlushy;
    s.silent = device.silent;
    if (s.hasFlushy)
        s.useFlushy = STR_ToInt(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Experimental"), QStringLiteral("1"))) != 0;
    LOG_Write(value(QStringLiteral("hasFlushy"), NUM_BoolText(s.hasFlushy)));
    LOG_Write(value(QStringLiteral("useFlushy"), NUM_BoolText(s.useFlushy)));
    return s;
}

// The run's first lines; returns its start time.
QDateTime startLines(const TRunSetup& s)
{
    const QDateTime start = FMT_Now();
    UPD_Line(QStringLiteral("Varnoluxe ") + ENV_AppVersion());
    UPD_Line(QStringLiteral("updateFirmware"));
    UPD_Line(QStringLiteral("start:") + FMT_Stamp(start));
    if (!s.info.vers.isEmpty())
        identityLines(s.info, s.geo);
    return start;
}

// False when there is nothing to program (error 705): the device is left alone, but the run must
// not read as a success.
bool readImageLines(const QString& fileName, TRunImage& img)
{
    LOG_Write(value(QStringLiteral("FLUNA"), fileName));
    img.lines = imageLines(fileName);
    if (img.lines.isEmpty())
        UPD_Error(705, QStringLiteral("NO FIRMWARE IMAGE"));
    return !img.lines.isEmpty();
}

// Loads and checks the image: the decision line, the fuse bytes, the last address written. False
// with the error recorded (706, 708).
bool prepareImage(const TRunSetup& s, TRunImage& img)
{
    const quint32 c = hLoadFromTSLHex(img.lines, img.image, 0, 0, HEX_ImageMax, false, img.load);
    if (c != 0) {
        UPD_Error(706, QStringLiteral("IHEX READ ERROR %1").arg(c));
        return false;
    }
    FW_ReadSignature(img.image.bytes(0, HEX_ScanSize), img.load.count, img.version, img.sid);
    UPD_Line(FW_RunDecision(s.info.vers, img.version) + QLatin1Char(' ') + s.info.vers + QStringLiteral(" ==> ") + img.version);
    for (const QString& w : FW_ImageWarnings(img.image, img.load, s.geo))
        UPD_Line(QStringLiteral("WARNING: ") + w);

    img.fuses = UPD_FuseBytes(img.image, img.load.aHi);
    if (s.opt.devl)
        LOG_Write(value(QStringLiteral("fuses"), FMT_BytesToHex(img.fuses)));
    if (s.opt.debug)
        LOG_Write(value(QStringLiteral("flusi"), FMT_BytesToHex(img.fuses)));

    const qint64 lea = lastWritten(img.image, s.geo);
    if (lea < 4096)
        UPD_Error(708, QStringLiteral("STRANGE LEA DETECTED 0x") + FMT_Hex(quint64(lea), 8));
    if (s.opt.devl)
        LOG_Write(QStringLiteral("lea=0x") + FMT_Hex(quint64(lea), 8));
    if (s.opt.debug) {
        const qint64 rowEnd = s.geo.rowAdr > 0 ? ((lea + 2 * s.geo.rowAdr - 1) / s.geo.rowAdr) / 2 : 0;
        LOG_Write(QStringLiteral("APPL amin=0x") + FMT_Hex(img.load.aLo, 8) + QStringLiteral(" amax=0x") + FMT_Hex(img.load.aHi, 8)
                  + QStringLiteral(" lea=0x") + FMT_Hex(quint64(rowEnd), 8));
        LOG_Write(value(QStringLiteral("cpu"), picCfg().curChip.name));
        LOG_Write(value(QStringLiteral("instPerRow"), QString::number(picCfg().curChip.instPerRow)));
    }
    return !failed();
}

// The run's estimate through the boot loader (LIVE, or the one a broken update left), said before
// it starts; the in-circuit programming says its own once it knows PRIME from RECOVERY.
void estimateBootLoaderRun(TUPD_PATH path, const TRunImage& img)
{
    TUPD_WORK work;
    work.path = path;
    work.imageTextLen = FW_TextLength(img.lines);
    work.driver = FT_HandleDriver();
    UPD_EstimateLine(UPD_Estimate(work));
}

// The path a run without an error takes (the one it would have taken when it stops before).
TRunPath plannedPath(const TRunSetup& s) { return s.useFlushy ? TRunPath::Live : TRunPath::InCircuit; }

// Puts a working boot loader on the device: LIVE through the running application's flash
// service, the resident one when a silent device announces it after a restart, else the
// in-circuit programmer. Nothing is touched when a stop was asked for before.
TRunPath placeBootLoader(TRunSetup& s, TRunImage& img, QStringList& extra)
{
    if (UPD_StopPoint(TUPD_STOP::Untouched))
        return plannedPath(s);
    if (s.useFlushy) {
        estimateBootLoaderRun(TUPD_PATH::Live, img);
        switch (FLUSH_UpdateBootRows(img.image, s.geo)) {
        case TBOOT_ROWS::Written: UPD_Reached(TUPD_STOP::LiveBootLoader); break;
        case TBOOT_ROWS::Damaged: UPD_Reached(TUPD_STOP::LiveDamaged); break;
        case TBOOT_ROWS::Refused: break;
        }
        return TRunPath::Live;
    }
    if (s.silent && UPD_ResidentBootLoader()) {
        picClearError();
        UPD_Reached(TUPD_STOP::BootLoader);
        UPD_Line(QStringLiteral("MODE=<BOOTLOADER>"));
        estimateBootLoaderRun(TUPD_PATH::BootLoader, img);
        return TRunPath::Resident;
    }
    ICSP_SetOptions({s.useExecutive, s.opt.debug});
    ICSP_Recover(s.geo, img.image, FW_TextLength(img.lines), img.fuses, extra);
    serPurge();
    UPD_RestartPulse();
    return TRunPath::InCircuit;
}

// The boot loader takes the application; the run then waits for the image's own firmware.
void programApplication(TRunPath path, const TRunSetup& s, const TRunImage& img, const QStringList& extra)
{
    if (path != TRunPath::Resident) {
        if (failed())
            return;
        FLUSHY_WaitStart();
        // The boot loader has not erased anything yet.
        if (UPD_StopPoint(s.useFlushy ? TUPD_STOP::LiveBootLoader : TUPD_STOP::InCircuit) || failed())
            return;
    }
    if (failed())
        return;
    UPD_Reached(TUPD_STOP::BootLoader);
    FLUSHY_Program(s.geo, img.image, extra, img.fuses);
    if (!failed())
        checkRunningImage(img.version, img.sid);
}

// The result line and its sound; after a failed LIVE run the device is restarted unless the
// running application is all it still has.
void resultLines(const TRunSetup& s, bool ok, bool haveImage)
{
    if (!s.useFlushy) {
        UPD_Line(QStringLiteral("result:") + (ok ? QStringLiteral("OK") : QStringLiteral("FAIL")));
        SND_Play(SND_NumUpdate);
        return;
    }
    if (ok) {
        UPD_Line(QStringLiteral("RESULT SUCCESS"));
        SND_Play(SND_NumUpdate);
        return;
    }
    UPD_Line(QStringLiteral("RESULT ERROR (E%1)=<%2>").arg(state.code).arg(state.text));
    if (state.reached == TUPD_STOP::LiveDamaged) {
        UPD_Line(QStringLiteral("device not restarted: keep it powered and update it with Flash/Experimental=0 "
                                "(in-circuit programmer)"));
    } else if (haveImage) {
        UI_Enabled(Button, false);
        UPD_RestartPulse();
        UI_Enabled(Button, true);
    }
    SND_Play(SND_NumKey);
}

void closingLines(const QDateTime& start, const QDateTime& end)
{
    UPD_Line(QStringLiteral("end:") + FMT_Stamp(end));
    const qint64 secs = start.secsTo(end);
    UPD_Line(QStringLiteral("duration:") + FMT_Duration(quint32(((secs % 86400) + 86400) % 86400), false));
}

} // namespace

bool UPD_Run(const QString& fileName)
{
    // A click queued while a run handles window messages must not start a second run on the
    // same link.
    if (state.running)
        return false;
    state = TUPD_STATE();
    state.running = true;
    UI_SetBusyMode(true);
    SUP_IdentifyAgain();
    // One bar for the whole run; its parts follow the estimate once the path is known.
    PRO_Init(QStringLiteral("UPDATE"), 0, 1000, PRO_BarColour, false);

    TRunSetup setup = readSetup();
    const QDateTime start = startLines(setup);

    TRunPath path = plannedPath(setup);
    bool ok = false;
    {
        TRunImage img;
        QStringList extra;
        const bool haveImage = readImageLines(fileName, img);
        if (haveImage) {
            UI_Enabled(Button, false);
            if (prepareImage(setup, img)) {
                path = placeBootLoader(setup, img, extra);
                programApplication(path, setup, img, extra);
            }
            UI_Enabled(Button, true);
        }
        const QDateTime end = FMT_Now();
        // Both records count on the in-circuit path: the programmer's and the run's own (a missing
        // start message after a clean in-circuit programming is still a failed update).
        if (path == TRunPath::InCircuit)
            UPD_Error(picCfg().err.cod, picCfg().err.msg);
        ok = !failed();
        if (!ok)
            PRO_Hold();
        PRO_ExitAll();
        UPD_Line(ok ? QStringLiteral("FIRMWARE FINISHED") : QStringLiteral("FIRMWARE FAILED"));
        resultLines(setup, ok, haveImage);
        if (!ok)
            failureEnd();
        closingLines(start, end);
    }

    UI_SetBusyMode(false);   // waits for the acknowledgement; the run still owns the link until then
    state.running = false;
    return ok;
}
