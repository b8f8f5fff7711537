#include "envfixture.h"
#include "qtprint.h"
#include "symlink.h"

#include "utLib/chkfile.h"
#include "utLib/fil.h"
#include "utLib/osfile.h"
#include "utLib/inifile.h"
#include "utLib/uiview.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

QStringList logLines()
{
    // Split at CR LF only: the adapter addresses are separated by a bare CR inside their line.
    QFile f(ENV_LogFile());
    f.open(QIODevice::ReadOnly);
    QStringList lines = CHK_DecodeText(f.readAll()).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

int filesBelow(const QString& folder)
{
    QStringList list;
    return FIL_FindFiles(folder, QStringLiteral("*"), list, 0, -1);
}

// Root writes into a file without write permission; then nothing is refused.
bool runsAsRoot()
{
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}
} // namespace

TEST_F(EnvFixture, ProgramFolderHoldsTempSettingsAndLog)
{
    // A program file that carries the build's version, as the tool's own does.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("prog"))));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), at(QStringLiteral("prog/Tool12"))));
    ASSERT_TRUE(probe(QStringLiteral("prog/Tool12")));
    EXPECT_FALSE(probe(QStringLiteral("prog/Tool12")));  // runs once
    EXPECT_EQ(ENV_AppName(), QStringLiteral("Tool"));
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("prog/")));
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("prog/Temp/")));
    EXPECT_EQ(ENV_LogFile(), at(QStringLiteral("prog/Temp/_protocol_.log")));
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("prog/Tool.ini")));
    EXPECT_EQ(ENV_AppTemp(), at(QStringLiteral("local/Tool/")));
    EXPECT_EQ(ENV_AppData(), at(QStringLiteral("roaming/Tool/")));
    EXPECT_FALSE(ENV_Desk());
    EXPECT_FALSE(ENV_Home());
    EXPECT_FALSE(ENV_Devl());
    EXPECT_EQ(ENV_Locale(), 0x0807);
    EXPECT_EQ(ENV_Country(), QStringLiteral("DES"));
    EXPECT_TRUE(ENV_Audio());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^V\\d\\d\\.\\d\\d")).match(ENV_AppVersion()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d:\\d\\d:\\d\\d$")).match(ENV_AppStamp()).hasMatch());

    // The log options were read with their defaults and written into the options file.
    TIniFile ini(ENV_AppSettings());
    ASSERT_TRUE(ini.load());
    for (const char* key : {"Ticks", "Stamp", "dTime"})
        EXPECT_EQ(ini.read(QStringLiteral("DebugLogging"), QString::fromLatin1(key)), QStringLiteral("0")) << key;

    const QStringList lines = logLines();
    const char* keys[] = {"Now", "Application", "AppVersion", "AppStamp", "AppName", "AppTemp",
                          "AppData", "WorkFolder", "TempFolder", "AppSettings", "DriveType",
                          "OperatingSystem", "Processors", "PlatformID", "MAC", "Locale", "Country",
                          "Audio", "StartTick", "tBase", "t1", "t1M", "User", "Home", "Desk", "Devl"};
    ASSERT_EQ(lines.size(), 1 + int(std::size(keys)) + 1);
    EXPECT_EQ(lines.first(), QStringLiteral("FileType=<LogFile>"));
    for (int i = 0; i < int(std::size(keys)); ++i) {
        EXPECT_TRUE(lines[i + 1].startsWith(QString::fromLatin1(keys[i]) + QStringLiteral("=<"))) << lines[i + 1].toStdString();
        EXPECT_TRUE(lines[i + 1].endsWith(u'>')) << lines[i + 1].toStdString();
    }
    EXPECT_EQ(lines.last(), QString(100, u'-'));
    EXPECT_EQ(LOG_HeaderLines(), lines.mid(1));
    EXPECT_EQ(lines[2], QStringLiteral("Application=<") + at(QStringLiteral("prog/Tool12")) + u'>');
    EXPECT_EQ(lines[16], QStringLiteral("Locale=<0x0807>"));
    EXPECT_EQ(lines[20], QStringLiteral("tBase=<0000000000989680,10000000>"));
    EXPECT_EQ(lines[21], QStringLiteral("t1=<0000000000002710,10000>"));
    EXPECT_EQ(lines[26], QStringLiteral("Devl=<False>"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^PlatformID=<[0-9A-F]{8}>$")).match(lines[14]).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DriveType=<(UNKNOWN|REMOVABLE|FIXED|REMOTE|CDROM|RAMDISK)>$")).match(lines[11]).hasMatch());
}

