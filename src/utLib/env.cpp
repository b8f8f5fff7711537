// The environment probe. The machine facts of the log header and the system's folders come from
// the platform layer (envfacts.h).
//
// The local per-user data root holds the program's temporary folder when it cannot use its own
// folder (emptied at every start), the roaming root its settings in that case. A program
// folder that is the desktop, the file-system root or not writable by the user counts as the
// desktop case; when it is not writable, the work folder (main settings, datasets) moves to the
// roaming folder too. A folder of the installed system (below /usr, the package manager's) counts
// as not writable for every user, root included: nothing the program writes may land beside the
// packaged files, where removing the package would leave it behind. A program that runs inside a CMake build tree works with its source folder
// (found through CMakeCache.txt) as its work folder, so dictionaries and settings of the source
// tree are used; the project file that marks a development folder is its CMakeLists.txt. A run
// of such a program that must leave the source tree as it is (the tests, the start script's tour)
// names a work folder of its own in QRS_WORK_FOLDER; installed and portable programs never read it.
#include "utLib/env.h"

#include "utLib/clock.h"
#include "utLib/envfacts.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/osfile.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

namespace {

struct TENV_STATE {
    bool probed = false;
    TENV_PROBE_INPUT input;
    QString programFile, workFolder, appName, appTemp, appData, tempFolder;
    QString tempRefused;   // the folder the temporary folder would have been, and why not
    qintptr tempLock = -1;     // held while this program is the one at work in its temporary folder
    QString logFile = QString::fromLatin1(LOG_Placeholder);
    QString appSettings = QStringLiteral("honk.ini");
    QString appVersion, appStamp, country;
    quint16 locale = 0;
    bool audio = false, desk = false, home = false, devl = false;
    quint32 startTick = 0;
    qint64 counterFrequency = 0;
    int driveType = 0;
    TDLG_PARAMS dialog;
};

// Created at the first call, so that code running before main() can use it as well.
TENV_STATE& env()
{
    static TENV_STATE s;
    return s;
}

// Kept apart from TENV_STATE, so a hook survives ENV_Reset and can be installed before the probe
// runs.
std::function<bool()>& audioHook()
{
    static std::function<bool()> hook;
    return hook;
}

const QString kRule = QString(100, u'-');

QString runningProgram()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return ENVF_RunningProgram();
}

// The slash at the end matters: callers append names such as "Temp/" directly and compare folders
// as plain text.
QString folderOf(const QString& file) { return FIL_Slash(QFileInfo(file).absolutePath()); }

// The length test keeps the root: "/home/u//" becomes "/home/u", but "/" stays "/".
QString withoutSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// The source folder of the CMake build tree the program lies in ("" when it lies in none).
QString sourceFolderOfBuildTree(const QString& programFolder)
{
    QDir dir(programFolder);
    // Looks in the program's folder and at most five levels above it. For /src/build/bin the cache
    // is found at level 1, in /src/build.
    for (int level = 0; level < 6; ++level) {
        QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
        if (cache.open(QIODevice::ReadOnly | QIODevice::Text)) {
            while (!cache.atEnd()) {
                const QString line = QString::fromUtf8(cache.readLine()).trimmed();
                static const QString key = QStringLiteral("CMAKE_HOME_DIRECTORY:INTERNAL=");
                if (line.startsWith(key)) {
                    const QString source = line.mid(key.size());
                    // The cache may name a source folder that has since been moved or deleted, so
                    // the folder counts only if its CMakeLists.txt is there.
                    if (QFileInfo::exists(source + QStringLiteral("/CMakeLists.txt")))
                        return FIL_Slash(source);
                }
            }
            // The nearest readable cache decides; without a usable source folder in it, the
            // folders further up are not tried.
            return QString();
        }
        if (!dir.cdUp())
            break;
    }
    return QString();
}

