// Firmware images: signatures, the current image, imports and the version words.
#include "myProg/firmware/fwimage.h"

#include "myProg/device/devinfo.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/flush.h"
#include "uhLib/ihex.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

TFW_IMAGE current;
// The built-in image is current but not decoded yet: the window's start leaves that until its
// first frame is on screen, and whoever asks for the image first decodes it then.
bool builtInPending = false;
std::optional<QStringList> builtInLines;

const QString Cr = QStringLiteral("\r");

// Gives an empty string both when the key is absent and when its value is empty, so
// FW_ReadSignature asks hasKey separately whether the key was there.
QString findValue(const QByteArray& view, const char* pattern)
{
    QByteArray hit;
    if (!STR_FindPattern(QString::fromLatin1(pattern), view, 50, hit))
        return QString();
    QString key, value;
    STR_SplitKeyValue(QString::fromLatin1(hit), key, value);
    return value;
}

bool hasKey(const QByteArray& view, const char* pattern)
{
    QByteArray hit;
    return STR_FindPattern(QString::fromLatin1(pattern), view, 50, hit);
}

void settleBuiltIn()
{
    if (builtInPending)
        FW_Initialize();
}

// The current image, the built-in one decoded first when that was left for later.
const TFW_IMAGE& image()
{
    settleBuiltIn();
    return current;
}

// The word and the current image's version; the word alone while the built-in image waits to
// be decoded (the decode gives the button its version).
void setCaption(const QString& word)
{
    UI_Caption(QStringLiteral("BTN_PicUpdate"), builtInPending ? word : word + Cr + current.version);
}

} // namespace

const TFW_IMAGE& FW_Current() { return image(); }

void FW_ResetState()
{
    current = TFW_IMAGE();
    builtInPending = false;
    builtInLines.reset();
}

bool FW_ReadSignature(const QByteArray& image, quint32 count, QString& version, QString& sid)
{
    version.clear();
    sid.clear();
    if (count == 0)
        return false;
    // The smallest of the three limits wins, so a count larger than the buffer cannot make the
    // loop read past its end.
    const qsizetype n = std::min<qsizetype>({qsizetype(count), qsizetype(HEX_ScanSize), image.size()});
    // Each instruction word takes four bytes of the image, and the text sits in the first two.
    // Copying only those joins the characters so that the pattern search sees them in sequence.
    // The size matches the loop even for a cut-off last word: n = 6 gives 8 / 4 * 2 = 4 bytes, n =
    // 5 gives 2.
    QByteArray view((n + 2) / 4 * 2, Qt::Uninitialized);
    char* to = view.data();
    for (qsizetype i = 0; i + 1 < n; i += 4) {
        *to++ = image.at(i);
        *to++ = image.at(i + 1);
    }
    view.truncate(to - view.data());
    const bool hasVersion = hasKey(view, FW_VersionKey);
    const bool hasSid = hasKey(view, FW_SidKey);
    version = findValue(view, FW_VersionKey);
    sid = findValue(view, FW_SidKey);
    return hasVersion && hasSid;
}

qint64 FW_TextLength(const QStringList& lines)
{
    qint64 n = 0;
    for (const QString& l : lines)
        n += l.size() + 2;
    return n;
}

namespace {
// The signature scan's own load: the first MiB, configuration records skipped.
template <typename TLines>
bool scanIdentity(const TLines& lines, QString& version, QString& sid)
{
    version.clear();
    sid.clear();
    // The buffer starts out blank, so gaps between the records read as blank words and not as
    // leftover data.
    QByteArray scan(int(HEX_ScanSize), HEX_Blank);
    THEX_LOAD r;
    if (hLoadFromTSLHex(lines, scan, nullptr, 0, 0, HEX_ScanMax, true, r) != 0)
        return false;
    return FW_ReadSignature(scan, r.count, version, sid);
}
} // namespace

bool FW_LinesIdentity(const QStringList& lines, QString& version, QString& sid)
{
    return scanIdentity(lines, version, sid);
}

