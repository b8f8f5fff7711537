// qrsflash provision: turns a factory-fresh USB bridge into the device's own from an EEPROM
// template, printing every word it writes.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "usLib/serobj.h"

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash provision TEMPLATE [--device NAME] [--dry-run] [--force-sn] [--cycle]"));
    CLI_Out(QStringLiteral("                          [--verbose] [--simulate[=FILE]]"));
    CLI_Out(QStringLiteral("Writes the settings of TEMPLATE (key\u00A6value lines, or the XML template form) into the"));
    CLI_Out(QStringLiteral("EEPROM of a factory-fresh bridge (\"FT230X Basic UART\"); any other bridge is refused."));
    for (const QString& l : CLILINK_OptionsHelp())
        CLI_Out(l);
    CLI_Out(QStringLiteral("  --dry-run         compute and print the words, write nothing"));
    CLI_Out(QStringLiteral("  --force-sn        generate a new serial number even when the bridge has a valid one"));
    CLI_Out(QStringLiteral("  --cycle           re-enumerate the bridge on the USB afterwards"));
    CLI_Out(QStringLiteral("  --verbose         also print the EEPROM dumps and every provisioning line"));
    CLI_Out(QStringLiteral("Exit status 0 when the read-back matches (dry run: when the bridge was accepted),"));
    CLI_Out(QStringLiteral("1 when the bridge was refused or the read-back differs, 3 when the port did not open."));
}

} // namespace

QRS_CLI_COMMAND(cmdProvision, "provision", "write a bridge EEPROM template into a factory-fresh bridge")
{
    TCLI_LINK_ARGS opts;
    QStringList rest;
    const QString me = QStringLiteral("provision");
    if (!CLILINK_ParseArgs(args, opts, rest, me))
        return 2;
    bool dryRun = false, forceSn = false, cycle = false, verbose = false;
    QString templatePath;
    for (const QString& a : std::as_const(rest)) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        }
        if (a == QLatin1String("--dry-run"))
            dryRun = true;
        else if (a == QLatin1String("--force-sn"))
            forceSn = true;
        else if (a == QLatin1String("--cycle"))
            cycle = true;
        else if (a == QLatin1String("--verbose"))
            verbose = true;
        else if (!a.startsWith(QLatin1String("--")) && templatePath.isEmpty())
            templatePath = a;
        else {
            CLI_Err(QStringLiteral("provision: unknown argument \"%1\"").arg(a));
            return 2;
        }
    }
    if (templatePath.isEmpty()) {
        usage();
        return 2;
    }
    QStringList lines;
    QString error;
    if (!serReadEepromTemplate(templatePath, lines, &error)) {
        CLI_Err(QStringLiteral("provision: %1").arg(error));
        return 2;
    }
    if (!CLILINK_Begin(opts, me))
        return 1;
    const QString device = CLILINK_ChooseDevice(opts);
    if (device.isEmpty()) {
        CLI_Err(QStringLiteral("provision: no USB bridge found (give one with --device)"));
        CLILINK_End(me);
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

    const bool saved = CLILINK_End(me);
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