TEST_F(EnvFixture, LogOptionsComeFromTheOptionsFile)
{
    touch(at(QStringLiteral("prog/Tool.ini")), "[DebugLogging]\r\nTicks=1\r\nStamp= 0 \r\ndTime=true\r\n");
    ASSERT_TRUE(probe(QStringLiteral("prog/Tool.bin")));
    const TLOG_OPTIONS o = LOG_Options();
    EXPECT_TRUE(o.ticks);
    EXPECT_FALSE(o.stamp);
    EXPECT_TRUE(o.delta);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8} (\\.\\.\\.\\.|[0-9A-F]{4}) Now=<")).match(logLines().value(1)).hasMatch());
}

TEST_F(EnvFixture, DesktopAndRootUsePerUserFolders)
{
    ASSERT_TRUE(probe(QStringLiteral("desk/Tool.exe")));
    EXPECT_TRUE(ENV_Desk());
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("desk/")));  // the main settings stay next to the program
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/")));
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("roaming/Tool/Tool.ini")));
    EXPECT_TRUE(QFile::exists(ENV_AppSettings()));
    EXPECT_TRUE(QFile::exists(ENV_LogFile()));

    ENV_Reset();
    ASSERT_TRUE(probe(QStringLiteral("home/Desktop/Tool")));
    EXPECT_TRUE(ENV_Desk());

    ENV_Reset();
    TENV_PROBE_INPUT in;
    in.programFile = QStringLiteral("/Tool");
    in.localAppData = at(QStringLiteral("local"));
    in.roamingAppData = at(QStringLiteral("roaming"));
    ASSERT_TRUE(ENV_Probe(in));
    EXPECT_TRUE(ENV_Desk());
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/")));
}

TEST_F(EnvFixture, ReadOnlyProgramFolderWorksInTheUserFolder)
{
    touch(at(QStringLiteral("opt/Tool")));
    TENV_PROBE_INPUT in;
    in.programFile = at(QStringLiteral("opt/Tool"));
    in.localAppData = at(QStringLiteral("local"));
    in.roamingAppData = at(QStringLiteral("roaming"));
    in.programFolderWritable = false;  // as installed system-wide
    ASSERT_TRUE(ENV_Probe(in));
    EXPECT_TRUE(ENV_Desk());
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("roaming/Tool/")));
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("roaming/Tool/Tool.ini")));
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/")));
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("opt/Temp"))));
}

#ifndef _WIN32
// An installed program never writes beside its packaged files, not even when root may. The
// folders are those a Linux package manager fills; to a Windows build they are no system folders,
// and under Wine they would be the build machine's own.
TEST_F(EnvFixture, SystemProgramFolderIsNeverWritten)
{
    for (const char* program : {"/usr/bin/Tool", "/usr/local/bin/Tool", "/bin/Tool", "/usr/lib/x/../../bin/Tool"}) {
        ENV_Reset();
        TENV_PROBE_INPUT in;
        in.programFile = QString::fromLatin1(program);
        in.localAppData = at(QStringLiteral("local"));
        in.roamingAppData = at(QStringLiteral("roaming"));
        ASSERT_TRUE(ENV_Probe(in)) << program;
        EXPECT_TRUE(ENV_Desk()) << program;
        EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("roaming/Tool/"))) << program;
        EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("roaming/Tool/Tool.ini"))) << program;
        EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/"))) << program;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/bin/Temp")));
}
#endif

