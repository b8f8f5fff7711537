// Dataset export: every parameter of the selected sections into one dataset file.
#include "myProg/dataset/dataset.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/progress.h"
#include "myProg/device/sound.h"
#include "utLib/chkfile.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString errorLine(qint32 code, const QString& text)
{
    return QStringLiteral("ERROR(") + QString::number(code) + QStringLiteral(")=<") + text + u'>';
}

QString datasetFolder() { return FIL_Slash(ENV_WorkFolder()) + QStringLiteral("Dataset/"); }

// The file named by the caller, created here so that an existing one (or one another export
// creates at the same moment) is never replaced; "" when it cannot be had.
QString claimNamed(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return path;
    DS_Line(errorLine(CHK_WriteErrorCode, (QFileInfo::exists(path) ? QStringLiteral("file exists, not overwritten: ")
                                                                   : QStringLiteral("cannot create: ")) + path));
    return QString();
}

} // namespace

bool DS_Export(const TDATASET_OPT& opt, const QString& outputPath)
{
    if (!UI_RequestAbort())
        return false;
    UI_View().memoClear(QStringLiteral("MMO_FirmLog"));
    UI_SetBusyMode(true);
    DS_Line(QStringLiteral("DATASET EXPORT..."));
    dsState.lastFile.clear();   // until this export has written its file
    dsState.exported = 0;

    bool ok = true;
    const QDateTime t = FMT_Now();
    // The name is taken at once (an empty file); it is filled or removed before the end.
    const QString path = outputPath.isEmpty()
        ? FIL_ClaimStampedName(ENV_WorkFolder(), datasetFolder(), QStringLiteral(".txt"), QLatin1String(DS_FilePrefix))
        : claimNamed(outputPath);
    if (path.isEmpty()) {
        if (outputPath.isEmpty())
            DS_Line(errorLine(CHK_WriteErrorCode, QStringLiteral("no free dataset file name in ") + datasetFolder()));
        ok = false;
    }

    int n = 0;
    int missing = 0;
    QStringList lines;
    if (ok) {
        const TPRM_DATA serialPrm = PRM_Read(PRM_SerialId);
        // Only the serial number's own descriptor gives the serial; another one means the device
        // does not report it.
        const quint32 serial = serialPrm.cod == PRM_SerialId ? quint32(serialPrm.val) : 0;
        // A serial that was asked for and not received would attribute the file to another
        // device: it counts as a missing object.
        const int serialMissing = devLastError != DEV_OK ? 1 : 0;
        if (serialMissing)
            DS_Line(errorLine(devLastError, QStringLiteral("serial number not received")));

        const int count = PRM_Count();
        if (devLastError != DEV_OK) {
            // Without the count the file would look like a device without parameters.
            DS_Line(errorLine(devLastError, QStringLiteral("parameter count not received")));
            ok = false;
        } else {
            PRO_Init(QStringLiteral("SAVE"), 0, count - 1, PRO_BarColour, false);
            TPRM_BATCH_READER reader;
            reader.reset(count);
            for (int j = 0; j < count; ++j) {
                PRO_Set(j);
                TIM_Clock().pump();   // the ABORT button is served between objects
                if (UI_AbortRequested) {
                    missing = count - j;
                    DS_Line(errorLine(DS_InterruptedError, QStringLiteral("EXPORT INTERRUPTED before parameter %1 of %2").arg(j).arg(count)));
                    break;
                }
                TPRM_DATA p;
                if (!reader.next(j, p)) {
                    // A device that does not deliver an entry it counted is not asked for the
                    // rest one by one (a count it cannot back would cost a request per entry).
                    missing = count - j;
                    DS_Line(errorLine(reader.firstError ? reader.firstError : DS_MissingError,
                                      QStringLiteral("parameter %1 of %2 not received").arg(j).arg(count)));
                    break;
                }
                if (p.isMenu || !PRM_InSection(p, opt))
                    continue;
                lines << DS_ParamLine(j, p);
                ++n;
            }
            PRO_Exit();
            missing += serialMissing;
            ok = missing == 0;
        }
        lines.prepend(QLatin1String(DS_ColumnLine));
        lines.prepend(DS_HeaderLine(serial, t) + (missing ? QStringLiteral(", incomplete=%1 missing").arg(missing) : QString()));
    }

    bool saved = false;
    if (!path.isEmpty() && (ok || n > 0)) {
        const QStringList out = opt.protect ? DS_Protect(lines) : lines;
        saved = CHK_WriteLines(path, out, TCHK_ENCODING::CodePage);
        if (saved) {
            LOG_Write(QStringLiteral("Parameters saved to <") + path + u'>');
            dsState.lastFile = path;
            dsState.exported = n;
        } else {
            DS_Line(errorLine(CHK_WriteErrorCode, CHK_LastWriteError()));
            ok = false;
        }
    }
    if (!path.isEmpty() && !saved)
        QFile::remove(path);   // the empty file that held the name

    DS_Line(QStringLiteral("...DATASET EXPORT FINISHED"));
    if (n > 0)
        DS_Line(QStringLiteral("objects exported: ") + QString::number(n));
    if (missing > 0)
        DS_Line(QStringLiteral("objects missing: ") + QString::number(missing));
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
