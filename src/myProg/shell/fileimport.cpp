// The file import of the window and the command line: a firmware image becomes the current
// image, a dataset goes to the dataset import of the connected device. It reaches into both
// libraries and into the window's dialogs, so it lives above them.
#include "myProg/shell/fileimport.h"

#include "myProg/dataset/dataset.h"
#include "myProg/device/busy.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QFileInfo>

namespace {

const QString FirmLog = QStringLiteral("MMO_FirmLog");

QString squeezeUpper(const QString& s) { return STR_RemoveSpaces(s).toUpper(); }

enum class Kind { Unknown, Dataset, Firmware };

Kind classify(const QStringList& lines)
{
    if (lines.isEmpty())
        return Kind::Unknown;
    const QString first = squeezeUpper(lines.first());
    if (first.contains(QStringLiteral(":020000040000FA")))
        return Kind::Firmware;
    if (first.contains(squeezeUpper(QStringLiteral("QRS480V parameter list"))))
        return Kind::Dataset;
    return Kind::Unknown;
}

// A protected dataset is Base64 text around an enciphered block with a checksum trailer; a file
// that starts with the block header has lost only its Base64 layer.
bool unwrap(QStringList& lines)
{
    if (lines.isEmpty())
        return false;
    if (!lines.first().toUpper().contains(QStringLiteral("ABSQUALUATION DATA"))) {
        QByteArray bytes;
        B64_Decode(lines, bytes);
        lines = CHK_SplitLines(CHK_DecodeText(bytes));
    }
    if (!BLK_Decode(lines, CHK_Keys().cipher))
        return false;
    const bool ok = CHK_Verify(lines, CHK_Keys().dataKey);
    if (ok)
        CHK_RemoveLines(lines);
    return ok;
}

} // namespace

bool FW_ImportFile(const QString& path, bool newerOnly, const TDATASET_OPT* options)
{
    return FW_ImportFileResult(path, newerOnly, options).accepted;
}

TFILE_IMPORT_RESULT FW_ImportFileResult(const QString& path, bool newerOnly, const TDATASET_OPT* options)
{
    TFILE_IMPORT_RESULT out;
    if (!UI_RequestAbort())
        return out;

    bool result = false;
    const QFileInfo fi(path);
    const QString ext = fi.suffix().toUpper();
    QStringList lines;
    bool lastLineCut = false;
    if (fi.isFile() && (ext == QLatin1String("TXT") || ext == QLatin1String("HEX"))
        && CHK_ReadLines(path, lines, nullptr, &lastLineCut, ext == QLatin1String("HEX") ? CHK_HexLimit : CHK_TextLimit)) {
        Kind kind = classify(lines);
        result = kind != Kind::Unknown;
        if (kind == Kind::Unknown) {
            result = unwrap(lines);
            kind = classify(lines);
            lastLineCut = false;   // the protected form's own checks see a cut
        }
        if (kind == Kind::Dataset) {
            result = true;
            if (devWatch.cur == 1) {
                TDATASET_OPT opt;
                if (options)
                    opt = *options;
                out.dataset = DS_Import(lines, opt, lastLineCut);
            }
        } else if (kind == Kind::Firmware) {
            QString version, sid;
            result = FW_LinesIdentity(lines, version, sid) && !version.isEmpty();
            if (result && (!newerOnly || FW_Less(FW_Current().version, version))) {
                FW_TakeImage(path, version, sid, lines);
            }
        }
    }

    const QString line = QStringLiteral("ImportFile \"") + path + QStringLiteral("\" ")
                         + (result ? QStringLiteral("OK") : QStringLiteral("FAILED"));
    LOG_Write(line);
    UI_View().memoAdd(FirmLog, line);
    SND_Result(result);
    out.accepted = result;
    return out;
}

void FW_ScanFolder()
{
    QStringList files;
    FIL_FindFiles(ENV_WorkFolder(), QString::fromLatin1(FW_FileMask), files, 0, -1);
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    for (qsizetype k = files.size() - 1; k >= 0; --k) {
        const bool ok = FW_ImportFile(files.at(k), true);
        LOG_Write(QStringLiteral("loadFile=<") + files.at(k) + QStringLiteral("> ") + NUM_BoolText(ok));
        if (ok)
            break;
    }
}

bool DS_ImportDialog(const TDATASET_OPT& opt)
{
    if (!UI_RequestAbort())
        return false;
    QString path;
    if (!UI_SelectFile(FIL_Slash(ENV_WorkFolder()) + QStringLiteral("Dataset/"), QLatin1String(DS_FileMask),
                        QLatin1String(DS_FilterName), path))
        return false;
    const TFILE_IMPORT_RESULT r = FW_ImportFileResult(path, false, &opt);
    // The file import reports whether it recognised the file; what the device took is the
    // import's own result, so a failed import is not sounded as a success.
    return r.dataset ? r.accepted && r.dataset->ok() : r.accepted;
}

void MM_DatasetImportSENSORClick() { SND_Result(DS_ImportDialog(DS_SensorCurveOnly())); }

void MM_DatasetImportSETUPClick() { SND_Result(DS_ImportDialog(DS_SetupOnly())); }