TEST_F(EnvFixture, BuildTreeWorksWithItsSourceFolder)
{
    // The test program's own work folder is given back however the case ends.
    const QByteArray testsOwn = qgetenv("QRS_WORK_FOLDER");
    const auto giveBack = qScopeGuard([&testsOwn] { qputenv("QRS_WORK_FOLDER", testsOwn); });
    qunsetenv("QRS_WORK_FOLDER");
    touch(at(QStringLiteral("src/CMakeLists.txt")), "project(Varnoluxe)\n");
    touch(at(QStringLiteral("src/build/CMakeCache.txt")),
          "# cache\nCMAKE_HOME_DIRECTORY:INTERNAL=" + at(QStringLiteral("src")).toUtf8() + "\n");
    ASSERT_TRUE(probe(QStringLiteral("src/build/app/Tool")));
    EXPECT_TRUE(ENV_Home());
    EXPECT_TRUE(ENV_Devl());
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("src/")));
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("src/build/app/Temp/")));  // fixed before the correction
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("src/Tool.ini")));

    // A run that must leave the source folder alone names its own work folder; a program outside a
    // build tree does not look at it.
    qputenv("QRS_WORK_FOLDER", at(QStringLiteral("own")).toLocal8Bit());
    ENV_Reset();
    ASSERT_TRUE(probe(QStringLiteral("src/build/app/Tool")));
    EXPECT_TRUE(ENV_Devl());
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("own/")));
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("own/Tool.ini")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("own"))).isDir());
    ENV_Reset();
    ASSERT_TRUE(probe(QStringLiteral("portable/Tool")));
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("portable/")));
    qunsetenv("QRS_WORK_FOLDER");

    // A cache whose source folder is gone is no development build.
    ENV_Reset();
    touch(at(QStringLiteral("b2/CMakeCache.txt")), "CMAKE_HOME_DIRECTORY:INTERNAL=/nonexistent/src\n");
    ASSERT_TRUE(probe(QStringLiteral("b2/bin/Tool")));
    EXPECT_FALSE(ENV_Home());
    EXPECT_EQ(ENV_WorkFolder(), at(QStringLiteral("b2/bin/")));
}

TEST_F(EnvFixture, TemporaryFolderIsEmptiedUpToOneHundredFiles)
{
    for (int n : {100, 101}) {
        ENV_Reset();
        const QString temp = at(QStringLiteral("p%1/Temp/").arg(n));
        for (int i = 0; i < n; ++i)
            touch(temp + (i % 10 == 0 ? QStringLiteral("all_FT01/") : QString()) + QStringLiteral("_f%1.txt").arg(i));
        ASSERT_TRUE(probe(QStringLiteral("p%1/Tool").arg(n)));
        // The fresh log is there in both cases; the old files only when there were too many.
        EXPECT_EQ(filesBelow(temp), n == 100 ? 1 : 102) << n;
        EXPECT_EQ(QFileInfo::exists(temp + QStringLiteral("all_FT01")), n == 101);
    }
}

TEST_F(EnvFixture, TemporaryFolderLosesOnlyWhatTheToolWroteThere)
{
    const QString temp = at(QStringLiteral("p/Temp/"));
    const QStringList own = {"_protocol_.log", "_text_.txt", "all_FT01/output.jsonl", "all_FT01/stderr.txt", "all_FT01/_protocol_.log",
                             "all_FT02/output.jsonl"};
    const QStringList others = {"notes.txt", "sub/_text_.txt", "all_FT02/mine.txt"};
    for (const QString& f : own + others)
        touch(temp + f, "x");
    ASSERT_TRUE(probe(QStringLiteral("p/Tool")));
    for (const QString& f : others)
        EXPECT_TRUE(QFile::exists(temp + f)) << f.toStdString();
    for (const QString& f : own.mid(1))
        EXPECT_FALSE(QFile::exists(temp + f)) << f.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("all_FT01")));
    EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("all_FT02")));
}