QStringList FW_ImageWarnings(const THexImage& image, const THEX_LOAD& loaded, const TBOOT_INFO& geo)
{
    QStringList warnings;
    if (loaded.overlap > 0)
        warnings << QStringLiteral("%1 bytes overlap an earlier record (the first at %2): the later record's are kept")
                        .arg(loaded.overlap).arg(FMT_Hex0x(loaded.overlapAt, 8));
    if (geo.rows <= 0 || geo.rowAdr <= 0)
        return warnings;   // no geometry: nothing to compare with
    // Image indexes, two per program address: the rows, the extra rows, and the configuration
    // registers from 0xF80000 on; what lies between them no row takes.
    const auto index = [&](qint64 row) { return 2 * row * geo.rowAdr; };
    constexpr qint64 configStart = 2 * 0xF80000;
    QList<std::pair<qint64, qint64>> gaps;   // [from, to)
    if (geo.extRowHi > 0) {
        gaps << std::pair(index(geo.rows), index(geo.extRowLo)) << std::pair(index(geo.extRowHi + 1), configStart);
    } else {
        gaps << std::pair(index(geo.rows), configStart);
    }
    for (const auto& [from, to] : gaps) {
        const qint64 last = from < to ? image.lastWritten(to - 1) : -1;
        if (last >= from)
            warnings << QStringLiteral("data beyond the chip's program memory (%1 up to %2) is not programmed")
                            .arg(FMT_Hex0x(quint64(from), 8), FMT_Hex0x(quint64(last), 8));
    }
    return warnings;
}

bool FW_LoadedIdentity(const QList<QStringView>& lines, const THexImage& image, quint32 code,
                       const THEX_LOAD& loaded, QString& version, QString& sid)
{
    // The scan's tolerant load stores what the strict one stores in the first MiB and fails on the
    // same line, for every reason but one: data beyond the window, which only the strict load
    // refuses, leaves the scan going on to the lines the strict load never read.
    if (code == HEX_ERR_RANGE)
        return scanIdentity(lines, version, sid);
    version.clear();
    sid.clear();
    if (code != 0 || loaded.scanCount == 0)
        return false;
    // The search covers no more bytes than were stored; only those are taken out of the image.
    const QByteArray stored = image.bytes(0, std::min(loaded.scanCount, HEX_ScanSize));
    return FW_ReadSignature(stored, loaded.scanCount, version, sid);
}

bool FW_ResourceIdentity(const QString& name, QString& version, QString& sid)
{
    // The "?" remains only when the resource cannot be loaded. Once there are lines, the scan
    // clears it, and a resource without a signature ends with an empty version.
    version = QStringLiteral("?");
    sid.clear();
    QStringList lines;
    if (!FIL_LoadResource(name, &lines))
        return false;
    return FW_LinesIdentity(lines, version, sid);
}

const QStringList& FW_BuiltInImageLines()
{
    if (!builtInLines) {
        builtInLines.emplace();
        FIL_LoadResource(QString::fromLatin1(FW_ResourceName), &*builtInLines);
    }
    return *builtInLines;
}

void FW_InitializeAfterFirstFrame()
{
    current = TFW_IMAGE();
    builtInPending = true;
    setCaption(QStringLiteral("FLASH"));
}

void FW_FinishInitialize() { settleBuiltIn(); }

void FW_Initialize()
{
    builtInPending = false;
    current = TFW_IMAGE();
    const QStringList& lines = FW_BuiltInImageLines();
    current.version = QStringLiteral("?");   // what a program without the resource shows
    if (!lines.isEmpty() && FW_LinesIdentity(lines, current.version, current.sid)) {
        setCaption(QStringLiteral("FLASH"));
        LOG_Write(QStringLiteral("inf=<") + current.version + QStringLiteral("> sid=<") + current.sid + QStringLiteral(">"));
    } else {
        setCaption(QStringLiteral("FLASH"));
        LOG_Write(QStringLiteral("Embedded firmware has no ID signature"));
    }
}

