#include "envfixture.h"
#include "ordinaryuser.h"
#include "qtprint.h"

#include "myProg/device/settings.h"
#include "utLib/chkfile.h"
#include "utLib/inifile.h"

namespace {

// Raw bytes, so that the byte order mark can be checked before any decoding.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList linesOf(const QString& path, TCHK_ENCODING* encoding = nullptr)
{
    QStringList lines;
    CHK_ReadLines(path, lines, encoding);
    return lines;
}

// Stands in for the main window. Screen and desktop differ by 40 pixels in height, which shows
// which one a calculation used: the default top of 240 is (1080 - 600) / 2, from the screen, while
// the lower limit of 1039 comes from the desktop.
class FakeWindow : public TSettingsWindow {
public:
    QRect frame() const override { return rect; }
    QSize screenSize() const override { return {1920, 1080}; }
    QSize desktopSize() const override { return {1920, 1040}; }
    void moveTo(int left, int top) override { rect.moveTo(left, top); }
    QRect rect{5, 5, 800, 600};
};

class Settings : public EnvFixture {
protected:
    // The order matters: the base sets up the tree, old settings are dropped, the probe fixes the
    // paths, and the window is registered last because a reset would drop it. If the probe fails,
    // the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        EnvFixture::SetUp();
        SYS_ResetSettings();
        ASSERT_TRUE(probe(QStringLiteral("prog/Varnoluxe")));
        SYS_SetSettingsWindow(&window);
    }
    void TearDown() override
    {
        // Settings are reset while the window still exists, since fixture members are destroyed
        // only after TearDown.
        SYS_ResetSettings();
        EnvFixture::TearDown();
    }
    FakeWindow window;
};

} // namespace