TEST_F(EnvFixture, TempFolderThatIsALinkIsRefused)
{
    // Two users share a program folder; one planted Temp as a link to the other's files.
    const QString victim = at(QStringLiteral("victim/"));
    touch(victim + QStringLiteral("_thesis.txt"), "years of work");
    touch(victim + QStringLiteral("_protocol_.log"), "not a log");
    QDir().mkpath(at(QStringLiteral("shared")));
    ASSERT_TRUE(TST_MakeSymbolicLink(victim, at(QStringLiteral("shared/Temp"))));
    ASSERT_TRUE(probe(QStringLiteral("shared/Tool")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("_thesis.txt")));
    QFile untouched(victim + QStringLiteral("_protocol_.log"));
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("not a log"));
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/")));
    EXPECT_TRUE(QFile::exists(ENV_LogFile()));
    QFile f(ENV_LogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(f.readAll().constData() + 2));
    EXPECT_TRUE(text.contains(QStringLiteral("TempFolderRefused=<") + at(QStringLiteral("shared/Temp/")) + QStringLiteral(": is a symbolic link>")))
        << text.toStdString();
}

#ifndef _WIN32
// The other user's Temp beside a shared program: neither emptied nor written, the per-user
// folder takes its place and the log says why.
TEST_F(EnvFixture, TempFolderOfAnotherUserIsRefused)
{
    if (!runsAsRoot())
        GTEST_SKIP() << "giving a folder to another user takes root";
    const QString temp = at(QStringLiteral("shared/Temp/"));
    const struct { const char* name; QByteArray data; } theirs[] = {{"_text_.txt", "theirs"}, {"_protocol_.log", "their log"}};
    for (const auto& f : theirs)
        touch(temp + QLatin1String(f.name), f.data);
    constexpr uid_t otherUser = 54321;
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), otherUser, otherUser), 0);
    ASSERT_TRUE(probe(QStringLiteral("shared/Tool")));
    EXPECT_EQ(ENV_TempFolder(), at(QStringLiteral("local/Tool/")));
    for (const auto& f : theirs) {
        QFile file(temp + QLatin1String(f.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.name;
        EXPECT_EQ(file.readAll(), f.data) << f.name;
    }
    const QString log = logLines().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("TempFolderRefused=<") + temp + QStringLiteral(": belongs to another user>")))
        << log.toStdString();
}
#endif