// A folder the package manager fills: never the program's to write into, whoever runs it.
bool isSystemFolder(const QString& folder)
{
    static const char* const systemRoots[] = {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"};
    const QString f = FIL_Slash(QDir::cleanPath(folder));
    for (const char* r : systemRoots) {
        if (f.startsWith(QLatin1String(r)))
            return true;
    }
    return false;
}

bool programFolderWritable(const QString& folder)
{
    return !isSystemFolder(folder) && OSF_FolderWritable(folder);
}

// The work folder of a development build: its source folder, or the one QRS_WORK_FOLDER names.
QString developmentWorkFolder(const QString& source)
{
    const QString own = ENV_Variable(QStringLiteral("QRS_WORK_FOLDER"));
    if (own.isEmpty())
        return source;
    FIL_ForceFolder(own);
    return FIL_Slash(QFileInfo(own).absoluteFilePath());
}

// A Temp folder next to the program that is a link or another user's would let the program
// empty, and write its log into, a folder it does not own: the per-user folder is taken instead.
void refuseUntrustedTemp(TENV_STATE& e)
{
    const QString why = OSF_UntrustedFolder(e.tempFolder);
    if (why.isEmpty() || e.tempFolder == e.appTemp)
        return;
    e.tempRefused = e.tempFolder + QStringLiteral(": ") + why;
    e.tempFolder = e.appTemp;
    FIL_ForceFolder(e.appTemp);
}

// Programs started side by side from one folder share its temporary folder: the first keeps
// "_protocol_.log" and the right to empty the folder, every other one writes a log of its own
// ("_protocol_<process id>.log") and deletes nothing there. True for the first.
bool takeTempFolder(TENV_STATE& e)
{
    e.tempLock = OSF_HoldFolder(e.tempFolder);
    const bool alone = e.tempLock >= 0;
    e.logFile = e.tempFolder + (alone ? QStringLiteral("_protocol_.log")
                                      : QStringLiteral("_protocol_%1.log").arg(QCoreApplication::applicationPid()));
    return alone;
}

} // namespace

// ---- Probe --------------------------------------------------------------------------------

bool ENV_Probe(const TENV_PROBE_INPUT& input)
{
    TENV_STATE& e = env();
    if (e.probed)
        return false;
    e.probed = true;
    e.input = input;

    e.programFile = QFileInfo(input.programFile.isEmpty() ? runningProgram() : input.programFile).absoluteFilePath();
    e.appName = ENV_ProgramName(e.programFile);
    const QString programFolder = folderOf(e.programFile);
    e.workFolder = programFolder;

    e.appTemp = FIL_Slash(ENV_SpecialFolder(TENV_FOLDER::LocalAppData)) + e.appName + u'/';
    e.appData = FIL_Slash(ENV_SpecialFolder(TENV_FOLDER::RoamingAppData)) + e.appName + u'/';

    const QString desktop = FIL_Slash(ENV_SpecialFolder(TENV_FOLDER::Desktop));
    const QString desktopDir = FIL_Slash(ENV_SpecialFolder(TENV_FOLDER::DesktopDirectory));
    const bool writable = input.programFolderWritable.value_or(programFolderWritable(programFolder));
    // A file-system root (the root or any mount point) is this platform's drive root.
    const QStorageInfo volume(programFolder);
    const bool root = e.workFolder == QLatin1String("/") ||
                      (volume.isValid() && FIL_Slash(volume.rootPath()) == e.workFolder);
    e.desk = e.workFolder == desktop || e.workFolder == desktopDir || root || !writable;
    if (e.desk) {
        FIL_ForceFolder(e.appTemp);
        FIL_ForceFolder(e.appData);
        e.tempFolder = e.appTemp;
        if (!writable)
            e.workFolder = e.appData;
    } else {
        e.tempFolder = e.workFolder + QStringLiteral("Temp/");
    }

    const bool ownTemp = input.tempFolder.isEmpty();
    if (!ownTemp)
        e.tempFolder = FIL_Slash(QFileInfo(input.tempFolder).absoluteFilePath());
    else
        refuseUntrustedTemp(e);
    FIL_ForceFolder(e.tempFolder);
    const bool alone = takeTempFolder(e);
    LOG_SetFile(e.logFile);
    if (alone && ownTemp && e.tempFolder.size() > 3 && FIL_FolderExists(e.tempFolder) && OSF_UntrustedFolder(e.tempFolder).isEmpty())
        FIL_CleanOwnFiles(e.tempFolder, 100);
    LOG_Create();
    if (!e.tempRefused.isEmpty())
        LOG_Write(LOG_Value(QStringLiteral("TempFolderRefused"), e.tempRefused));

    const QString source = sourceFolderOfBuildTree(programFolder);
    if (!source.isEmpty()) {
        e.workFolder = developmentWorkFolder(source);
        e.home = true;
        e.devl = true;   // the source folder holds the project file, wherever the work folder is
    }

    e.appSettings = (e.desk ? e.appData : e.workFolder) + e.appName + QStringLiteral(".ini");
    TLOG_OPTIONS options;
    options.ticks = STR_ToBool(INI_ReadDefault(e.appSettings, QStringLiteral("DebugLogging"), QStringLiteral("Ticks"), QStringLiteral("0")));
    options.stamp = STR_ToBool(INI_ReadDefault(e.appSettings, QStringLiteral("DebugLogging"), QStringLiteral("Stamp"), QStringLiteral("0")));
    options.delta = STR_ToBool(INI_ReadDefault(e.appSettings, QStringLiteral("DebugLogging"), QStringLiteral("dTime"), QStringLiteral("0")));
    LOG_SetOptions(options);

    e.startTick = TIM_Ticks();
    e.dialog = TDLG_PARAMS();

    if (QFileInfo::exists(e.workFolder + QStringLiteral("CMakeLists.txt"))) {
        e.devl = true;
        e.home = true;
    }

    e.appVersion = ENV_VersionText(e.programFile);
    const QFileInfo program(e.programFile);
    e.appStamp = program.exists() ? FMT_DateTime(QStringLiteral("%4y-%2m-%2d_%2h:%2m:%2s"), program.lastModified()) : QString();
    e.counterFrequency = TIM_CounterFrequency;
    e.driveType = ENVF_DriveType(programFolder);

    QString code;
    if (input.locale)
        ENV_LocaleOf(*input.locale, e.locale, code);
    else
        ENVF_SystemLocale(e.locale, code);
    e.country = code.toUpper();
    e.audio = SND_Available();

    LOG_Header();
    return true;
}

