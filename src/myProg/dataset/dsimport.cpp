// Dataset import: values from a dataset file's lines written back into the device, only for
// stored parameters of the selected sections whose IDs the device knows.
#include "myProg/dataset/dataset.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/notify.h"
#include "myProg/device/progress.h"
#include "myProg/device/sound.h"
#include "utLib/chkfile.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QMap>

#include <algorithm>

namespace {

// One comma field, quote-aware; quotes stay in the field. An empty field is taken as empty: the
// plain tokenizer would hand back the whole rest of the line for it, and a parameter whose value
// field is empty would then be written with bytes read from its name.
QString nextField(QString& list)
{
    list = STR_TrimLeft(list);
    if (list.startsWith(u',')) {
        list.remove(0, 1);
        return QString();
    }
    return STR_NextTokenQuoted(list, u',');
}

QString lineTag(int k) { return QStringLiteral(" LINE(") + QString::number(k) + u')'; }

// Why the device's descriptor refuses the value before it is sent ("" when it fits): longer than
// the parameter, or outside its limits. The limits are signed numbers; a value of at most four
// bytes is read as the device reads it, signed, or unsigned when the limits hold no negative.
QString valueTrouble(const TPRM_DATA& p, const QByteArray& value)
{
    if (p.len >= 0 && value.size() > p.len)
        return QStringLiteral("value of %1 bytes, the parameter holds %2").arg(value.size()).arg(p.len);
    if (value.isEmpty() || value.size() > 4 || p.len > 4 || p.min > p.max || (p.min == 0 && p.max == 0))
        return QString();
    QByteArray bytes = value;
    const qint64 v = p.min < 0 ? BIN_GetS64(bytes, int(value.size())) : qint64(BIN_GetU64(bytes, int(value.size())));
    if (v < p.min || v > p.max)
        return QStringLiteral("value %1 outside %2..%3").arg(v).arg(p.min).arg(p.max);
    return QString();
}

// Records a trouble of the import: the outcome takes the worse of the two, and the reason is the
// first trouble of the outcome it ends with.
void trouble(TDS_IMPORT_RESULT& r, TDS_IMPORT_OUTCOME outcome, const QString& why)
{
    if (outcome > r.outcome) {
        r.outcome = outcome;
        r.reason.clear();
    }
    if (outcome == r.outcome && r.reason.isEmpty())
        r.reason = why.trimmed();
}

// A line that passed every check: what is written.
struct TIMPORT_WRITE {
    int line = 0;
    TPRM_DATA prm;
    QByteArray value;
};

} // namespace

