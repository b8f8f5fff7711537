// qrsflash provision: turns a factory-fresh USB bridge into the device's own from an EEPROM
// template, printing every word it writes.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "usLib/serobj.h"
#include "utLib/log.h"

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
    const bool cycle = a.has(QStringLiteral("--cycle"));
    const QString templatePath = a.positional.first();
    QStringList lines;
    QString error;
    if (!serReadEepromTemplate(templatePath, lines, &error))
        return CLI_Fail(CLI_EXIT_FILE, error);
    if (const QString why = notATemplate(lines); !why.isEmpty())
        return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("<%1> is not an EEPROM template: %2").arg(templatePath, why));
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return CLI_FailStatus();
    const QString device = CLILINK_ChooseDevice(a.link);
    if (device.isEmpty())
        return link.fail(CLI_EXIT_NODEVICE, QStringLiteral("no USB bridge found (give one with --device)"));
    CLI_Out(QStringLiteral("device=<%1>").arg(device));

    // What the bridge holds and every word that changes are the command's data; every line,
    // the dumps of the read, the new and the read-back image included, goes into the protocol
    // log, so -v shows it.
    serSetLogEcho([](const QString& line) {
        LOG_Write(line);
        if (line.startsWith(QLatin1String("Better not write")))
            CLI_Err(line);
        static const char* const data[] = {"WRITE:", "man=<", "dsc=<", "ser=<", "Entry ignored", "difference"};
        for (const char* start : data) {
            if (line.startsWith(QLatin1String(start)))
                CLI_Out(line);
        }
    });
    const qint32 oldLevel = getLogLevel();
    setLogLevel(oldLevel | SER_LOG_EEPROM);
    TSER_PROVISION_REPORT report;
    serDeFlowerUsbController(device, lines, dryRun, forceSn, cycle, &report);
    setLogLevel(oldLevel);
    serSetLogEcho({});

    const bool saved = link.end();
    switch (report.outcome) {
    case TSER_PROVISION_REPORT::NotOpened:
        return CLI_Fail(CLI_EXIT_NODEVICE, QStringLiteral("the port <%1> did not open").arg(device));
    case TSER_PROVISION_REPORT::Refused:
        return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("refused, nothing written: the bridge <%1> is called \"%2\", not \"FT230X Basic UART\"")
                                           .arg(report.serial, report.description));
    case TSER_PROVISION_REPORT::BadSetting:
        return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("nothing written: %1").arg(report.error));
    case TSER_PROVISION_REPORT::Differs:
        // A dry run writes nothing, so every change it would make reads back as a difference.
        if (!dryRun)
            return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("the EEPROM read back differs from what was written"));
        break;
    case TSER_PROVISION_REPORT::Matches:
        break;
    }
    CLI_Data(QStringLiteral("provision"), {{QStringLiteral("SERIAL"), report.newSerial}});
    if (dryRun)
        CLI_Out(QStringLiteral("dry run: %1 words would be written").arg(report.changedWords));
    else
        CLI_Out(QStringLiteral("words written: %1").arg(report.changedWords));
    return saved ? CLI_EXIT_OK : CLI_EXIT_FAIL;
}
