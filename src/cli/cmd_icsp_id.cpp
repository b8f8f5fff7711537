// qrsflash icsp-id: identify the controller over the programming pins (no boot loader or
// application needed) and print its name, revision, the programming executive and the
// configuration registers; the controller is restarted afterwards.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "myProg/firmware/update.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("icsp-id"),
    QStringLiteral("[--device NAME] [--simulate[=FILE]] [--map FILE]"),
    {QStringLiteral("Identifies the controller through its programming pins and prints CHIP, DEVID, REV,"),
     QStringLiteral("EXEC, EXECVER, CONFIG and one line per configuration register; then restarts it.")},
    {{QStringLiteral("--map"), TCLI_OPTION::Text, QStringLiteral("FILE"),
      QStringLiteral("also draw the configuration registers (.bmp, .jpg or .jpeg; without\n"
                     "a window system the picture has its cells and colours but no texts)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 when a known controller answered (and the picture was written), 1 when it"),
     QStringLiteral("did not, 2 for bad arguments, 3 without a bridge, 5 when the picture cannot be written.")}};

} // namespace

QRS_CLI_COMMAND(cmdIcspId, "icsp-id", "identify the controller through the in-circuit programmer")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const QString mapFile = a.value(QStringLiteral("--map"));
    if (!mapFile.isEmpty()) {
        const QString lower = mapFile.toLower();
        if (!lower.endsWith(QLatin1String(".bmp")) && !lower.endsWith(QLatin1String(".jpg"))
            && !lower.endsWith(QLatin1String(".jpeg")))
            return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--map needs a .bmp, .jpg or .jpeg file name"));
    }

    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_FailStatus();
    const QString device = CLILINK_ChooseDevice(a.link);
    if (device.isEmpty() || !serOpen(device, 0, 500000, 8, 1, 0, 250, 1, 1))
        return CLIDIAG_NoDevice(link);
    if (serGetPortType() != SER_PORT_USB)
        return link.fail(CLI_EXIT_NODEVICE, QStringLiteral("%1 is not a USB bridge; the programming pins are reached only through one").arg(device));
    CLILINK_ReportBridge();

    picResetUnit();
    picInit(nullptr, nullptr, nullptr, 0, 1, 2, 3, 0, 0);
    picClearError();
    const TCTRL_BITS& b = picCfg().ctrlBits;
    picBusWrite(b.bitQRES | b.bitQPGC | b.bitQPGD);
    picBusActivate(true);
    TIM_WaitMillis(100);
    const TPIC_IDENT id = picIdentify(true);
    const bool known = picCfg().curChip.devID != 0;

    CLI_Out(QStringLiteral("CHIP=") + id.name);
    CLI_Out(QStringLiteral("DEVID=0x") + FMT_Hex(id.devID, 4));
    CLI_Out(QStringLiteral("REV=") + picRevisionText(id.revision) + QStringLiteral(" (0x") + FMT_Hex(id.revision, 4) + QLatin1Char(')'));
    CLI_Out(QStringLiteral("EXEC=") + (id.execPresent ? QStringLiteral("present") : QStringLiteral("absent")));
    if (id.execPresent)
        CLI_Out(QStringLiteral("EXECVER=") + id.execVersion);
    CLI_Out(QStringLiteral("CONFIG=") + QString::fromLatin1(id.config.toHex().toUpper()));
    if (known) {
        const QStringList records = picCfg().curChip.confLayout.split(QChar(0x00A6));
        for (int i = 0; i < id.config.size(); ++i) {
            const QStringList cells = records.value(i).split(QLatin1Char(','));
            const quint32 expected = cells.value(0).toUInt(nullptr, 16), mask = cells.value(1).toUInt(nullptr, 16);
            const quint8 v = quint8(id.config[i]);
            CLI_Out(QStringLiteral("  0x%1 %2=0x%3%4")
                        .arg(FMT_Hex(picCfg().curChip.confAddr + 2u * quint32(i), 6), cells.value(3).leftJustified(8), FMT_Hex(v, 2),
                             (v & mask) == (expected & mask) ? QString() : QStringLiteral("  (expected 0x%1)").arg(FMT_Hex(expected, 2))));
        }
    }
    if (!picOk())
        CLI_Fail(CLI_EXIT_FAIL, LOG_ErrText(picCfg().err), picCfg().err.cod);
    else if (!known)
        CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("the controller is not one the chip table knows"));
    bool mapped = true;
    if (!mapFile.isEmpty() && known) {
        mapped = picDrawConfigMap(id.config, mapFile);
        if (mapped)
            CLI_Out(QStringLiteral("MAP=") + mapFile);
        else
            CLI_Fail(CLI_EXIT_FILE, QStringLiteral("cannot write the picture %1").arg(mapFile));
    }

    UPD_RestartPulse();
    if (!mapped)
        return link.fail(CLI_EXIT_FILE, CLI_FailText());
    return link.finish(known);
}
