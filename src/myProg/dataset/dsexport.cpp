// Dataset export: every parameter of the selected sections into one dataset file.
#include "myProg/dataset/dataset.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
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

// A file that cannot be claimed or written: the file is at fault, not the device.
QString fileErrorLine(const QString& text)
{
    dsState.fileFailed = true;
    return errorLine(CHK_WriteErrorCode, text);
}

QString datasetFolder() { return FIL_Slash(ENV_WorkFolder()) + QStringLiteral("Dataset/"); }

// Where the file will go: the file named by the caller, else a free stamped name in the Dataset
// folder (the work folder when that cannot be made). Its partial file is made there at once, so
// a folder that takes no file stops the export before the device is asked; the name itself is
// taken only when the file is complete.
bool beginFile(TCHK_NEW_FILE& file, const QString& outputPath, QString& place)
{
    if (!outputPath.isEmpty() && QFileInfo::exists(outputPath)) {
        DS_Line(fileErrorLine(QStringLiteral("file exists, not overwritten: ") + outputPath));
        return false;
    }
    place = outputPath.isEmpty()
        ? FIL_UniqueStampedName(ENV_WorkFolder(), datasetFolder(), QStringLiteral(".txt"), QLatin1String(DS_FilePrefix))
        : outputPath;
    const QFileInfo fi(place);
    // What an export that was killed left behind.
    CHK_RemoveLeftPartials(fi.absolutePath(), outputPath.isEmpty() ? QLatin1String(DS_FilePrefix) + u'*' : fi.fileName());
    if (!place.isEmpty() && file.begin(place))
        return true;
    place.clear();
    DS_Line(fileErrorLine(outputPath.isEmpty() ? QStringLiteral("no free dataset file name in ") + datasetFolder()
                                               : QStringLiteral("cannot create: ") + outputPath));
    return false;
}

// Gives the written file its name: the caller's, else the first free stamped name beside it
// (another export may have taken the one chosen at the start). "" when it could not be given.
QString publishFile(TCHK_NEW_FILE& file, const QString& outputPath, const QString& place)
{
    if (!outputPath.isEmpty()) {
        switch (file.publish(outputPath)) {
        case TCHK_NEW_FILE::TResult::Published:
            return outputPath;
        case TCHK_NEW_FILE::TResult::Exists:
            DS_Line(fileErrorLine(QStringLiteral("file exists, not overwritten: ") + outputPath));
            return QString();
        case TCHK_NEW_FILE::TResult::Failed:
            break;
        }
        DS_Line(fileErrorLine(CHK_LastWriteError()));
        return QString();
    }
    const QString folder = QFileInfo(place).absolutePath();
    const QString path = FIL_ClaimStampedName(folder, folder, QStringLiteral(".txt"), QLatin1String(DS_FilePrefix),
                                              [&](const QString& p) {
        switch (file.publish(p)) {
        case TCHK_NEW_FILE::TResult::Published:
            return TFIL_CLAIM::Taken;
        case TCHK_NEW_FILE::TResult::Exists:
            return TFIL_CLAIM::Exists;
        case TCHK_NEW_FILE::TResult::Failed:
            break;
        }
        return TFIL_CLAIM::Refused;
    });
    if (path.isEmpty())
        DS_Line(fileErrorLine(CHK_LastWriteError().isEmpty() ? QStringLiteral("no free dataset file name in ") + folder
                                                             : CHK_LastWriteError()));
    return path;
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
    dsState.fileFailed = false;

    const QDateTime t = FMT_Now();
    TCHK_NEW_FILE file;
    QString place;
    bool ok = beginFile(file, outputPath, place);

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

        // The enumeration texts come from the device's text table: without it their values would
        // be written as "?n?", so a table that cannot be read counts as a missing object.
        if (DEV_TextList().isEmpty())
            DEV_ReadTexts(false);
        const int textsMissing = DEV_TextsComplete() ? 0 : 1;
        if (textsMissing)
            DS_Line(errorLine(devLastError != DEV_OK ? devLastError : DS_MissingError, QStringLiteral("text table not received")));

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
            missing += serialMissing + textsMissing;
            ok = missing == 0;
        }
        lines.prepend(QLatin1String(DS_ColumnLine));
        lines.prepend(DS_HeaderLine(serial, t) + (missing ? QStringLiteral(", incomplete=%1 missing").arg(missing) : QString()));
    }

    bool saved = false;
    QString path;
    if (!place.isEmpty() && (ok || n > 0)) {
        const QStringList out = opt.protect ? DS_Protect(lines) : lines;
        if (file.write(out, TCHK_ENCODING::CodePage))
            path = publishFile(file, outputPath, place);
        else
            DS_Line(fileErrorLine(CHK_LastWriteError()));
        saved = !path.isEmpty();
        if (saved) {
            LOG_Write(QStringLiteral("Parameters saved to <") + path + u'>');
            dsState.lastFile = path;
            dsState.exported = n;
        } else {
            ok = false;
        }
    }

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
