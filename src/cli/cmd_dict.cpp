// qrsflash dict: the dictionaries as the program sees them, and the checks and checksum stamp
// a translator needs before handing a "Dict_*.txt" file out.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/clireport.h"

#include "udLib/dictionary.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFileInfo>

namespace {

void usage()
{
    CLI_Out(QStringLiteral("Usage: qrsflash dict list [FOLDER]"));
    CLI_Out(QStringLiteral("       qrsflash dict check FILE..."));
    CLI_Out(QStringLiteral("       qrsflash dict stamp FILE..."));
    CLI_Out(QStringLiteral("list   the catalogue of FOLDER (default: the program's Dict folder) and the"));
    CLI_Out(QStringLiteral("       built-in dictionaries, in menu order, with the state of each checksum"));
    CLI_Out(QStringLiteral("check  header, message IDs (doubles) and checksum of each file"));
    CLI_Out(QStringLiteral("stamp  checks the IDs and writes a fresh checksum trailer into each file"));
}

bool checksumValid(const QString& source)
{
    QStringList lines;
    return LANG_LoadLines(source, lines) && CHK_Verify(lines, CHK_Keys().dictKey);
}

int list(const QStringList& rest)
{
    if (rest.size() > 1) {
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("dict list: one folder at most"));
    }
    const QString folder = rest.isEmpty() ? ENV_WorkFolder() + QStringLiteral("Dict") : rest.first();
    const int n = LANG_Scan(folder, true, nullptr, false);
    for (int i = 0; i < n; ++i) {
        const QString e = LANG_Entry(i);
        const QString src = STR_GetField(e, LANG_FldSource);
        CLI_Out(QStringLiteral("%1 %2 [%3] %4 checksum %5")
                    .arg(i, 2, 10, QChar(u'0'))
                    .arg(STR_GetField(e, LANG_FldName), STR_GetField(e, LANG_FldCodes), src,
                         checksumValid(src) ? QStringLiteral("ok") : QStringLiteral("BAD")));
    }
    if (n == 0)
        CLI_Out(QStringLiteral("no dictionary"));
    return 0;
}

int checkOrStamp(const QStringList& files, bool stamp)
{
    if (files.isEmpty()) {
        usage();
        return 2;
    }
    int failed = 0;
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) {
            CLI_Err(QStringLiteral("%1: no such file").arg(file));
            ++failed;
            continue;
        }
        const TLANG_HEADER h = LANG_CheckHeader(file, true);
        if (!h.valid) {
            CLI_Err(QStringLiteral("%1: not a dictionary (lines 1-4: header, [language], [codes], [DICTIONARY])").arg(file));
            ++failed;
            continue;
        }
        const bool idsOk = LANG_ValidateIds(file, 0, 0xFFFFFFFFu);
        bool stamped = false;
        if (stamp && idsOk) {
            stamped = LANG_Repair(file);
            if (!stamped)
                CLI_Err(QStringLiteral("%1: cannot write the file (%2)").arg(file, CHK_LastWriteError()));
        }
        const bool sumOk = checksumValid(file);
        CLI_Out(QStringLiteral("%1: %2 [%3] IDs %4, checksum %5%6")
                    .arg(file, h.name, h.codes, idsOk ? QStringLiteral("ok") : QStringLiteral("BAD"),
                         sumOk ? QStringLiteral("ok") : QStringLiteral("BAD"),
                         stamped ? QStringLiteral(" (stamped)") : QString()));
        if (!idsOk || !sumOk || (stamp && !stamped))
            ++failed;
    }
    return failed ? 1 : 0;
}

} // namespace

QRS_CLI_COMMAND(cmdDict, "dict", "list the dictionaries, check or stamp dictionary files")
{
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        usage();
        if (args.isEmpty())
            return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("no action given"));
        CLI_HelpShown();
        return CLI_EXIT_OK;
    }
    // The probe gives the program's folders and the keys of its options file.
    CLI_Probe();
    // The ID errors are log lines; show them on the console as well.
    LOG_SetTap([](const QString& line) {
        if (line.contains(QLatin1String(" ID too")) || line.contains(QLatin1String(" DoubleID=")))
            CLI_Err(line.trimmed());
    });
    const QString action = args.first();
    const QStringList rest = args.mid(1);
    int rc = 2;
    if (action == QLatin1String("list"))
        rc = list(rest);
    else if (action == QLatin1String("check"))
        rc = checkOrStamp(rest, false);
    else if (action == QLatin1String("stamp"))
        rc = checkOrStamp(rest, true);
    else
        CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("unknown action \"%1\" (list, check, stamp)").arg(action));
    LOG_SetTap(nullptr);
    LANG_Finalize();
    return rc;
}