TDS_IMPORT_RESULT DS_Import(const QStringList& fileLines, const TDATASET_OPT& opt, bool lastLineCut)
{
    UI_View().memoClear(QStringLiteral("MMO_FirmLog"));
    UI_SetBusyMode(true);
    DS_Line(QStringLiteral("DATASET IMPORT..."));
    if (opt.sysData)
        DS_Line(QStringLiteral("[system data]"));
    if (opt.calData)
        DS_Line(QStringLiteral("[calibration data]"));
    if (opt.curveData)
        DS_Line(QStringLiteral("[sensor curve data]"));
    if (opt.setupData)
        DS_Line(QStringLiteral("[setup data]"));

    if (ENV_Devl())
        CHK_WriteLines(ENV_TempFolder() + QStringLiteral("_dataSetDecoded_.txt"), fileLines, TCHK_ENCODING::CodePage);

    TDS_IMPORT_RESULT r;

    const QString version = DS_FileVersionOf(fileLines.value(0));
    if (version.isEmpty() || version < QLatin1String(DS_FileVersion)) {
        const QString mismatch = QStringLiteral("file version mismatch ") + version + u'/' + QLatin1String(DS_FileVersion);
        LOG_Write(mismatch);
        NOFY_Add(mismatch, CLR_Make(255, 0, 0), NOFY_DisplayTime());
        trouble(r, TDS_IMPORT_OUTCOME::WrongVersion, mismatch);
    } else {
        QStringList lines = fileLines;
        if (lines.size() > 1 && lines.first().contains(QLatin1String(DS_HeaderTag)))
            lines.erase(lines.begin(), lines.begin() + 2);

        // Every line is checked before the first write: a file with a value the device would
        // refuse, or with one ID twice, writes nothing rather than leave the device half set.
        QList<TIMPORT_WRITE> writes;
        QMap<qint32, int> lineOfId;
        bool blocked = false;
        PRO_Init(QStringLiteral("LOAD"), 0, int(lines.size()) - 1, PRO_BarColour, false);
        for (int k = 1; k <= lines.size(); ++k) {
            PRO_Set(k - 1);
            TIM_Clock().pump();   // the ABORT button is served between objects
            if (UI_AbortRequested) {
                // Nothing has been written yet, and nothing is: the lines checked so far are
                // dropped with the rest.
                const QString stop = QStringLiteral("ERROR(%1)=<IMPORT INTERRUPTED before line %2 of %3: %4 objects written, the rest not>")
                                         .arg(DS_InterruptedError).arg(k).arg(lines.size()).arg(r.imported);
                DS_Line(stop);
                trouble(r, TDS_IMPORT_OUTCOME::Interrupted, stop);
                break;
            }
            if (lastLineCut && k == lines.size()) {
                // Its value may have lost bytes: writing it could store a wrong value.
                const QString cut = lineTag(k) + QStringLiteral(" cut off, import trouble");
                LOG_Write(cut);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::LinesFailed, cut);
                continue;
            }
            QString rest = lines.at(k - 1);
            nextField(rest);                       // Index
            const QString idField = nextField(rest);
            QString flags = nextField(rest).toUpper();
            nextField(rest);                       // Value_num
            nextField(rest);                       // Value_txt
            const QString name = nextField(rest);
            const qint32 id = STR_ToInt(idField);
            if (flags.startsWith(QLatin1String("0X")))
                flags.remove(0, 2);
            // A value with a character that is no hex digit was damaged: read leniently it would
            // write zeros, so it counts as a line without value bytes.
            const bool hexOnly = std::all_of(flags.cbegin(), flags.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');   // upper-cased above
            });
            const QByteArray value = hexOnly ? STR_HexToBytes(flags) : QByteArray();

            if (id < 1000 || id > 9999) {
                // A line without an ID (an empty one, say) counts without a log line of its own.
                const QString range = lineTag(k) + QStringLiteral(" id code #") + QString::number(id) + QStringLiteral(" is out of range");
                if (id != 0)
                    LOG_Write(range);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::LinesFailed, range);
                continue;
            }
            const TPRM_DATA p = PRM_Read(id);
            if (p.cod != id) {
                const QString unsupported = lineTag(k) + QStringLiteral(" PRM ") + QString::number(id) + u' ' + name
                                            + QStringLiteral(" unsupported data skipped");
                LOG_Write(unsupported);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::LinesFailed, unsupported);
                continue;
            }
            if (p.isMenu || p.eep == 0)
                continue;
            if (!PRM_InSection(p, opt)) {
                LOG_Write(lineTag(k) + QStringLiteral(" PRM ") + QString::number(id) + QStringLiteral(" skipped"));
                ++r.skipped;
                continue;
            }
            // A line without value bytes has nothing to write; sending it would store zeros.
            if (value.isEmpty()) {
                const QString noValue = lineTag(k) + QStringLiteral(" PRM ") + QString::number(id) + QStringLiteral(" import trouble");
                LOG_Write(noValue);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::LinesFailed, noValue);
                continue;
            }
            QString refused = valueTrouble(p, value);
            if (const auto before = lineOfId.constFind(id); refused.isEmpty() && before != lineOfId.cend())
                refused = QStringLiteral("given twice (first in line %1)").arg(before.value());
            lineOfId.insert(id, k);
            if (!refused.isEmpty()) {
                LOG_Write(lineTag(k) + QStringLiteral(" PRM ") + QString::number(id) + QStringLiteral(" import trouble: ") + refused);
                const QString shown = QStringLiteral("PRM %1 (line %2): %3").arg(id).arg(k).arg(refused);
                DS_Line(shown);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::NothingWritten, shown);
                blocked = true;
                continue;
            }
            writes.append({k, p, value});
        }
        if (blocked)
            DS_Line(QStringLiteral("nothing written: the file has values the device does not take"));
        if (blocked || r.outcome == TDS_IMPORT_OUTCOME::Interrupted) {
            r.skipped += int(writes.size());
            writes.clear();
        }
        for (const TIMPORT_WRITE& w : std::as_const(writes)) {
            if (PRM_Write(w.prm, w.value, false)) {
                ++r.imported;
            } else {
                const QString notTaken = lineTag(w.line) + QStringLiteral(" PRM ") + QString::number(w.prm.cod) + QStringLiteral(" import trouble");
                LOG_Write(notTaken);
                ++r.skipped;
                trouble(r, TDS_IMPORT_OUTCOME::LinesFailed, notTaken);
            }
        }
        PRO_Exit();
        DEV_Request(DEV_CMD_STATE, 0x0101, QByteArray("\x01\x00", 2));

        const QString verdict = r.ok() ? QStringLiteral("OK") : QStringLiteral("FAIL");
        LOG_Write(QStringLiteral("RESULT=") + verdict);
        if (!r.ok()) {
            UI_View().beep();
            DS_Line(QStringLiteral("import was not fully successful"));
        }
        DS_Line(QStringLiteral("...DATASET IMPORT FINISHED"));
        if (r.imported > 0)
            DS_Line(QStringLiteral("objects imported: ") + QString::number(r.imported));
        if (r.skipped > 0) {
            DS_Line(QStringLiteral("objects skipped: ") + QString::number(r.skipped));
            NOFY_Add(QStringLiteral("objects skipped: ") + QString::number(r.skipped),
                     r.ok() ? CLR_Make(0, 255, 0) : CLR_Make(255, 0, 0), NOFY_DisplayTime());
        }
        DS_Line(QStringLiteral("result:") + verdict);
    }

    SND_Result(r.ok());
    UI_SetBusyMode(false);
    return r;
}