void ENV_Reset()
{
    OSF_ReleaseFolder(env().tempLock);
    env() = TENV_STATE();
    LOG_Reset();
}

bool ENV_Probed() { return env().probed; }

// The string getters that read the record return references into it. A reference kept across
// ENV_Reset shows the new contents, so copy a text that has to outlive a reset.
const QString& ENV_ProgramFile() { return env().programFile; }
const QString& ENV_WorkFolder() { return env().workFolder; }
const QString& ENV_AppName() { return env().appName; }
const QString& ENV_AppTemp() { return env().appTemp; }
const QString& ENV_AppData() { return env().appData; }
const QString& ENV_TempFolder() { return env().tempFolder; }
const QString& ENV_LogFile() { return env().logFile; }
const QString& ENV_AppSettings() { return env().appSettings; }
const QString& ENV_AppVersion() { return env().appVersion; }
const QString& ENV_AppStamp() { return env().appStamp; }
quint16 ENV_Locale() { return env().locale; }
const QString& ENV_Country() { return env().country; }
bool ENV_Audio() { return env().audio; }
quint32 ENV_StartTick() { return env().startTick; }
bool ENV_Desk() { return env().desk; }
bool ENV_Home() { return env().home; }
bool ENV_Devl() { return env().devl; }
const QString& ENV_RuleText() { return kRule; }
qint64 ENV_CounterFrequency() { return env().counterFrequency; }
int ENV_DriveType() { return env().driveType; }
// Unlike the other getters this one hands out a writable reference; changes last until the next
// probe or reset puts the defaults back.
TDLG_PARAMS& ENV_DialogParams() { return env().dialog; }

QString ENV_DriveTypeName(int type)
{
    const QString name = QString::number(type);
    const QString quoted = STR_LookupPairQuoted(name, QString::fromLatin1(ENV_DriveTypeList));
    // Getting the number back unchanged is taken as "not in the list" and gives an empty name.
    return quoted == name ? QString() : STR_RemoveChar(quoted, u'"');
}

// ---- Program file ------------------------------------------------------------------------

bool ENV_FileVersion(const QString& path, TENV_FILE_VERSION& version)
{
    version = TENV_FILE_VERSION();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return ENVF_FileVersion(path, env().probed ? env().programFile : runningProgram(), version);
}