// Whether the program folder takes files is the system's own answer, not what the folder's
// attributes or mode bits suggest (an administrator's folder on Windows looks writable to
// everyone), and asking leaves nothing behind.
TEST_F(EnvFixture, FolderWritableIsWhetherAFileCanReallyBeMadeThere)
{
    QDir().mkpath(at(QStringLiteral("open")));
    QDir().mkpath(at(QStringLiteral("shut")));
    QFile::setPermissions(at(QStringLiteral("shut")), QFile::ReadOwner | QFile::ExeOwner);
    touch(at(QStringLiteral("plain")));
    const auto canMakeAFile = [](const QString& folder) {
        QFile f(folder + QStringLiteral("/made"));
        const bool made = QFileInfo(folder).isDir() && f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (made)
            f.remove();
        return made;
    };
    for (const char* rel : {"open", "shut", "missing", "plain"}) {
        const QString folder = at(QString::fromLatin1(rel));
        EXPECT_EQ(OSF_FolderWritable(folder), canMakeAFile(folder)) << rel;
    }
    EXPECT_TRUE(OSF_FolderWritable(at(QStringLiteral("open"))));
    EXPECT_FALSE(OSF_FolderWritable(at(QStringLiteral("missing"))));
    EXPECT_FALSE(OSF_FolderWritable(at(QStringLiteral("plain"))));
    EXPECT_TRUE(QDir(at(QStringLiteral("open"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    QFile::setPermissions(at(QStringLiteral("shut")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(EnvFixture, ProgramsSideBySideEachWriteTheirOwnLog)
{
    // Another program is at work in the folder: it holds the lock and its files stay.
    const QString temp = at(QStringLiteral("p/Temp/"));
    touch(temp + QStringLiteral("_protocol_.log"), "the other's log");
    QDir().mkpath(temp);
    const qintptr other = OSF_HoldFolder(temp);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(probe(QStringLiteral("p/Tool")));
    EXPECT_EQ(ENV_LogFile(), temp + QStringLiteral("_protocol_%1.log").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(QFile::exists(ENV_LogFile()));
    QFile theirs(temp + QStringLiteral("_protocol_.log"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("the other's log"));
    // Once it has ended, the next program keeps the usual name and empties the folder.
    OSF_ReleaseFolder(other);
    ENV_Reset();
    ASSERT_TRUE(probe(QStringLiteral("p/Tool")));
    EXPECT_EQ(ENV_LogFile(), temp + QStringLiteral("_protocol_.log"));
    EXPECT_EQ(filesBelow(temp), 1);
}

TEST_F(EnvFixture, LogThatCannotBeWrittenIsIncomplete)
{
    ASSERT_TRUE(probe(QStringLiteral("p/Tool")));
    LOG_Write(QStringLiteral("first"));
    EXPECT_FALSE(LOG_Incomplete());
    // The file can no longer be opened for writing (as on a read-only or full disk).
    QFile::setPermissions(ENV_LogFile(), QFileDevice::ReadOwner);
    LOG_Write(QStringLiteral("second"));
    EXPECT_EQ(LOG_Incomplete(), !runsAsRoot());
}

TEST_F(EnvFixture, LogNeverFollowsALinkSwappedInDuringARun)
{
    ASSERT_TRUE(probe(QStringLiteral("p/Tool")));
    const QString victim = at(QStringLiteral("victim.txt"));
    touch(victim, "mine");
    LOG_Write(QStringLiteral("first"));
    ASSERT_TRUE(QFile::remove(ENV_LogFile()));
    ASSERT_TRUE(TST_MakeSymbolicLink(victim, ENV_LogFile()));
    LOG_Write(QStringLiteral("second"));
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine"));
}

TEST_F(EnvFixture, TemporaryFolderGivenByTheCallerHoldsTheLogAndIsNeverEmptied)
{
    const QString given = at(QStringLiteral("runs/one"));
    touch(given + QStringLiteral("/output.jsonl"));
    touch(at(QStringLiteral("p/Temp/old.txt")));
    ASSERT_TRUE(probe(QStringLiteral("p/Tool"), QLocale(QLocale::German, QLocale::Switzerland), given));
    EXPECT_EQ(ENV_TempFolder(), given + u'/');
    EXPECT_EQ(ENV_LogFile(), given + QStringLiteral("/_protocol_.log"));
    EXPECT_TRUE(QFile::exists(ENV_LogFile()));
    EXPECT_TRUE(QFile::exists(given + QStringLiteral("/output.jsonl")));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("p/Temp/old.txt"))));   // the program's own is not touched either
}

TEST(Env, NamesVersionsAndDriveTypes)
{
    const struct { const char* path; const char* name; } names[] = {
        {"/x/Tool12.exe", "Tool"}, {"12.exe", "1"}, {"/a.b/Varnoluxe", "Varnoluxe"},
        {"qrsflash", "qrsflash"}, {"T1.2.exe", "T1."}, {"/x/99", "9"},
    };
    for (const auto& n : names)
        EXPECT_EQ(ENV_ProgramName(QString::fromUtf8(n.path)), QString::fromUtf8(n.name)) << n.path;

    EXPECT_EQ(ENV_VersionText(QStringLiteral("/nonexistent")), QStringLiteral("(unknown)"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^V\\d\\d\\.\\d\\d"))
                    .match(ENV_VersionText(QCoreApplication::applicationFilePath())).hasMatch());

    EXPECT_EQ(ENV_DriveTypeName(3), QStringLiteral("FIXED"));
    EXPECT_EQ(ENV_DriveTypeName(0), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(ENV_DriveTypeName(7), QString());
    EXPECT_EQ(ENV_DriveTypeName(-1), QString());
    EXPECT_EQ(ENV_RuleLine(3, true), QStringLiteral("==="));
    EXPECT_EQ(ENV_RuleText(), QString(100, u'-'));
}

TEST(Env, LocaleNumbersAndCodes)
{
    const struct { QLocale::Language l; QLocale::Territory t; quint16 lcid; const char* code; bool known; } cases[] = {
        {QLocale::German, QLocale::Germany, 0x0407, "DEU", true},
        {QLocale::German, QLocale::Austria, 0x0C07, "DEA", true},
        {QLocale::German, QLocale::Belgium, 0x0407, "DEU", true},   // the language's default
        {QLocale::English, QLocale::UnitedKingdom, 0x0809, "ENG", true},
        {QLocale::English, QLocale::UnitedStates, 0x0409, "ENU", true},
        {QLocale::French, QLocale::Switzerland, 0x100C, "FRS", true},
        {QLocale::Japanese, QLocale::Japan, 0x0409, "ENU", false},
        {QLocale::C, QLocale::AnyTerritory, 0x0409, "ENU", false},
    };
    for (const auto& c : cases) {
        quint16 lcid = 0;
        QString code;
        EXPECT_EQ(ENV_LocaleOf(QLocale(c.l, c.t), lcid, code), c.known) << c.code;
        EXPECT_EQ(lcid, c.lcid) << c.code;
        EXPECT_EQ(code, QString::fromLatin1(c.code));
    }
    EXPECT_EQ(QString::fromLatin1(ENV_LocaleByLcid(0x0807).code), QStringLiteral("DES"));
    EXPECT_EQ(ENV_LocaleByLcid(0x1234).lcid, 0);
    // Every number and code appears once.
    QSet<quint16> lcids;
    QSet<QString> codes;
    for (const TENV_LOCALE& e : ENV_LocaleTable()) {
        EXPECT_FALSE(lcids.contains(e.lcid)) << e.code;
        EXPECT_FALSE(codes.contains(QString::fromLatin1(e.code))) << e.code;
        lcids.insert(e.lcid);
        codes.insert(QString::fromLatin1(e.code));
    }
}

TEST(Env, MachineFactsHaveTheirForms)
{
    const QString macs = ENV_MacAddresses();
    for (const QString& mac : macs.split(u'\r', Qt::SkipEmptyParts))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(mac).hasMatch()) << mac.toStdString();
    EXPECT_FALSE(macs.contains(QLatin1String("00-00-00-00-00-00")));
    EXPECT_FALSE(ENV_WindowsName().isEmpty());
    EXPECT_TRUE(ENV_WindowsName().contains(QLatin1String("Build:")));
    EXPECT_FALSE(ENV_UserName().isEmpty());
    EXPECT_EQ(ENV_VolumeSerial(u'D'), 0u);
    EXPECT_GT(ENV_Processors().toInt(), 0);
    qputenv("QRS_TEST_VAR", QByteArray("a\0b", 3));
    EXPECT_EQ(ENV_Variable(QStringLiteral("QRS_TEST_VAR")), QStringLiteral("a"));  // the environment ends at NUL
    EXPECT_EQ(ENV_Variable(QStringLiteral("QRS_TEST_UNSET_VAR")), QString());
}

TEST(Env, SoundGoesToTheView)
{
    TRecordingView view;
    UI_SetView(&view);
    SND_PlayResource(QStringLiteral("SND_KLING"), true, true);  // never waits nor loops
    UI_SetView(nullptr);
    EXPECT_EQ(view.sounds, QStringList{"SND_KLING"});
    SND_SetAvailableHook([] { return false; });
    EXPECT_FALSE(SND_Available());
    SND_SetAvailableHook(nullptr);
}
