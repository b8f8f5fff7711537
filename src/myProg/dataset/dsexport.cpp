// Dataset export: every parameter of the selected sections into one dataset file.
#include "myProg/dataset/dataset.h"

#include "myProg/firmware/flush.h"
#include "myProg/shell/busy.h"
#include "myProg/shell/sound.h"
#include "myProg/device/devframe.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QFileInfo>

namespace {

// Errors of the file side; the link side reports the exchange's result code.
constexpr qint32 FileError = 901;

QString errorLine(qint32 code, const QString& text)
{
    return QStringLiteral("ERROR(") + QString::number(code) + QStringLiteral(")=<") + text + u'>';
}

QString datasetFolder() { return FIL_Slash(ENV_WorkFolder()) + QStringLiteral("Dataset/"); }

} // namespace

bool DS_Export(const TDATASET_OPT& opt, const QString& outputPath)
{
    if (!UI_RequestAbort())
        return false;
    UI_View().memoClear(QStringLiteral("MMO_FirmLog"));
    UI_SetBusyMode(true);
    DS_Line(QStringLiteral("DATASET EXPORT..."));
    dsState.exported = 0;

    bool ok = true;
    const QDateTime t = FMT_Now();
    QString path = outputPath;
    if (path.isEmpty()) {
        path = FIL_UniqueStampedName(ENV_WorkFolder(), datasetFolder(), QStringLiteral(".txt"),
                                     QLatin1String(DS_FilePrefix));
    } else if (QFileInfo::exists(path)) {
        // A dataset is a record of a device; an earlier one is never replaced.
        LOG_Write(errorLine(FileError, QStringLiteral("file exists, not overwritten: ") + path));
        ok = false;
    }
    if (path.isEmpty()) {
        LOG_Write(errorLine(FileError, QStringLiteral("no free dataset file name")));
        ok = false;
    }

    int n = 0;
    QStringList lines;
    if (ok) {
        const TPRM_DATA serialPrm = PRM_Read(PRM_SerialId);
        // Only the serial number's own descriptor gives the serial; another one means the device
        // does not report it.
        const quint32 serial = serialPrm.cod == PRM_SerialId ? quint32(serialPrm.val) : 0;
        lines << DS_HeaderLine(serial, t) << QLatin1String(DS_ColumnLine);

        const int count = PRM_Count();
        if (devLastError != DEV_OK) {
            // Without the count the file would look like a device without parameters.
            LOG_Write(errorLine(devLastError, QStringLiteral("parameter count not received")));
            ok = false;
        } else {
            PRO_Init(QStringLiteral("SAVE"), 0, count - 1, PRO_BarColour, false);
            TPRM_BATCH_READER reader;
            reader.reset(count);
            for (int j = 0; j < count; ++j) {
                PRO_Set(j);
                const TPRM_DATA p = reader.next(j);
                if (p.isMenu || !PRM_InSection(p, opt))
                    continue;
                lines << DS_ParamLine(j, p);
                ++n;
            }
            PRO_Exit();
            if (reader.failedRequests > 0) {
                // The file keeps what was read, but it is not the whole table.
                LOG_Write(errorLine(reader.firstError, QStringLiteral("parameter table incomplete, requests without reply: ")
                                                      + QString::number(reader.failedRequests)));
                ok = false;
            }
        }
    }

    bool saved = false;
    if (!lines.isEmpty() && (ok || n > 0)) {
        const QStringList out = opt.protect ? DS_Protect(lines) : lines;
        saved = CHK_WriteLines(path, out, TCHK_ENCODING::CodePage);
        if (saved) {
            LOG_Write(QStringLiteral("Parameters saved to <") + path + u'>');
            dsState.lastFile = path;
            dsState.exported = n;
        } else {
            LOG_Write(errorLine(FileError, QStringLiteral("cannot write ") + path));
            ok = false;
        }
    }

    DS_Line(QStringLiteral("...DATASET EXPORT FINISHED"));
    if (n > 0)
        DS_Line(QStringLiteral("objects exported: ") + QString::number(n));
    if (saved) {
        const QFileInfo fi(path);
        DS_Line(QStringLiteral("path=\"") + FIL_Slash(fi.absolutePath()) + u'"');
        DS_Line(QStringLiteral("file=\"") + fi.fileName() + u'"');
    }
    DS_Line(QStringLiteral("result:") + (ok ? QStringLiteral("OK") : QStringLiteral("FAIL")));

    SND_Result(ok);
    UI_SetBusyMode(false);
    return ok;
}