QString ENV_VersionText(const QString& path)
{
    TENV_FILE_VERSION v;
    if (!ENV_FileVersion(path, v))
        return QStringLiteral("(unknown)");
    // The release number is left out of the text. Flags add up in a fixed order: 0x0A, which is
    // 0x02 and 0x08, appends ".beta.private".
    QString s = u'V' + FMT_UIntPad(v.major, 2, true) + u'.' + FMT_UIntPad(v.minor, 2, true);
    if (v.flags & 0x01) s += QStringLiteral(".debug");
    if (v.flags & 0x02) s += QStringLiteral(".beta");
    if (v.flags & 0x08) s += QStringLiteral(".private");
    if (v.flags & 0x20) s += QStringLiteral(".special");
    return s;
}

QString ENV_ProgramName(const QString& path)
{
    QString name = FIL_StripExt(QFileInfo(path).fileName());
    // Digits at the end are cut so that numbered copies share one name, and with it the settings
    // file and data folders: "honk12" becomes "honk". One character always stays, so "42" becomes
    // "4".
    while (name.size() >= 2 && name.back().unicode() >= u'0' && name.back().unicode() <= u'9')
        name.chop(1);
    return name;
}

// ---- System facts ------------------------------------------------------------------------

QString ENV_Variable(const QString& name)
{
    // An unset variable and an empty one both give an empty text; callers treat them alike.
    return qEnvironmentVariable(name.toLocal8Bit().constData()).remove(QChar(0));
}

QString ENV_SpecialFolder(TENV_FOLDER folder)
{
    const TENV_PROBE_INPUT& in = env().input;
    QString path;
    switch (folder) {
    case TENV_FOLDER::Desktop:
        path = !in.desktopFolder.isEmpty() ? in.desktopFolder : ENVF_SpecialFolder(folder);
        break;
    case TENV_FOLDER::DesktopDirectory:
        path = !in.desktopDirectory.isEmpty() ? in.desktopDirectory : ENVF_SpecialFolder(folder);
        break;
    case TENV_FOLDER::LocalAppData:
        path = !in.localAppData.isEmpty() ? in.localAppData : ENVF_SpecialFolder(folder);
        break;
    case TENV_FOLDER::RoamingAppData:
        path = !in.roamingAppData.isEmpty() ? in.roamingAppData : ENVF_SpecialFolder(folder);
        break;
    case TENV_FOLDER::Home:
    case TENV_FOLDER::Documents:
        path = ENVF_SpecialFolder(folder);
        break;
    }
    return withoutSlash(path);
}

QString ENV_RuleLine(int count, bool doubleLine)
{
    return QString(qMax(0, count), doubleLine ? u'=' : u'-');
}

QString ENV_Processors()
{
    // If set, the variable is returned as it stands, without a check that it is a number;
    // otherwise Qt's count is used.
    const QString n = ENV_Variable(QStringLiteral("NUMBER_OF_PROCESSORS"));
    return n.isEmpty() ? QString::number(QThread::idealThreadCount()) : n;
}

// ---- Locale numbers and language codes ----------------------------------------------------

