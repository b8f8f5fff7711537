// qrsflash import: the Dataset menu's imports without a window. Each file goes through the
// general file import, as a chosen or dropped file does; the report lines go to standard output.
#include "cli/clicommand.h"
#include "cli/clidiag.h"
#include "cli/clilink.h"
#include "cli/clireport.h"
#include "cli/consoleview.h"
#include "myProg/dataset/dataset.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/fileimport.h"

#include <QFileInfo>

namespace {

// Writes selected sections of one or more dataset files into a device. The options are merged into
// one section selection, and the paths are checked before the link opens; then each file waits for
// an identified device and passes through the general file import. The import reports back through
// the shared dsState, so its flags have to be read after each file and before the next import.
// Files that are no dataset and imports that failed are counted apart, and the counts decide the
// exit status at the end.
const TCLI_SYNTAX syntax{
    QStringLiteral("import"),
    QStringLiteral("(--sensor | --setup | --sections LIST) [--device NAME] [--simulate[=FILE]] PATH..."),
    {QStringLiteral("Writes the values of dataset files (plain or protected) into the device; only stored"),
     QStringLiteral("parameters of the selected sections are written, every other line is reported.")},
    {{QStringLiteral("--sensor"), TCLI_OPTION::Flag, QString(), QStringLiteral("the sensor curve (as \"Import sensor curve\")")},
     {QStringLiteral("--setup"), TCLI_OPTION::Flag, QString(), QStringLiteral("the settings (as \"Import settings\")")},
     {QStringLiteral("--sections"), TCLI_OPTION::Text, QStringLiteral("LIST"),
      QStringLiteral("comma list of: system, calibration, curve, setup")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to wait for the device before each file (default 3000)")}},
    true, 1, -1,
    {QStringLiteral("Exit status 0 when every import's result is OK, 1 otherwise, 2 for bad arguments,"),
     QStringLiteral("3 or 4 without a device, 5 when a file is no dataset file.")}};

// Only sets flags and never clears them, so a list adds to what --sensor and --setup chose. For
// example, "cal, Setup" sets calData and setupData. An unknown name returns false at once, with
// the flags of earlier names already set, so the caller must drop the selection then. An empty
// list returns true without choosing anything; the caller's check for an empty selection catches
// that.
bool addSections(const QString& list, TDATASET_OPT& sel)
{
    // Empty parts are skipped, but a part made of blanks is not: "sys,,cal" is accepted, while
    // "sys, ,cal" is refused because the middle part trims to an empty name.
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString s = raw.trimmed().toLower();
        if (s == QLatin1String("system") || s == QLatin1String("sys"))
            sel.sysData = 1;
        else if (s == QLatin1String("calibration") || s == QLatin1String("cal"))
            sel.calData = 1;
        else if (s == QLatin1String("curve") || s == QLatin1String("sensor"))
            sel.curveData = 1;
        else if (s == QLatin1String("setup"))
            sel.setupData = 1;
        else
            return false;
    }
    return true;
}

} // namespace

QRS_CLI_COMMAND(cmdImport, "import", "import settings or a sensor curve from dataset files")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    TDATASET_OPT sel;
    sel.protect = 1;   // as the menu entries; the import itself does not use it
    sel.curveData = a.has(QStringLiteral("--sensor")) ? 1 : 0;
    sel.setupData = a.has(QStringLiteral("--setup")) ? 1 : 0;
    if (a.has(QStringLiteral("--sections")) && !addSections(a.value(QStringLiteral("--sections")), sel))
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("--sections takes a comma list of system, calibration, curve, setup"));
    if (!sel.sysData && !sel.calData && !sel.curveData && !sel.setupData)
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("choose the sections (--sensor, --setup or --sections) and give a file"));
    QStringList files;
    for (const QString& f : std::as_const(a.positional)) {
        files << QFileInfo(f).absoluteFilePath();
        if (!QFileInfo(files.last()).isFile())
            return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("\"%1\" not found").arg(files.last()));
    }
    const qint64 timeoutMs = a.number(QStringLiteral("--timeout"), 3000);

    TScopedConsoleView console;
    TCliLink link(syntax.command, a.link);
    if (!link.beginSupervision())
        return CLI_FailStatus();

    int failures = 0, wrongFiles = 0;
    for (const QString& f : std::as_const(files)) {
        // Each run's busy view sends the device state back to "not identified"; the supervision
        // identifies it again before the next file, as it would between two menu commands.
        if (!CLILINK_WaitForDevice(a.link, timeoutMs))
            return CLIDIAG_NoDevice(link);
        const TFILE_IMPORT_RESULT r = FW_ImportFileResult(f, false, &sel);
        if (!r.dataset) {
            CLI_Err(r.accepted ? QStringLiteral("import: \"%1\" is not a dataset file").arg(f)
                               : QStringLiteral("import: \"%1\" cannot be read as a dataset file (damaged or foreign)").arg(f));
            ++wrongFiles;
            continue;
        }
        if (r.dataset->outcome == TDS_IMPORT_OUTCOME::WrongVersion)
            CLI_Err(QStringLiteral("import: \"%1\" has no file version %2 or later; nothing was written").arg(f, QLatin1String(DS_FileVersion)));
        failures += r.dataset->ok() ? 0 : 1;
    }
    if (wrongFiles > 0)
        return link.fail(CLI_EXIT_FILE, QStringLiteral("%1 of %2 files are no dataset files").arg(wrongFiles).arg(files.size()));
    if (failures > 0)
        return link.fail(CLI_EXIT_FAIL, QStringLiteral("%1 of %2 imports were not fully successful (the protocol log names each line)")
                                            .arg(failures).arg(files.size()));
    return link.finish(true);
}
