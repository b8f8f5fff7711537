// Firmware images and the version decision: the current image (built in, or an imported file),
// the signature strings an image carries ("_0xCA97_VERSION=", "_0xCA97_SID=", two characters per
// instruction word), and the words and colours that compare the device's firmware with the
// current image.
#pragma once

#include "uhLib/ihex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TBOOT_INFO;
struct TDEVICE_INFO;

// The current image: built in until a suitable file is imported.
struct TFW_IMAGE {
    QString version;    // "?" when the built-in resource is missing
    QString sid;
    QString fileName;   // "" for the built-in image
    QStringList lines;  // the imported file's lines (unwrapped); empty for the built-in image
};
const TFW_IMAGE& FW_Current();
void FW_ResetState();   // tests: back to "no image identified yet", the built-in image not decoded

inline constexpr const char* FW_ResourceName = "FIRMWARE";
inline constexpr const char* FW_FileMask = "QRS480V_FIRMWARE_G*.txt";
inline constexpr const char* FW_VersionKey = "_0xCA97_VERSION=";
inline constexpr const char* FW_SidKey = "_0xCA97_SID=";

// Signatures in an image buffer, over the first min(count, 1 MiB) bytes. True when both were
// found; a value found alone is still returned.
bool FW_ReadSignature(const QByteArray& image, quint32 count, QString& version, QString& sid);
// Length of image lines as one text, every line with its CR LF (what the time estimates count).
qint64 FW_TextLength(const QStringList& lines);
// Loads HEX lines into a 1 MiB scan buffer (configuration records skipped) and reads them.
bool FW_LinesIdentity(const QStringList& lines, QString& version, QString& sid);
// What FW_LinesIdentity finds in the same lines, read from their strict load into the programming
// window (code and loaded are that load's result) instead of loading them again.
bool FW_LoadedIdentity(const QList<QStringView>& lines, const THexImage& image, quint32 code,
                       const THEX_LOAD& loaded, QString& version, QString& sid);
// What a load that succeeded does not say itself: bytes of overlapping records (the later
// record's byte is kept) and data between the end of the chip's rows (geometry geo) and the
// configuration, which nothing programs. One warning text each; none for a clean image.
QStringList FW_ImageWarnings(const THexImage& image, const THEX_LOAD& loaded, const TBOOT_INFO& geo);
// The same for a raw-data resource; version "?" when it does not exist.
bool FW_ResourceIdentity(const QString& name, QString& version, QString& sid);
// The built-in image (resource FW_ResourceName) as lines; it cannot change while the program
// runs, so it is decoded at its first use only (after FW_ResetState again). Empty when the
// program carries none.
const QStringList& FW_BuiltInImageLines();

// Start-up: the built-in image becomes current and the update button shows its version.
void FW_Initialize();
// The window's start: the same, but the built-in image is decoded only when FW_FinishInitialize
// is called (after the window's first frame) or when something needs the current image before.
void FW_InitializeAfterFirstFrame();
void FW_FinishInitialize();

// A firmware file's image becomes current: the update button shows its version, the version
// label loses its comparison look and the device is identified again against it.
void FW_TakeImage(const QString& path, const QString& version, const QString& sid, const QStringList& lines);

// "UPDATE", "UPGRADE", "DOWNGRADE" (device version d, image version i), "RECOVER" when either
// is empty.
QString FW_RunDecision(const QString& d, const QString& i);

// Text order of versions and SIDs: ordinal, case-sensitive, a proper prefix first.
inline bool FW_Less(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; }

struct TFW_VERSION_LOOK {
    quint32 colour;
    bool bold;
};
TFW_VERSION_LOOK FW_VersionLook(const QString& d, const QString& s, const QString& i, const QString& t);
struct TFW_BUTTON_LOOK {
    QString word;
    quint32 brush;
};
TFW_BUTTON_LOOK FW_ButtonLook(const QString& d, const QString& s, const QString& i, const QString& t);

// Applied to LB_DevVer, BTN_PicUpdate and SHP_Update for a device identity.
void FW_ShowVersion(const TDEVICE_INFO& info);
void FW_ShowUpdateButton(const TDEVICE_INFO& info);
void FW_ResetUpdateButton();
// A device found waiting in its boot loader: the panel says so, and the update button, which
// finishes the device through the boot loader, reads RECOVER.
void FW_ShowBootLoaderDevice();
