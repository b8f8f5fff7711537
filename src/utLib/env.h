// The environment: the start-up probe that fixes where the program lives and where it may write
// (work, temporary and per-user folders, settings and log file), the machine facts of the log
// header (operating system, processors, file-system id, adapter addresses, locale, user, audio),
// and the sound operations. Folder texts end with "/".
#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

// What the probe would otherwise take from the running program and the desktop session; tests
// give their own. Empty fields mean "the real one".
struct TENV_PROBE_INPUT {
    QString programFile;       // full path of the program file
    QString desktopFolder;     // the desktop (XDG desktop folder)
    QString desktopDirectory;  // the second desktop folder (~/Desktop)
    QString localAppData;      // per-user local data root (~/.cache)
    QString roamingAppData;    // per-user roaming data root (~/.config)
    std::optional<QLocale> locale;  // the system locale
    std::optional<bool> programFolderWritable;  // whether the user may write the program folder
    // A temporary folder chosen by the caller (one run among several that must not share a log);
    // it is created when missing and, not being the program's own, never emptied.
    QString tempFolder;
};

// Runs the probe once (later calls do nothing and return false): folders, log start and header.
bool ENV_Probe(const TENV_PROBE_INPUT& input = {});
// Forgets everything the probe found (and resets the log state): tests start clean with it.
void ENV_Reset();
bool ENV_Probed();

// Values fixed by the probe ("" / 0 / false before it).
const QString& ENV_ProgramFile();   // full path of the program file
const QString& ENV_WorkFolder();    // program folder, project folder (or QRS_WORK_FOLDER) for development builds
const QString& ENV_AppName();       // ENV_ProgramName of the program file
const QString& ENV_AppTemp();       // local per-user data root + AppName + "/"
const QString& ENV_AppData();       // roaming per-user data root + AppName + "/"
const QString& ENV_TempFolder();    // the program's temporary folder (holds the log)
// ENV_TempFolder + "_protocol_.log" ("_protocol_<process id>.log" while another program works in
// the same temporary folder); "honk.tmp" before the probe.
const QString& ENV_LogFile();
const QString& ENV_AppSettings();   // options file; "honk.ini" before the probe
const QString& ENV_AppVersion();    // "V01.07"
const QString& ENV_AppStamp();      // last write of the program file, "" when unknown
quint16 ENV_Locale();               // locale number, e.g. 0x0407
const QString& ENV_Country();       // three-letter language code, e.g. "DEU"
bool ENV_Audio();
quint32 ENV_StartTick();
bool ENV_Desk();                    // desktop, root or non-writable program folder
bool ENV_Home();                    // development build (runs inside its build tree)
bool ENV_Devl();                    // the project file lies in ENV_WorkFolder (or the build tree's source folder)
const QString& ENV_RuleText();      // 100 "-"
qint64 ENV_CounterFrequency();      // counts per second of the high-resolution counter
int ENV_DriveType();                // 0..6, see ENV_DriveTypeList
inline constexpr const char* ENV_DriveTypeList =
    "0:UNKNOWN,1:NOROOTDIR,2:REMOVABLE,3:FIXED,4:REMOTE,5:CDROM,6:RAMDISK";
QString ENV_DriveTypeName(int type);  // "" for a number outside the list

// Parameters of the input dialog (the window's password/text prompt).
struct TDLG_PARAMS {
    QString caps;
    QChar mask = u'*';
    bool hilite = false;
    bool masked = false;
};
TDLG_PARAMS& ENV_DialogParams();

// ---- Program file ------------------------------------------------------------------------

struct TENV_FILE_VERSION {
    quint16 major = 0, minor = 0, release = 0, build = 0;
    quint32 flags = 0;  // 0x01 debug, 0x02 beta, 0x08 private, 0x20 special
};
// The version the build gave the program; only the program file itself carries one.
bool ENV_FileVersion(const QString& path, TENV_FILE_VERSION& version);
QString ENV_VersionText(const QString& path);   // "V01.07[.debug][.beta]..."; "(unknown)"
QString ENV_ProgramName(const QString& path);   // "Tool12.exe" -> "Tool", "12.exe" -> "1"

// ---- System facts ------------------------------------------------------------------------

QString ENV_Variable(const QString& name);      // "" when unset; NUL characters removed

enum class TENV_FOLDER { Desktop, DesktopDirectory, LocalAppData, RoamingAppData, Home, Documents };
QString ENV_SpecialFolder(TENV_FOLDER folder);  // without trailing "/"

QString ENV_WindowsName();       // operating-system description
bool ENV_IsWow64();              // 32-bit build on a 64-bit system
quint32 ENV_VolumeSerial(QChar drive);  // drive "C": id of the root file system
QString ENV_MacAddresses();      // "00-1A-2B-3C-4D-5E", several separated by CR
QString ENV_UserName();          // login name, "" when unknown
bool ENV_WindowSystemMissing();  // no display server to open a window on (Windows always has its desktop)
// Before the Qt application: a session without a runtime folder (XDG_RUNTIME_DIR unset or gone)
// gets the user's private one in the temporary folder ("runtime-<user>", mode 0700, shared by the
// user's programs as Qt's own fallback is), so Qt does not complain on standard error; nothing to
// do on Windows.
void ENV_ProvideRuntimeFolder();
QString ENV_RuleLine(int count, bool doubleLine);  // count x "=" or "-"
QString ENV_Processors();        // NUMBER_OF_PROCESSORS, else the processor count

// ---- Locale numbers and three-letter language codes --------------------------------------

struct TENV_LOCALE {
    quint16 lcid;
    const char* code;   // "DEU"
    QLocale::Language language;
    QLocale::Territory territory;  // AnyTerritory: the language's default entry
};
// German-, English-speaking and the common European locales.
const QList<TENV_LOCALE>& ENV_LocaleTable();
// Locale number and code of a locale; unknown locales give 0x0409 "ENU" and false.
bool ENV_LocaleOf(const QLocale& locale, quint16& lcid, QString& code);
// The table entry of a locale number (lcid 0 when unknown).
TENV_LOCALE ENV_LocaleByLcid(quint16 lcid);

// ---- Sound -------------------------------------------------------------------------------

// True when an audio output exists. The window can install the check of its sound library;
// without one the sound devices of the system (ALSA playback devices, a PulseAudio or
// PipeWire server of the session) are looked for.
bool SND_Available();
void SND_SetAvailableHook(std::function<bool()> hook);
// Hands the WAVE resource to the view, which plays it asynchronously (or beeps). The view never
// waits for a sound nor loops it: wait and loop are accepted for the callers' sake only.
void SND_PlayResource(const QString& resourceName, bool wait = false, bool loop = false);
