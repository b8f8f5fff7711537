// qrsflash provision: turns a factory-fresh USB bridge into the device's own from an EEPROM
// template, printing every word it writes.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "usLib/serobj.h"

namespace {

const TCLI_SYNTAX syntax{
    QStringLiteral("provision"),
    QStringLiteral("TEMPLATE [--device NAME] [--dry-run] [--force-sn] [--cycle] [-v] [--simulate[=FILE]]"),
    {QStringLiteral("Writes the settings of TEMPLATE (key\u00A6value lines, or the XML template form) into the"),
     QStringLiteral("EEPROM of a factory-fresh bridge (\"FT230X Basic UART\"); any other bridge is refused."),
     QStringLiteral("With -v also the EEPROM dumps and every provisioning line.")},
    {{QStringLiteral("--dry-run"), TCLI_OPTION::Flag, QString(), QStringLiteral("compute and print the words, write nothing")},
     {QStringLiteral("--force-sn"), TCLI_OPTION::Flag, QString(),
      QStringLiteral("generate a new serial number even when the bridge has a valid one")},
     {QStringLiteral("--cycle"), TCLI_OPTION::Flag, QString(), QStringLiteral("re-enumerate the bridge on the USB afterwards")}},
    true, 1, 1,
    {QStringLiteral("Exit status 0 when the read-back matches (dry run: when the bridge was accepted),"),
     QStringLiteral("1 when the bridge was refused or the read-back differs, 2 for bad arguments,"),
     QStringLiteral("3 when no bridge was found or the port did not open, 5 when TEMPLATE is no template.")}};

// Why template lines are not an EEPROM template ("" when they are): every setting is a
// "ROOT:..." key, the broken bar and a value, so a stray file is never sent to a bridge.
QString notATemplate(const QStringList& lines)
{
    if (lines.isEmpty())
        return QStringLiteral("it holds no settings");
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (!l.startsWith(QLatin1String("ROOT:"), Qt::CaseInsensitive) || !l.contains(QChar(0x00A6)))
            return QStringLiteral("line %1 is no \"ROOT:key\u00A6value\" setting").arg(i + 1);
    }
    return {};
}

} // namespace

QRS_CLI_COMMAND(cmdProvision, "provision", "write a bridge EEPROM template into a factory-fresh bridge")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const bool dryRun = a.has(QStringLiteral("--dry-run")), forceSn = a.has(QStringLiteral("--force-sn"));
    const bool cycle = a.has(QStringLiteral("--cycle")), verbose = CLI_Output().verbose;
    const QString templatePath = a.positional.first();
    QStringList lines;
    QString error;
    if (!serReadEepromTemplate(templatePath, lines, &error))
        return CLI_Fail(CLI_EXIT_FILE, error);
    if (const QString why = notATemplate(lines); !why.isEmpty())
        return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("<%1> is not an EEPROM template: %2").arg(templatePath, why));
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_EXIT_FAIL;
    const QString device = CLILINK_ChooseDevice(a.link);
    if (device.isEmpty())
        return link.fail(CLI_EXIT_NODEVICE, QStringLiteral("no USB bridge found (give one with --device)"));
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
    if (result == -2)
        return CLI_Fail(CLI_EXIT_NODEVICE, QStringLiteral("the port <%1> did not open").arg(device));
    if (dryRun && !refused) {
        CLI_Out(QStringLiteral("dry run: %1 words would be written").arg(writes));
        return saved ? CLI_EXIT_OK : CLI_EXIT_FAIL;
    }
    if (result < 0)
        return CLI_Fail(CLI_EXIT_FAIL, refused ? QStringLiteral("refused, nothing written")
                                              : QStringLiteral("the EEPROM read back differs from what was written"));
    CLI_Out(QStringLiteral("words written: %1").arg(result));
    return saved ? CLI_EXIT_OK : CLI_EXIT_FAIL;
}
