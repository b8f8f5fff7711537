// qrsflash update: the firmware update of the update button, without a window. The firmware log
// is a message (standard error), the progress a bar on a terminal or lines elsewhere; --dry-run
// says what the run would do without writing anything.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "cli/climulti.h"
#include "cli/clireport.h"
#include "cli/consoleview.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/icsp.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/fileimport.h"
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

#include <QFileInfo>

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("update"),
    QStringLiteral("[--file PATH] [--dry-run] [--allow-downgrade] [--all] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Programs the built-in firmware image (or the firmware file given) into the device:"),
     QStringLiteral("LIVE through the running firmware's flash service, else through the in-circuit programmer.")},
    {{QStringLiteral("--file"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("a firmware file (QRS480V_FIRMWARE_G*.txt, Intel HEX)")},
     {QStringLiteral("--dry-run"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("connect, read identity and flash service and print the decision\n"
                     "(MODE, DECISION, IMAGE, ESTIMATE); write nothing")},
     {QStringLiteral("--allow-downgrade"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("take an image older than the device's firmware (a DOWNGRADE is refused without it)")},
     {QStringLiteral("--all"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("update every provisioned bridge at once (one process each) and print a summary")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to look for the device first (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 after a successful update, 1 when it failed (the result names the code),"),
     QStringLiteral("2 for bad arguments or a DOWNGRADE without --allow-downgrade, 3 when no device was found,"),
     QStringLiteral("5 when the file is no firmware image,"),
     QStringLiteral("130 when Ctrl-C or TERM stopped it at a safe point (the log then says what the device"),
     QStringLiteral("holds and what to do); a second Ctrl-C or TERM ends it at once.")}};

// Why a file given with --file is not taken, in the order a technician would check.
QString whyNotFirmware(const QString& file)
{
    const QFileInfo f(file);
    if (f.isDir())
        return QStringLiteral("\"%1\" is a folder; --file takes a firmware file").arg(file);
    if (!f.isFile())
        return QStringLiteral("\"%1\" does not exist").arg(file);
    const QString ext = f.suffix().toUpper();
    if (ext != QLatin1String("TXT") && ext != QLatin1String("HEX"))
        return QStringLiteral("\"%1\" has the extension \"%2\"; a firmware file ends in .txt or .hex").arg(file, f.suffix());
    QStringList lines;
    if (!CHK_ReadLines(file, lines, nullptr, nullptr, CHK_HexLimit))
        return QStringLiteral("cannot read \"%1\": %2").arg(file, CHK_LastReadError().mid(file.size() + 2));
    if (lines.isEmpty() || !STR_RemoveSpaces(lines.first()).toUpper().contains(QStringLiteral(":020000040000FA")))
        return QStringLiteral("\"%1\" is not an Intel HEX firmware file (its first line is not :020000040000FA)").arg(file);
    // A damaged file is named by the loader's own error, as qrsflash info gives it.
    THexImage image(HEX_ImageSize);
    THEX_LOAD r;
    if (const quint32 code = hLoadFromTSLHex(lines, image, 0, 0, HEX_ImageMax, false, r))
        return QStringLiteral("\"%1\" does not load: ERROR(%2)-[%3] in line %4").arg(file).arg(code).arg(hError().msg).arg(r.lines);
    QString version, sid;
    FW_LinesIdentity(lines, version, sid);
    if (version.isEmpty() || sid.isEmpty())
        return QStringLiteral("\"%1\" carries no version signature (%2 and %3)").arg(file, QLatin1String(FW_VersionKey), QLatin1String(FW_SidKey));
    return QStringLiteral("\"%1\" is a dataset file, not a firmware image").arg(file);
}

QStringList currentImageLines()
{
    const TFW_IMAGE& img = FW_Current();
    if (!img.fileName.isEmpty() && !img.lines.isEmpty())
        return img.lines;
    QStringList lines;
    FIL_LoadResource(QString::fromLatin1(FW_ResourceName), &lines);
    return lines;
}

// The boot loader takes the image at about this many characters of HEX text per second (the
// rows, their acknowledgements and the erase; measured on the simulated device at line rate).
constexpr qint64 LiveTextPerSecond = 85000;

// What the update would do: the same reads as the run's first steps, no write. For the
// in-circuit path the controller is identified (which only reads) to tell PRIME from RECOVERY.
int dryRun(TCliLink& link)
{
    const TUPD_DEVICE device = UPD_ReadDevice(1);
    const TDEVICE_INFO& info = device.info;
    const bool hasFlushy = device.hasFlushy, silent = device.silent;
    const bool live = hasFlushy && STR_ToInt(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Experimental"), QStringLiteral("1"))) != 0;
    const QStringList lines = currentImageLines();
    const qint64 textLen = FW_TextLength(lines);
    QString mode;
    qint64 seconds = textLen / LiveTextPerSecond;
    if (live) {
        mode = QStringLiteral("LIVE");
    } else if (silent && UPD_ResidentBootLoader()) {
        mode = QStringLiteral("BOOTLOADER");
    } else {
        const bool useExecutive = STR_ToBool(OPT_Read(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), QStringLiteral("1")));
        picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);
        ICSP_Start();
        const quint32 t0 = TIM_Ticks();
        QByteArray config;
        const bool present = ICSP_Identify(useExecutive, config);
        const qint64 identMs = qint64(TIM_Ticks() - t0);
        const bool identified = picOk();
        UPD_RestartPulse();
        if (!identified)
            return link.fail(CLI_EXIT_FAIL, QStringLiteral("the controller does not answer on the programming pins: ") + LOG_ErrText(picCfg().err),
                             picCfg().err.cod);
        const bool recovery = useExecutive && present;
        QStringList exec;
        if (!recovery && useExecutive)
            ICSP_LoadExecutive(exec);
        mode = recovery ? QStringLiteral("RECOVERY") : QStringLiteral("PRIME");
        seconds = ICSP_Estimate(identMs, textLen, FW_TextLength(exec), recovery) + seconds;
    }
    QString image = FW_Current().version;
    if (!FW_Current().fileName.isEmpty())
        image += QStringLiteral(" (%1)").arg(FW_Current().fileName);
    CLI_Data(QStringLiteral("decision"), {
        {QStringLiteral("MODE"), mode},
        {QStringLiteral("DECISION"), FW_RunDecision(info.vers, FW_Current().version)},
        {QStringLiteral("DEVICE"), info.vers},
        {QStringLiteral("IMAGE"), image},
        {QStringLiteral("ESTIMATE"), QStringLiteral("%1 s").arg(seconds)},
        {QStringLiteral("DRIVER"), FT_HandleDriver()},
    });
    return link.finish(true);
}

} // namespace

QRS_CLI_COMMAND(cmdUpdate, "update", "update the device firmware")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    if (a.has(QStringLiteral("--all")))
        return CLIMULTI_Run(syntax.command, args, a.link);
    const QString file = a.value(QStringLiteral("--file"));

    CLI_Probe();
    TScopedConsoleView console;
    FW_Initialize();
    // A file goes through the same import as a dropped one, so only a firmware image is taken.
    if (!file.isEmpty() && (!FW_ImportFile(file, false) || FW_Current().fileName != file))
        return CLI_Fail(CLI_EXIT_FILE, whyNotFirmware(file));
    // The first Ctrl-C or TERM asks the update to stop at its next safe point, so that it can say
    // what the device holds and close the link; a second one ends the program at once.
    TCliStopOnSignal interruptible(UPD_RequestStop, "\nupdate: stopping at the next safe point (interrupt again to end at once)\n");
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_FailStatus();
    picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);

    CLILINK_StartSupervision(a.link);
    // A device whose firmware does not answer (blank, or a broken update) is still updated:
    // through the in-circuit programmer. Only a link is needed.
    CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000));
    if (linkWatch.cur != 1)
        return CLIDIAG_NoDevice(link);
    CLILINK_ReportBridge();
    const QString deviceVersion = devWatch.cur == 1 ? DEV_CurrentInfo().vers : QString();
    const bool downgrade = FW_RunDecision(deviceVersion, FW_Current().version) == QLatin1String("DOWNGRADE");
    if (a.has(QStringLiteral("--dry-run")))
        return dryRun(link);
    // The window shows DOWNGRADE in red before the click; here nothing is shown before the run.
    if (downgrade && !a.has(QStringLiteral("--allow-downgrade")))
        return link.fail(CLI_EXIT_USAGE, QStringLiteral("the device runs %1, the image is the older %2: a DOWNGRADE, "
                                                        "refused without --allow-downgrade").arg(deviceVersion, FW_Current().version));
    if (UPD_Run())
        return link.finish(true);
    if (UPD_State().interrupted)
        return link.fail(CLI_EXIT_INTERRUPTED, UPD_State().text, UPD_State().code);
    // The run's own error first, else the programmer's (a failed row after a clean start).
    const TERROR_OBJECT& pic = picCfg().err;
    if (UPD_State().code != 0)
        return link.fail(CLI_EXIT_FAIL, UPD_State().text, UPD_State().code);
    return link.fail(CLI_EXIT_FAIL, pic.msg.isEmpty() ? QStringLiteral("the update failed") : pic.msg, pic.cod);
}
