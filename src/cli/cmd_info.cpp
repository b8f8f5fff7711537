// qrsflash info: what a firmware file holds, without a device: identity and build data, the
// load result, and how the image falls into rows.
#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "cli/clilink.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "uhLib/ihex.h"
#include "utLib/chkfile.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Loads a HEX image, from a file or the built-in resource, into memory and prints what it holds,
// without opening a device link. Both sources end up as one list of line views, which feeds the
// loader, the identity reading and the row count. A load error does not stop the report: it is
// printed in its place, the remaining values follow, and only the exit status at the end turns it
// into a failure.
const TCLI_SYNTAX syntax{
    QStringLiteral("info"),
    QStringLiteral("[PATH | --builtin]"),
    {QStringLiteral("Describes an Intel HEX firmware image: version, SID and build data, the load result,"),
     QStringLiteral("the rows holding data and the configuration bytes. Without PATH: the built-in image.")},
    {{QStringLiteral("--builtin"), TCLI_OPTION::Flag, QString(), QStringLiteral("the built-in image (the default)")}},
    false, 0, 1,
    {QStringLiteral("Exit status 0 when the image loads, 1 when it does not, 2 for bad arguments, 5 when the"),
     QStringLiteral("file cannot be read.")}};


// Splits the SID by position: 4 hex digits of build number, 8 of id, then two groups of 8 that
// together form a floating-point day count, 28 in all. Any other length is reported as carrying no
// build data, so the fixed offsets never run past the end.
QString buildText(const QString& sid)
{
    if (sid.size() != 28)
        return QStringLiteral("none (the SID carries no build data)");
    const quint32 buildId = STR_HexToInt(sid.mid(0, 4));
    const quint32 uniqueId = STR_HexToInt(sid.mid(4, 8));
    const double days = NUM_DoubleFromWords(STR_HexToInt(sid.mid(12, 8)), STR_HexToInt(sid.mid(20, 8)));
    // Days count from 1899-12-30, with the time of day as the fraction: 1.5 gives 129,600,000 ms
    // and so 1899-12-31 12:00. The cast cuts off decimals, so 0.5 is added to round to the nearest
    // millisecond.
    const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(days * 86400000.0 + 0.5));
    return QStringLiteral("build %1, id %2, %3").arg(buildId).arg(FMT_Hex0x(uniqueId, 8), t.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

} // namespace

QRS_CLI_COMMAND(cmdInfo, "info", "describe a firmware image file (or the built-in one)")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    if (a.has(QStringLiteral("--builtin")) && !a.positional.isEmpty())
        return CLI_Fail(CLI_EXIT_USAGE, QStringLiteral("either PATH or --builtin"));
    const QString path = a.positional.value(0);
    CLI_Probe();

    // A file's lines stay views into its text: a 2 MB image is some 44,000 lines, and copying
    // each into a string of its own would cost more than loading them.
    QStringList resource;
    QString text;
    QList<QStringView> lines;
    if (path.isEmpty()) {
        if (!FIL_LoadResource(QString::fromLatin1(FW_ResourceName), &resource))
            return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("the program has no built-in image"));
        CLI_Out(QStringLiteral("source=<built-in %1>").arg(QString::fromLatin1(FW_ResourceName)));
        for (const QString& l : resource)
            lines << l;
    } else {
        if (!QFileInfo(path).isFile())
            return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("cannot read \"%1\"").arg(path));
        if (!CHK_ReadText(path, text, nullptr, CHK_HexLimit))
            return CLI_Fail(CLI_EXIT_FILE, QStringLiteral("cannot read \"%1\": %2").arg(path, CHK_LastReadError().mid(path.size() + 2)));
        CLI_Out(QStringLiteral("source=<%1>").arg(path));
        lines = CHK_LineViews(text);
    }
    CLI_Out(QStringLiteral("lines=%1").arg(lines.size()));
    const bool firmwareStart = !lines.isEmpty()
                               && STR_RemoveSpaces(lines.first().toString()).toUpper().contains(QStringLiteral(":020000040000FA"));
    CLI_Out(QStringLiteral("firmwareFile=<%1>").arg(firmwareStart ? QStringLiteral("yes")
                                                                   : QStringLiteral("no (the first line is not :020000040000FA)")));

    THexImage image(HEX_ImageSize);
    THEX_LOAD r;
    const quint32 code = hLoadFromTSLHex(lines, image, 0, 0, HEX_ImageMax, false, r);
    const QString loadError = hError().msg;   // a second look at the lines may set its own
    if (code)
        CLI_Out(QStringLiteral("load=<ERROR(%1)-[%2] in line %3>").arg(code).arg(loadError).arg(r.lines));
    else
        CLI_Out(QStringLiteral("load=<OK>"));
    CLI_Out(QStringLiteral("bytes=%1").arg(r.count));
    CLI_Out(QStringLiteral("lowest=%1").arg(r.count ? FMT_Hex0x(r.aLo, 8) : QStringLiteral("-")));
    CLI_Out(QStringLiteral("highest=%1").arg(r.count ? FMT_Hex0x(r.aHi, 8) : QStringLiteral("-")));

    // What FW_LinesIdentity reads (the first MiB, configuration skipped), from the same load.
    QString version, sid;
    const bool signed_ = FW_LoadedIdentity(lines, image, code, r, version, sid);
    CLI_Out(QStringLiteral("version=<%1>").arg(version));
    CLI_Out(QStringLiteral("sid=<%1>").arg(sid));
    CLI_Out(QStringLiteral("signature=<%1>").arg(signed_ ? QStringLiteral("complete") : QStringLiteral("incomplete")));
    CLI_Out(QStringLiteral("build=<%1>").arg(buildText(sid)));

    const TBOOT_INFO geo = FLUSH_DefaultInfo(2);
    int dataRows = 0, bootRows = 0;
    for (int row = 0; row < geo.rows; ++row) {
        QByteArray packed;
        if (!picGetRow(image, quint32(2 * row * geo.rowAdr), FLUSH_InstPerRow, packed))
            continue;
        if (row >= geo.bootRowLo && row <= geo.bootRowHi)
            ++bootRows;
        else
            ++dataRows;
    }
    CLI_Out(QStringLiteral("dataRows=%1").arg(dataRows));
    CLI_Out(QStringLiteral("bootRows=%1 of %2 (rows %3..%4)").arg(bootRows).arg(geo.bootRowHi - geo.bootRowLo + 1)
                .arg(geo.bootRowLo).arg(geo.bootRowHi));
    CLI_Out(QStringLiteral("config=<%1>").arg(FMT_BytesToHex(UPD_FuseBytes(image, r.aHi))));
    if (code == 0)
        for (const QString& w : FW_ImageWarnings(image, r, geo))
            CLI_Out(QStringLiteral("warning=<%1>").arg(w));
    if (code != 0)
        return CLI_Fail(CLI_EXIT_FAIL, QStringLiteral("the image does not load: ") + loadError, code);
    return CLI_EXIT_OK;
}
