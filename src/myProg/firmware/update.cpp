// The update run, step by step; every step is logged, most also to MMO_FirmLog.
#include "myProg/firmware/update.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/progress.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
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
    geo = FLUSH_DefaultInfo(2);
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
        d.geo = FLUSH_DefaultInfo(2);
        d.silent = true;
        return d;
    }
    for (int i = 1; i < reads; ++i)
        d.info = DEV_ReadInfo();
    d.geo = UPD_FlashServiceGeometry(d.hasFlushy);
    d.silent = d.info.vers.isEmpty() && devLastError != DEV_OK;
    return d;
}

bool UPD_ResidentBootLoader()
{
    serPurge();
    UPD_RestartPulse();
    qint32 version = 0;
    const bool ok = FLUSHY_StartMessage(version);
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

    TFLUSH_OPTIONS opt;
    opt.debug = STR_ToBool(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0")));
    opt.devl = ENV_Devl();
    const bool useExecutive = STR_ToBool(OPT_Read(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), QStringLiteral("1")));
    FLUSH_SetOptions(opt);

    const TUPD_DEVICE device = UPD_ReadDevice(2);
    const TDEVICE_INFO& info = device.info;
    TBOOT_INFO geo = device.geo;
    const bool hasFlushy = device.hasFlushy, silent = device.silent;
    bool useFlushy = false;
    if (hasFlushy)
        useFlushy = STR_ToInt(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Experimental"), QStringLiteral("1"))) != 0;
    LOG_Write(value(QStringLiteral("hasFlushy"), NUM_BoolText(hasFlushy)));
    LOG_Write(value(QStringLiteral("useFlushy"), NUM_BoolText(useFlushy)));

    const QDateTime start = FMT_Now();
    UPD_Line(QStringLiteral("Varnoluxe ") + ENV_AppVersion());
    UPD_Line(QStringLiteral("updateFirmware"));
    UPD_Line(QStringLiteral("start:") + FMT_Stamp(start));
    if (!info.vers.isEmpty())
        identityLines(info, geo);

    LOG_Write(value(QStringLiteral("FLUNA"), fileName));
    QStringList lines = imageLines(fileName);
    const bool haveImage = !lines.isEmpty();
    QStringList extra;
    bool resident = false;

    if (!haveImage) {
        // Nothing to program: the device is left alone, but the run must not read as a success.
        UPD_Error(705, QStringLiteral("NO FIRMWARE IMAGE"));
    } else {
        UI_Enabled(Button, false);
        THexImage image(HEX_ImageSize);
        THEX_LOAD load;
        const quint32 c = hLoadFromTSLHex(lines, image, 0, 0, HEX_ImageMax, false, load);
        if (c != 0) {
            UPD_Error(706, QStringLiteral("IHEX READ ERROR %1").arg(c));
        } else {
            QString i, sid;
            FW_ReadSignature(image.bytes(0, HEX_ScanSize), load.count, i, sid);
            UPD_Line(FW_RunDecision(info.vers, i) + QLatin1Char(' ') + info.vers + QStringLiteral(" ==> ") + i);

            for (const QString& w : FW_ImageWarnings(image, load, geo))
                UPD_Line(QStringLiteral("WARNING: ") + w);
            const QByteArray fuses = UPD_FuseBytes(image, load.aHi);
            if (opt.devl)
                LOG_Write(value(QStringLiteral("fuses"), FMT_BytesToHex(fuses)));
            if (opt.debug)
                LOG_Write(value(QStringLiteral("flusi"), FMT_BytesToHex(fuses)));

            const qint64 lea = lastWritten(image, geo);
            if (lea < 4096)
                UPD_Error(708, QStringLiteral("STRANGE LEA DETECTED 0x") + FMT_Hex(quint64(lea), 8));
            if (opt.devl)
                LOG_Write(QStringLiteral("lea=0x") + FMT_Hex(quint64(lea), 8));
            if (opt.debug) {
                const qint64 rowEnd = geo.rowAdr > 0 ? ((lea + 2 * geo.rowAdr - 1) / geo.rowAdr) / 2 : 0;
                LOG_Write(QStringLiteral("APPL amin=0x") + FMT_Hex(load.aLo, 8) + QStringLiteral(" amax=0x") + FMT_Hex(load.aHi, 8)
                          + QStringLiteral(" lea=0x") + FMT_Hex(quint64(rowEnd), 8));
                LOG_Write(value(QStringLiteral("cpu"), picCfg().curChip.name));
                LOG_Write(value(QStringLiteral("instPerRow"), QString::number(picCfg().curChip.instPerRow)));
            }

            UPD_StopPoint(TUPD_STOP::Untouched);
            if (state.code == 0) {
                if (useFlushy) {
                    switch (FLUSH_UpdateBootRows(image, geo)) {
                    case TBOOT_ROWS::Written: UPD_Reached(TUPD_STOP::LiveBootLoader); break;
                    case TBOOT_ROWS::Damaged: UPD_Reached(TUPD_STOP::LiveDamaged); break;
                    case TBOOT_ROWS::Refused: break;
                    }
                } else if (silent && UPD_ResidentBootLoader()) {
                    resident = true;
                    picClearError();
                    UPD_Reached(TUPD_STOP::BootLoader);
                    UPD_Line(QStringLiteral("MODE=<BOOTLOADER>"));
                } else {
                    ICSP_SetOptions({useExecutive, opt.debug});
                    ICSP_Recover(geo, image, FW_TextLength(lines), fuses, extra);
                    serPurge();
                    UPD_RestartPulse();
                }
            }
            if (state.code == 0 && !resident)
                FLUSHY_WaitStart();
            // The boot loader has not erased anything yet.
            if (!resident)
                UPD_StopPoint(useFlushy ? TUPD_STOP::LiveBootLoader : TUPD_STOP::InCircuit);
            if (state.code == 0) {
                UPD_Reached(TUPD_STOP::BootLoader);
                FLUSHY_Program(geo, image, extra, fuses);
            }
            if (state.code == 0)
                checkRunningImage(i, sid);
        }
        UI_Enabled(Button, true);
    }
    lines.clear();
    extra.clear();

    const QDateTime end = FMT_Now();
    // Both records count on the in-circuit path: the programmer's and the run's own (a missing
    // start message after a clean in-circuit programming is still a failed update).
    if (!useFlushy && !resident)
        UPD_Error(picCfg().err.cod, picCfg().err.msg);
    const bool ok = state.code == 0;
    UPD_Line(ok ? QStringLiteral("FIRMWARE FINISHED") : QStringLiteral("FIRMWARE FAILED"));
    if (useFlushy) {
        if (!ok) {
            UPD_Line(QStringLiteral("RESULT ERROR (E%1)=<%2>").arg(state.code).arg(state.text));
            if (state.reached == TUPD_STOP::LiveDamaged) {
                // The running application is what still holds the device: no restart pulse.
                UPD_Line(QStringLiteral("device not restarted: keep it powered and update it with Flash/Experimental=0 "
                                        "(in-circuit programmer)"));
            } else if (haveImage) {
                UI_Enabled(Button, false);
                UPD_RestartPulse();
                UI_Enabled(Button, true);
            }
            SND_Play(SND_NumKey);
        } else {
            UPD_Line(QStringLiteral("RESULT SUCCESS"));
            SND_Play(SND_NumUpdate);
        }
    } else {
        UPD_Line(QStringLiteral("result:") + (ok ? QStringLiteral("OK") : QStringLiteral("FAIL")));
        SND_Play(SND_NumUpdate);
    }
    if (!ok)
        failureEnd();
    UPD_Line(QStringLiteral("end:") + FMT_Stamp(end));
    const qint64 secs = start.secsTo(end);
    UPD_Line(QStringLiteral("duration:") + FMT_Duration(quint32(((secs % 86400) + 86400) % 86400), false));

    UI_SetBusyMode(false);   // waits for the acknowledgement; the run still owns the link until then
    state.running = false;
    return ok;
}