void FW_TakeImage(const QString& path, const QString& version, const QString& sid, const QStringList& lines)
{
        builtInPending = false;   // replaced before it was needed
        current.fileName = path;
        current.version = version;
        current.sid = sid;
        current.lines = lines;
        UI_FontColor(QStringLiteral("LB_DevVer"), CLR_WindowText);
        UI_View().setProp(QStringLiteral("LB_DevVer"), TViewProp::FontBold, false);
        SUP_IdentifyAgain();
        setCaption(QStringLiteral("FLASH"));
}

QString FW_RunDecision(const QString& d, const QString& i)
{
    // Tested first because an empty string sorts before any other text: a device without a version
    // would otherwise come out as "UPGRADE".
    if (d.isEmpty() || i.isEmpty())
        return QStringLiteral("RECOVER");
    if (FW_Less(i, d))
        return QStringLiteral("DOWNGRADE");
    if (FW_Less(d, i))
        return QStringLiteral("UPGRADE");
    return QStringLiteral("UPDATE");
}

// d and s are the device's version and SID, i and t those of the image. Bold green needs equal
// versions and equal, non-empty SIDs; two missing SIDs do not count as a match and give yellow.
TFW_VERSION_LOOK FW_VersionLook(const QString& d, const QString& s, const QString& i, const QString& t)
{
    if (FW_Less(i, d))
        return {CLR_Red, false};
    if (FW_Less(d, i))
        return {CLR_Aqua, false};
    if (!t.isEmpty() && t == s)
        return {CLR_MidGreen, true};
    return {CLR_Yellow, false};
}

// At most one of the three conditions can hold, so their order does not matter. Equal versions
// with different SIDs give "UPDATE"; if the device reports no SID, or both agree, the button stays
// at "FLASH".
TFW_BUTTON_LOOK FW_ButtonLook(const QString& d, const QString& s, const QString& i, const QString& t)
{
    TFW_BUTTON_LOOK look{QStringLiteral("FLASH"), CLR_BtnFace};
    if (FW_Less(d, i))
        look = {QStringLiteral("UPGRADE"), CLR_Lime};
    if (FW_Less(i, d))
        look = {QStringLiteral("DOWNGRADE"), CLR_Red};
    if (d == i && !s.isEmpty() && t != s)
        look = {QStringLiteral("UPDATE"), CLR_Aqua};
    return look;
}

void FW_ShowVersion(const TDEVICE_INFO& info)
{
    const TFW_IMAGE& img = image();
    const TFW_VERSION_LOOK look = FW_VersionLook(info.vers, info.sid, img.version, img.sid);
    UI_FontColor(QStringLiteral("LB_DevVer"), look.colour);
    UI_View().setProp(QStringLiteral("LB_DevVer"), TViewProp::FontBold, look.bold);
}

void FW_ShowUpdateButton(const TDEVICE_INFO& info)
{
    const TFW_IMAGE& img = image();
    const TFW_BUTTON_LOOK look = FW_ButtonLook(info.vers, info.sid, img.version, img.sid);
    setCaption(look.word);
    UI_Brush(QStringLiteral("SHP_Update"), look.brush);
}

// Drops the comparison word and colour but keeps the current image's version in the caption.
void FW_ResetUpdateButton()
{
    setCaption(QStringLiteral("FLASH"));
    UI_Brush(QStringLiteral("SHP_Update"), CLR_BtnFace);
}

void FW_ShowBootLoaderDevice()
{
    UI_Caption(QStringLiteral("LB_DevVer"), QStringLiteral("BOOT LOADER"));
    UI_FontColor(QStringLiteral("LB_DevVer"), CLR_Red);
    UI_Hint(QStringLiteral("LB_DevVer"), QStringLiteral("sits in its boot loader, without an application (an update did not "
                                                        "finish): the update button finishes it through the boot loader"));
    setCaption(FW_RunDecision(QString(), image().version));
    UI_Brush(QStringLiteral("SHP_Update"), CLR_Yellow);
}