const QList<TENV_LOCALE>& ENV_LocaleTable()
{
    using L = QLocale;
    // The first entry of a language is its default for territories the table does not list.
    static const QList<TENV_LOCALE> table = {
        {0x0407, "DEU", L::German, L::Germany},       {0x0807, "DES", L::German, L::Switzerland},
        {0x0C07, "DEA", L::German, L::Austria},       {0x1007, "DEL", L::German, L::Luxembourg},
        {0x1407, "DEC", L::German, L::Liechtenstein},
        {0x0409, "ENU", L::English, L::UnitedStates}, {0x0809, "ENG", L::English, L::UnitedKingdom},
        {0x0C09, "ENA", L::English, L::Australia},    {0x1009, "ENC", L::English, L::Canada},
        {0x1409, "ENZ", L::English, L::NewZealand},   {0x1809, "ENI", L::English, L::Ireland},
        {0x1C09, "ENS", L::English, L::SouthAfrica},
        {0x040C, "FRA", L::French, L::France},        {0x080C, "FRB", L::French, L::Belgium},
        {0x0C0C, "FRC", L::French, L::Canada},        {0x100C, "FRS", L::French, L::Switzerland},
        {0x140C, "FRL", L::French, L::Luxembourg},
        {0x0410, "ITA", L::Italian, L::Italy},        {0x0810, "ITS", L::Italian, L::Switzerland},
        {0x0C0A, "ESN", L::Spanish, L::Spain},        {0x080A, "ESM", L::Spanish, L::Mexico},
        {0x0413, "NLD", L::Dutch, L::Netherlands},    {0x0813, "NLB", L::Dutch, L::Belgium},
        {0x0816, "PTG", L::Portuguese, L::Portugal},  {0x0416, "PTB", L::Portuguese, L::Brazil},
        {0x041D, "SVE", L::Swedish, L::Sweden},       {0x081D, "SVF", L::Swedish, L::Finland},
        {0x0406, "DAN", L::Danish, L::Denmark},
        {0x0414, "NOR", L::NorwegianBokmal, L::Norway}, {0x0814, "NON", L::NorwegianNynorsk, L::Norway},
        {0x040B, "FIN", L::Finnish, L::Finland},      {0x040F, "ISL", L::Icelandic, L::Iceland},
        {0x0415, "PLK", L::Polish, L::Poland},        {0x0405, "CSY", L::Czech, L::Czechia},
        {0x041B, "SKY", L::Slovak, L::Slovakia},      {0x0424, "SLV", L::Slovenian, L::Slovenia},
        {0x040E, "HUN", L::Hungarian, L::Hungary},    {0x041A, "HRV", L::Croatian, L::Croatia},
        {0x0418, "ROM", L::Romanian, L::Romania},     {0x0402, "BGR", L::Bulgarian, L::Bulgaria},
        {0x0408, "ELL", L::Greek, L::Greece},         {0x041F, "TRK", L::Turkish, L::Turkey},
        {0x0419, "RUS", L::Russian, L::Russia},       {0x0422, "UKR", L::Ukrainian, L::Ukraine},
        {0x0425, "ETI", L::Estonian, L::Estonia},     {0x0426, "LVI", L::Latvian, L::Latvia},
        {0x0427, "LTH", L::Lithuanian, L::Lithuania}, {0x046E, "LBX", L::Luxembourgish, L::Luxembourg},
        {0x043A, "MLT", L::Maltese, L::Malta},
    };
    return table;
}

bool ENV_LocaleOf(const QLocale& locale, quint16& lcid, QString& code)
{
    const QList<TENV_LOCALE>& table = ENV_LocaleTable();
    // Points into the static table, so it remains valid after the loops.
    const TENV_LOCALE* found = nullptr;
    for (const TENV_LOCALE& e : table)
        if (e.language == locale.language() && e.territory == locale.territory()) {
            found = &e;
            break;
        }
    // Second pass, by language alone: German in Belgium has no entry of its own and gets the first
    // German one, 0x0407 "DEU". The order of the table's rows therefore matters.
    if (!found)
        for (const TENV_LOCALE& e : table)
            if (e.language == locale.language()) {
                found = &e;
                break;
            }
    lcid = found ? found->lcid : 0x0409;
    code = QString::fromLatin1(found ? found->code : "ENU");
    // True also for a match by language only; false means that the US English values are a mere
    // default.
    return found != nullptr;
}

TENV_LOCALE ENV_LocaleByLcid(quint16 lcid)
{
    for (const TENV_LOCALE& e : ENV_LocaleTable())
        if (e.lcid == lcid)
            return e;
    // No row of the table has number 0, so callers can recognise an unknown number by it.
    return {0, "", QLocale::AnyLanguage, QLocale::AnyTerritory};
}

// ---- Sound -------------------------------------------------------------------------------

bool SND_Available()
{
    if (audioHook())
        return audioHook()();
    return ENVF_SoundOutput();
}

// An empty function removes the hook. To influence ENV_Audio it must be set before ENV_Probe,
// which stores the answer.
void SND_SetAvailableHook(std::function<bool()> hook) { audioHook() = std::move(hook); }

void SND_PlayResource(const QString& resourceName, bool wait, bool loop)
{
    Q_UNUSED(wait);
    Q_UNUSED(loop);
    UI_View().playSound(resourceName);
}
