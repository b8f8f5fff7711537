// qrsflash provision: turns a factory-fresh USB bridge into the device's own from an EEPROM
// template, printing every word it writes.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "usLib/serobj.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("provision"),
    QStringLiteral("TEMPLATE [--device NAME] [--dry-run] [--force-sn] [--cycle] [--verbose] [--simulate[=FILE]]"),
    {QStringLiteral("Writes the settings of TEMPLATE (key\u00A6value lines, or the XML template form) into the"),
     QStringLiteral("EEPROM of a factory-fresh bridge (\"FT230X Basic UART\"); any other bridge is refused.")},
    {{QStringLiteral("--dry-run"), TCLI_OPTION::Flag, QString(), QStringLiteral("compute and print the words, write nothing")},
     {QStringLiteral("--force-sn"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("generate a new serial number even when the bridge has a valid one")},
     {QStringLiteral("--cycle"), TCLI_OPTION::Flag, QString(), QStringLiteral("re-enumerate the bridge on the USB afterwards")},
     {QStringLiteral("--verbose"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("also print the EEPROM dumps and every provisioning line")}},
    true, 1, 1,
    {QStringLiteral("Exit status 0 when the read-back matches (dry run: when the bridge was accepted),"),
     QStringLiteral("1 when the bridge was refused or the read-back differs, 2 for bad arguments,"),
     QStringLiteral("3 when no bridge was found or the port did not open.")}};

} // namespace

QRS_CLI_COMMAND(cmdProvision, "provision", "write a bridge EEPROM template into a factory-fresh bridge")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const bool dryRun = a.has(QStringLiteral("--dry-run")), forceSn = a.has(QStringLiteral("--force-sn"));
    const bool cycle = a.has(QStringLiteral("--cycle")), verbose = a.has(QStringLiteral("--verbose"));
    const QString templatePath = a.positional.first();
    QStringList lines;
    QString error;
    if (!serReadEepromTemplate(templatePath, lines, &error)) {
        CLI_Err(QStringLiteral("provision: %1").arg(error));
        return 2;
    }
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return 1;
    const QString device = CLILINK_ChooseDevice(a.link);
    if (device.isEmpty()) {
        link.fail(QStringLiteral("no USB bridge found (give one with --device)"));
        return 3;
    }
    CLI_Out(QStringLiteral("device=<%1>").arg(device));

    bool refused = false;
    int writes = 0;
    serSetLogEcho([&](const QString& line) {
        const bool refusal = line.startsWith(QLatin1String("Better not write")) || line.startsWith(QLatin1String("ERROR("));
        refused = refused || refusal;
        if (line.startsWith(QLatin1String("WRITE:")))
            ++writes;
        const bool important = refusal || line.startsWith(QLatin1String("WRITE:")) || line.startsWith(QLatin1String("man=<"))
                               || line.startsWith(QLatin1String("dsc=<")) || line.startsWith(QLatin1String("ser=<"))
                               || line.startsWith(QLatin1String("Entry ignored"))
                               || (!dryRun && line.startsWith(QLatin1String("difference")));
        if (verbose || important) {
            if (refusal)
                CLI_Err(line);
            else
                CLI_Out(line);
        }
    });
    const qint32 oldLevel = getLogLevel();
    setLogLevel(oldLevel | SER_LOG_EEPROM);
    const qint32 result = serDeFlowerUsbController(device, lines, dryRun, forceSn, cycle);
    setLogLevel(oldLevel);
    serSetLogEcho({});

    const bool saved = link.end();
    if (result == -2) {
        CLI_Err(QStringLiteral("provision: the port <%1> did not open").arg(device));
        return 3;
    }
    if (dryRun && !refused) {
        CLI_Out(QStringLiteral("dry run: %1 words would be written").arg(writes));
        return saved ? 0 : 1;
    }
    if (result < 0) {
        CLI_Err(refused ? QStringLiteral("provision: refused, nothing written")
                        : QStringLiteral("provision: the EEPROM read back differs from what was written"));
        return 1;
    }
    CLI_Out(QStringLiteral("words written: %1").arg(result));
    return saved ? 0 : 1;
}
