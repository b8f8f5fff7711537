// Dataset files: the line format shared by export and import, the protected form, the
// report lines and the Dataset menu.
#include "myProg/dataset/dataset.h"

#include "myProg/device/sound.h"
#include "utLib/chkfile.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

TDS_STATE dsState;

// Assigns a fresh object, so every field returns to the default given in its declaration.
void DS_Reset() { dsState = TDS_STATE(); }

void DS_Line(const QString& text)
{
    LOG_Write(text);
    UI_View().memoAdd(QStringLiteral("MMO_FirmLog"), text);
}

QString DS_HeaderLine(quint32 serial, const QDateTime& when)
{
    // The version written at the end of this line is what DS_FileVersionOf looks for when the file
    // is imported.
    return QLatin1String(DS_HeaderTag) + QStringLiteral(", serial=[") + FMT_UIntPad(serial, 6, true)
           + QStringLiteral("], stamp=") + FMT_DateTime(QStringLiteral("%4y-%2o-%2d"), when)
           + QStringLiteral(", version=") + QLatin1String(DS_FileVersion);
}

QString DS_ParamLine(int index, const TPRM_DATA& p)
{
    // An empty text gets no quotes, so the loop below can cut it off as a trailing empty field.
    const auto quoted = [](const QString& s) { return s.isEmpty() ? QString() : u'"' + s + u'"'; };
    QStringList fields{QString::number(index), QString::number(p.cod)};
    if (p.raw.isEmpty()) {
        // Three empty fields keep the name and unit in their columns when there is no value.
        fields << QString() << QString() << QString();
    } else {
        QString text = PRM_ValueText(p);
        text.remove(QChar(0)).remove(u' ');
        // The hex bytes are the part an import writes back; it skips over the number and the text.
        fields << QStringLiteral("0x") + FMT_BytesToHex(p.raw) << QString::number(qint64(p.val))
               << u'"' + text + u'"';
    }
    fields << quoted(p.nam[0]) << quoted(p.uni);
    QString line = fields.join(u',');
    // An entry 5 with ID 1000 and nothing else becomes "5,1000" instead of ending in five commas.
    while (line.endsWith(u','))
        line.chop(1);
    return line;
}

QStringList DS_Protect(const QStringList& lines)
{
    QStringList block = lines;
    // Stamped before enciphering, so the stamp is enciphered along with the lines. This works on a
    // copy; the caller's list stays as it was.
    CHK_Stamp(block, CHK_Keys().dataKey);
    BLK_Encode(block, CHK_Keys().cipher);
    QString text;
    for (const QString& line : std::as_const(block))
        text += line + QStringLiteral("\r\n");
    QStringList wrapped;
    B64_Encode(CHK_ToCodePage(text), wrapped);
    return wrapped;
}

QString DS_FileVersionOf(const QString& headerLine)
{
    // Upper-casing makes the key match in any case, but the value comes back upper-cased too.
    QString list = headerLine.toUpper();
    while (!list.isEmpty()) {
        QString key, value;
        STR_SplitKeyValue(STR_NextToken(list, u','), key, value);
        if (key == QLatin1String("VERSION"))
            return value;
    }
    return QString();
}

TDATASET_OPT DS_AllSections()
{
    TDATASET_OPT o;
    // Leaves protect at its default, unlike the two selections below, which set it.
    o.sysData = o.calData = o.curveData = o.setupData = 1;
    return o;
}

TDATASET_OPT DS_SensorCurveOnly()
{
    TDATASET_OPT o;
    o.curveData = 1;
    o.protect = 1;
    return o;
}

TDATASET_OPT DS_SetupOnly()
{
    TDATASET_OPT o;
    o.setupData = 1;
    o.protect = 1;
    return o;
}

void MM_DatasetExportClick() { SND_Result(DS_Export(DS_AllSections())); }