TEST_F(EnvFixture, ReadOrWriteDefault)
{
    const QString path = at(QStringLiteral("opt.ini"));
    // Without a path there is nothing to read or write, and the result is empty rather than the
    // default.
    EXPECT_EQ(INI_ReadDefault(QString(), QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")), QString());
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_TRUE(bytesOf(path).startsWith("\xFF\xFE"));  // a new file is UTF-16LE
    EXPECT_EQ(linesOf(path), (QStringList{"[Flash]", "Debug=0"}));

    // Hand-edited file: other case, blanks, comments, quotes, an empty value.
    touch(path, "; service options\r\n[flash]\r\n  debug = 1 \r\nExperimental=\r\nNote=\"a b\"\r\n\r\n[Interface]\r\nUsbLatency=4\r\n");
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("Note"), QStringLiteral("0")), QStringLiteral("a b"));
    // An empty value counts as missing: the default is returned and written into the existing
    // line, keeping its place and spelling.
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("FLASH"), QStringLiteral("Experimental"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("UseExecutive"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Notifications"), QStringLiteral("DisplayTime"), QStringLiteral("10")), QStringLiteral("10"));
    TCHK_ENCODING encoding;
    // A new key goes behind the last filled line of its section, before the blank line, and a new
    // section goes to the end. Comments and untouched lines keep their exact text.
    EXPECT_EQ(linesOf(path, &encoding),
              (QStringList{"; service options", "[flash]", "  debug = 1 ", "Experimental=1", "Note=\"a b\"",
                           "UseExecutive=1", "", "[Interface]", "UsbLatency=4", "[Notifications]", "DisplayTime=10"}));
    EXPECT_EQ(encoding, TCHK_ENCODING::CodePage);  // an 8-bit options file stays 8-bit

    // An empty default is written back on every read while the value stays empty.
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Config"), QStringLiteral("Device"), QString()), QString());
    EXPECT_TRUE(linesOf(path).contains(QStringLiteral("Device=")));
}

TEST_F(EnvFixture, AKeyMissingFromItsSectionIsNeitherReadNorWrittenInTheNext)
{
    const QString path = at(QStringLiteral("opt.ini"));
    touch(path, "[Flash]\r\nDebug=0\r\n\r\n[Probe]\r\nExperimental=1\r\n");
    TIniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.read(QStringLiteral("Flash"), QStringLiteral("Experimental")), QString());
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("Experimental"), QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_EQ(linesOf(path), (QStringList{"[Flash]", "Debug=0", "Experimental=0", "", "[Probe]", "Experimental=1"}));
    EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Probe"), QStringLiteral("Experimental"), QStringLiteral("0")), QStringLiteral("1"));
}

TEST_F(EnvFixture, AnOptionsFileThatCannotBeReadStaysAsItIs)
{
    // Not readable for this user, in a folder it may write: reading a key gives the default and
    // the file is never replaced by that one key.
    ASSERT_TRUE(TOrdinaryUser::reachable(root.path()));
    const QString folder = at(QStringLiteral("prog"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(TOrdinaryUser::reachable(folder, true));
    const QString path = folder + QStringLiteral("/qrsflash.ini");
    const QByteArray kept("[Flash]\r\nDebug=1\r\n");
    touch(path, kept);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::WriteOther));
    {
        TOrdinaryUser user;
        if (!user.ok())
            GTEST_SKIP() << "no ordinary user to run as";
        EXPECT_EQ(INI_ReadDefault(path, QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0")), QStringLiteral("0"));
    }
    EXPECT_EQ(bytesOf(path), kept);
}

TEST_F(EnvFixture, OptionsBeforeAndAfterTheProbe)
{
    // Before the probe there is no options file, so the default comes back and nothing is written.
    EXPECT_EQ(OPT_Read(QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("7")), QStringLiteral("7"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("honk.ini")));
    ASSERT_TRUE(probe(QStringLiteral("prog/Tool")));
    EXPECT_EQ(OPT_ReadInt(QStringLiteral("Interface"), QStringLiteral("UsbLatency"), 2), 2);
    EXPECT_TRUE(OPT_ReadBool(QStringLiteral("Flash"), QStringLiteral("UseExecutive"), true));
    EXPECT_TRUE(linesOf(ENV_AppSettings()).contains(QStringLiteral("UsbLatency=2")));
}

TEST_F(Settings, FirstRunWritesCompleteFileAndShutdownAddsSize)
{
    SYS_LoadSettings();
    const QString path = at(QStringLiteral("prog/Varnoluxe.ini"));
    EXPECT_EQ(SYS_SettingsFile(), path);
    EXPECT_TRUE(bytesOf(path).startsWith("\xFF\xFE"));
    // The options of the probe share the file (same program name, not on the desktop).
    EXPECT_EQ(linesOf(path), (QStringList{"[DebugLogging]", "Ticks=0", "Stamp=0", "dTime=0",
                                          "[Config]", "Version=0", "AutoQuit=1", "MenuAutoHotKeys=0", "Device=",
                                          "[Window]", "x0=560", "y0=240"}));
    EXPECT_TRUE(SYS_Settings().autoQuit);
    EXPECT_FALSE(SYS_Settings().menuAutoHotKeys);
    EXPECT_EQ(window.rect.topLeft(), QPoint(560, 240));

    window.rect = QRect(100, 50, 810, 610);
    SYS_SaveSettings(QStringLiteral("QRS-480V A1B2"));
    TIniFile ini(path);
    ini.load();
    EXPECT_EQ(ini.read(QStringLiteral("Window"), QStringLiteral("x0")), QStringLiteral("100"));
    EXPECT_EQ(ini.read(QStringLiteral("Window"), QStringLiteral("dy")), QStringLiteral("610"));
    EXPECT_EQ(ini.read(QStringLiteral("Config"), QStringLiteral("Device")), QStringLiteral("QRS-480V A1B2"));

    SYS_ResetSettings();
    // The reset also forgot the window, so it is registered again before loading.
    SYS_SetSettingsWindow(&window);
    SYS_LoadSettings();
    EXPECT_EQ(SYS_Settings().preferredDevice, QStringLiteral("QRS-480V A1B2"));
    EXPECT_EQ(window.rect.topLeft(), QPoint(100, 50));
}

TEST_F(Settings, EightBitFileIsConvertedWithItsValues)
{
    const QString path = SYS_SettingsFile();
    // The probe in SetUp has already created this file as UTF-16, so it is removed to make room
    // for an 8-bit one.
    QFile::remove(path);
    // The literal is split after \xfc because a hex escape takes every hex digit that follows, and
    // the "f" of the next part would be swallowed.
    touch(path, "[Config]\r\nVersion=3\r\nAutoQuit=0\r\nMenuAutoHotKeys=TRUE\r\nDevice=Pr\xfc" "fger\xe4t\r\n[Window]\r\nx0=10\r\ny0=20\r\n");
    SYS_LoadSettings();
    TCHK_ENCODING encoding;
    const QStringList lines = linesOf(path, &encoding);
    EXPECT_EQ(encoding, TCHK_ENCODING::Utf16LE);
    EXPECT_EQ(lines, (QStringList{"[Config]", "Version=3", "AutoQuit=0", "MenuAutoHotKeys=TRUE",
                                  QStringLiteral("Device=Prüfgerät"), "[Window]", "x0=10", "y0=20"}));
    EXPECT_EQ(SYS_Settings().version, QStringLiteral("3"));
    EXPECT_FALSE(SYS_Settings().autoQuit);
    EXPECT_TRUE(SYS_Settings().menuAutoHotKeys);
    EXPECT_EQ(SYS_Settings().preferredDevice, QStringLiteral("Prüfgerät"));
}

TEST_F(Settings, WindowPositionStaysOnTheDesktop)
{
    // Positions are held within 0 to 1919 and 0 to 1039, so the top left corner stays on the
    // desktop. Text that is no number reads as 0, but an empty value takes the centred default of
    // 240.
    const struct { const char* x0; const char* y0; QPoint at; } cases[] = {
        {"-50", "-1", {0, 0}}, {"99999", "99999", {1919, 1039}}, {"abc", "", {0, 240}}, {"1919", "1039", {1919, 1039}},
    };
    for (const auto& c : cases) {
        TIniFile ini(SYS_SettingsFile());
        // Loading first keeps the other sections, since saving writes the whole file.
        ini.load();
        ini.write(QStringLiteral("Window"), QStringLiteral("x0"), QString::fromLatin1(c.x0));
        ini.write(QStringLiteral("Window"), QStringLiteral("y0"), QString::fromLatin1(c.y0));
        ASSERT_TRUE(ini.save());
        SYS_LoadSettings();
        EXPECT_EQ(window.rect.topLeft(), c.at) << c.x0 << "," << c.y0;
    }
}

TEST_F(Settings, NothingIsSavedWithoutTheFile)
{
    QFile::remove(SYS_SettingsFile());
    // Saving only updates an existing file; a deleted one is not created again at shutdown.
    SYS_SaveSettings(QString());
    EXPECT_FALSE(QFile::exists(SYS_SettingsFile()));
}

TEST_F(EnvFixture, DesktopProgramKeepsMainSettingsNextToIt)
{
    ASSERT_TRUE(probe(QStringLiteral("desk/Varnoluxe")));
    // This test uses the base fixture, which does not reset the settings, so it does so itself at
    // both ends.
    SYS_ResetSettings();
    SYS_LoadSettings();
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("desk/Varnoluxe.ini"))));
    // For a program on the desktop the two files part: options go to the roaming folder, while the
    // main settings stay beside the program without the options' section.
    EXPECT_EQ(ENV_AppSettings(), at(QStringLiteral("roaming/Varnoluxe/Varnoluxe.ini")));
    EXPECT_FALSE(linesOf(at(QStringLiteral("desk/Varnoluxe.ini"))).contains(QStringLiteral("[DebugLogging]")));
    SYS_ResetSettings();
}
