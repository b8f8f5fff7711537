// The shell's logic without a screen: layout, busy view, notifications, dialogs, sounds,
// dropped files, start-up and shutdown.
#include "myProg/device/busy.h"
#include "myProg/device/display.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/notify.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/shell/drop.h"
#include "myProg/shell/helpmenu.h"
#include "myProg/shell/resetall.h"
#include "myProg/shell/startup.h"
#include "udLib/dictionary.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/fil.h"
#include "utLib/log.h"
#include "utLib/uiview.h"
#include "utLib/render/render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Runs the shell's functions against a recording view in place of a window: the code under test
// writes properties, pictures, dialogs and sounds into the view, and the tests read them back by
// control name. Time comes from a virtual clock and log lines arrive through a tap. View, log,
// busy state and notifications are reached through global functions, so the fixture resets them
// before and after each of its tests. The derived Startup fixture adds a temporary folder
// environment and counts quit requests, for the tests of the start-up sequence.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is emptied before the tap goes in, and the view is installed before resetAll(),
        // so what the reset writes already lands in this fixture.
        LOG_Reset();
        LOG_SetTap([this](const QString& line) { log.append(line); });
        UI_SetView(&view);
        resetAll();
    }
    void TearDown() override
    {
        // The reset still needs a view and a tap to write to. Both are detached afterwards,
        // because they point into this fixture and would dangle once it is destroyed.
        resetAll();
        UI_SetView(nullptr);
        LOG_SetTap(nullptr);
        LOG_Reset();
    }
    QVariant p(const char* control, TViewProp prop) const { return view.prop(QString::fromLatin1(control), prop); }
    QRect geometry(const QString& c) const
    {
        return QRect(view.prop(c, TViewProp::Left).toInt(), view.prop(c, TViewProp::Top).toInt(),
                     view.prop(c, TViewProp::Width).toInt(), view.prop(c, TViewProp::Height).toInt());
    }
    // Gives the position of the first matching line, or -1, so callers can check the order of two
    // lines as well as their presence.
    int logIndex(const QString& part) const
    {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].contains(part))
                return i;
        return -1;
    }

    // Declared first, so it exists before the view and the log and is destroyed after them.
    TScopedVirtualClock clock;
    TRecordingView view;
    QStringList log;
};

// The folder must exist already, since opening a file does not create one. A failed assertion
// leaves only this helper; the calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x\n");
}
} // namespace

// In mode 1 the display (500 x 200) stands above the key panel of the same size, with the side
// panel to the right over the full height of 400.
TEST_F(Shell, LayoutPlacesKeysLedsAndPanelsOnce)
{
    DSP_SetLayout(1);
    EXPECT_EQ(geometry(QStringLiteral("IMG_DotMatrix")), QRect(0, 0, 500, 200));
    EXPECT_EQ(geometry(QStringLiteral("PNL_Keys")), QRect(0, 200, 500, 200));
    // Centres are relative to the key panel: keys 0 to 2 form the top row, 3 and 4 the middle one,
    // 5 stands alone below.
    const QPoint centres[6] = {{90, 33}, {250, 33}, {410, 33}, {170, 100}, {330, 100}, {250, 166}};
    const QStringList captions{"Esc", "▲", "Ok", "◀", "▶", "▼"};
    for (int n = 0; n < 6; ++n) {
        const QRect shape = geometry(QStringLiteral("SHP_KeyT%1").arg(n));
        EXPECT_EQ(shape.size(), QSize(55, 55));
        // One pixel of tolerance, because centres are whole pixels. A 55 pixel key at left 143
        // spans 143 to 197, which gives 170.
        EXPECT_LE(qAbs(shape.center().x() - centres[n].x()), 1);
        EXPECT_LE(qAbs(shape.center().y() - centres[n].y()), 1);
        // The label is inset by 10 on each side, so it measures 35 x 35 inside the 55 x 55 shape.
        EXPECT_EQ(geometry(QStringLiteral("LB_KeyT%1").arg(n)), shape.adjusted(10, 10, -10, -10));
        EXPECT_EQ(view.prop(QStringLiteral("LB_KeyT%1").arg(n), TViewProp::Caption).toString(), captions[n]);
        EXPECT_GT(view.prop(QStringLiteral("LB_KeyT%1").arg(n), TViewProp::FontSize).toInt(), 5);
    }
    // The LEDs sit on the middle key row under the outer columns: 83 + 7 = 90 and 403 + 7 = 410
    // across, 93 + 7 = 100 down.
    EXPECT_EQ(geometry(QStringLiteral("SHP_SysLED")), QRect(83, 93, 15, 15));
    EXPECT_EQ(geometry(QStringLiteral("SHP_PwrLED")), QRect(403, 93, 15, 15));
    EXPECT_EQ(p("PNL_SideCar", TViewProp::Left).toInt(), 500);
    EXPECT_EQ(p("PNL_SideCar", TViewProp::Height).toInt(), 400);
    EXPECT_EQ(p("Form1", TViewProp::Width).toInt(), 630);
    EXPECT_EQ(p("Form1", TViewProp::Height).toInt(), 400);
    EXPECT_EQ(p("PNL_Keys", TViewProp::BrushColor).toUInt(), 0xC0C0C0u);
    EXPECT_TRUE(p("PNL_Keys", TViewProp::Visible).toBool());

    // The same mode again changes nothing.
    view.setProp(QStringLiteral("PNL_Keys"), TViewProp::Left, 77);
    // Left was moved to 77 by hand. Laying out again would put it back to 0, so the surviving 77
    // shows that the repeated mode was ignored.
    DSP_SetLayout(1);
    EXPECT_EQ(p("PNL_Keys", TViewProp::Left).toInt(), 77);
    // Other modes (clamped to 0..3) lay out nothing.
    DSP_SetLayout(9);
    EXPECT_EQ(DSP_State().layoutMode, 3);
    EXPECT_EQ(p("PNL_Keys", TViewProp::Left).toInt(), 77);
}

// Follows one operation through its states: busy, abort requested, ended. The steps build on each
// other and cannot be reordered.
TEST_F(Shell, BusyViewMenusAbortAndAcknowledge)
{
    UI_SetBusyMode(true);
    EXPECT_TRUE(UI_Busy);
    for (const char* menu : {"MM_File", "MM_Language", "MM_Dataset", "MM_Help"})
        EXPECT_FALSE(p(menu, TViewProp::Enabled).toBool()) << menu;
    EXPECT_TRUE(p("BTN_Abort", TViewProp::Visible).toBool());
    EXPECT_EQ(p("BTN_Abort", TViewProp::Caption).toString(), QStringLiteral("ABORT"));
    EXPECT_FALSE(p("IMG_DotMatrix", TViewProp::Visible).toBool());
    EXPECT_FALSE(p("BTN_PicUpdate", TViewProp::Visible).toBool());
    EXPECT_EQ(p("PB_Flash", TViewProp::ProgressMax).toInt(), 1000);

    // The abort request re-enables everything but File at once.
    EXPECT_FALSE(UI_RequestAbort());
    // The return value reads the other way round: false means the request was taken, true means
    // there was nothing to abort.
    EXPECT_TRUE(UI_AbortRequested);
    EXPECT_FALSE(p("BTN_Abort", TViewProp::Enabled).toBool());
    // File stays locked until the operation has really ended; the request alone does not release
    // it.
    EXPECT_FALSE(p("MM_File", TViewProp::Enabled).toBool());
    for (const char* menu : {"MM_Language", "MM_Dataset", "MM_Help"})
        EXPECT_TRUE(p(menu, TViewProp::Enabled).toBool()) << menu;

    // The operation's end: no wait, the abort was requested already.
    UI_SetAcknowledgeWait(true);
    // With the wait switched on, this call would hold until OK is pressed. The abort flag set
    // above already counts as that press, so it returns at once.
    UI_SetBusyMode(false);
    EXPECT_FALSE(UI_Busy);
    EXPECT_TRUE(p("MM_File", TViewProp::Enabled).toBool());
    EXPECT_FALSE(p("BTN_Abort", TViewProp::Visible).toBool());
    EXPECT_TRUE(p("BTN_PicUpdate", TViewProp::Visible).toBool());
    EXPECT_TRUE(p("IMG_DotMatrix", TViewProp::Visible).toBool());
    EXPECT_TRUE(p("PNL_Keys", TViewProp::Visible).toBool());
    EXPECT_FALSE(p("MMO_FirmLog", TViewProp::Visible).toBool());

    // Without a busy view the request is not taken.
    EXPECT_TRUE(UI_RequestAbort());
}

// The request is decided by the busy flag, not by what a view reports of the button: a view
// need not keep (or show) BTN_Abort at all.
TEST_F(Shell, AbortRequestFollowsTheBusyFlagNotTheButton)
{
    UI_SetBusyMode(true);
    view.setProp(QStringLiteral("BTN_Abort"), TViewProp::Visible, false);
    EXPECT_FALSE(UI_RequestAbort());
    EXPECT_TRUE(UI_AbortRequested);
    UI_SetBusyMode(false);

    view.setProp(QStringLiteral("BTN_Abort"), TViewProp::Visible, true);
    UI_ResetBusy();
    EXPECT_TRUE(UI_RequestAbort());
    EXPECT_FALSE(UI_AbortRequested);
}

// Ending the busy view blocks inside UI_SetBusyMode(false). The probe is called from that wait and
// plays the user; without it nothing here would press OK.
TEST_F(Shell, BusyViewEndWaitsForOk)
{
    UI_SetAcknowledgeWait(true);
    UI_SetBusyMode(true);
    int passes = 0;
    bool okShownWhileWaiting = false;
    UI_SetAcknowledgeProbe([&] {
        // Overwritten on each pass, so the value checked later is that of the fifth. The abort
        // button is reused as the OK button during the wait.
        okShownWhileWaiting = p("BTN_Abort", TViewProp::Caption).toString() == QLatin1String("OK")
            && p("BTN_Abort", TViewProp::Visible).toBool() && !p("PB_Flash", TViewProp::Visible).toBool();
        // Abort and OK share this one entry point. Exactly five passes show that the wait ends
        // with the pass that sets the flag.
        if (++passes == 5)
            UI_RequestAbort();   // the user presses OK
    });
    const qint64 start = clock.clock.nowNs();
    UI_SetBusyMode(false);
    EXPECT_EQ(passes, 5);
    EXPECT_TRUE(okShownWhileWaiting);
    // The clock is virtual, so it has moved only if the wait itself advanced it.
    EXPECT_GT(clock.clock.nowNs(), start);   // waited on the clock
    EXPECT_FALSE(UI_Busy);
    EXPECT_FALSE(p("BTN_Abort", TViewProp::Visible).toBool());
}

TEST_F(Shell, BusyViewForcesTheDeviceContactDown)
{
    int cleared = 0;
    // The callback returning true makes a single tick enough to reach contact state 1.
    WATCH_Init(devWatch, {}, [&] { ++cleared; }, [] { return true; }, {}, {});
    WATCH_Tick(devWatch, true);
    ASSERT_EQ(devWatch.cur, 1);
    UI_SetBusyMode(true);
    EXPECT_EQ(devWatch.cur, 0);
    // The count runs from WATCH_Init() on, so the 2 covers the set-up and the tick as well as the
    // switch to busy.
    EXPECT_EQ(cleared, 2);
    UI_SetBusyMode(false);
}

// The list keeps the order of adding, oldest first, while the picture is drawn the other way
// round. Index 0 is therefore the lowest strip.
TEST_F(Shell, NotificationsCountDownAndStackNewestOnTop)
{
    NOFY_Add(QStringLiteral("first"), 0x0000FF, 2, QStringLiteral("a"));
    NOFY_Add(QStringLiteral("second"), 0x00FF00, 0, QStringLiteral("b"));   // stays until clicked
    NOFY_Add(QStringLiteral("third"), 0xFF0000, 1, QStringLiteral("c"));
    ASSERT_EQ(NOFY_List().size(), 3);
    // An entry holds the remaining and the full time in milliseconds, the colour in hex, the
    // fourth argument and the text. Two seconds give 2000 twice.
    EXPECT_EQ(NOFY_List()[0], QStringLiteral("2000¦2000¦FF¦a¦first"));
    EXPECT_TRUE(p("PNL_Nofy", TViewProp::Visible).toBool());
    // Three strips of 100 pixels each.
    EXPECT_EQ(p("PNL_Nofy", TViewProp::Height).toInt(), 300);
    EXPECT_EQ(p("PNL_Nofy", TViewProp::Top).toInt(), 50);

    // Newest on top: blue strip above green above red (colours 0xBBGGRR).
    const QImage img = UI_RenderPicture(view.image(QStringLiteral("IMG_Nofy")));
    ASSERT_EQ(img.size(), QSize(500, 300));
    EXPECT_EQ(img.pixelColor(480, 50), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(480, 150), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(480, 250), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(250, 0), QColor(224, 224, 224));   // grey line on the top row
    EXPECT_EQ(img.pixelColor(250, 99), QColor(224, 224, 224));
    // The bar uses the strip's own colour darkened: 255 * 500 / 1000 gives 127 and 255 * 750 /
    // 1000 gives 191, both rounded down.
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 127));        // time bar outline, 500 per mille
    EXPECT_EQ(img.pixelColor(7, 7), QColor(0, 0, 191));        // bar, 750 per mille

    // A tick takes 1000 off each timed entry and drops those that reach zero. An entry added with
    // 0 seconds has no countdown and stays at 0.
    NOFY_Tick();
    ASSERT_EQ(NOFY_List().size(), 2);   // "third" ran out
    EXPECT_TRUE(NOFY_List()[0].startsWith(QStringLiteral("1000¦")));
    EXPECT_TRUE(NOFY_List()[1].startsWith(QStringLiteral("0¦0¦")));
    NOFY_Tick();
    ASSERT_EQ(NOFY_List().size(), 1);
    // Only the untimed entry is left, and a further tick must not remove it.
    NOFY_Tick();
    EXPECT_EQ(NOFY_List().size(), 1);
    // Clearing also takes untimed entries, and the panel disappears with the last one.
    NOFY_Clear();
    EXPECT_TRUE(NOFY_List().isEmpty());
    EXPECT_FALSE(p("PNL_Nofy", TViewProp::Visible).toBool());
}

TEST_F(Shell, NotificationPanelIsCutToTheWindow)
{
    view.setProp(QStringLiteral("Form1"), TViewProp::Width, 630);
    view.setProp(QStringLiteral("Form1"), TViewProp::Height, 400);
    for (int i = 0; i < 4; ++i)
        NOFY_Add(QStringLiteral("n%1").arg(i), 0x00FFFF, 5);
    // Four strips would need 400 pixels, the whole window height; the panel gets 200.
    EXPECT_EQ(p("PNL_Nofy", TViewProp::Height).toInt(), 200);
    // Centred across the window: (630 - 500) / 2 = 65.
    EXPECT_EQ(p("PNL_Nofy", TViewProp::Left).toInt(), 65);
}

TEST(NotificationTime, OptionIsClampedToOneHour)
{
    // Zero, negative numbers and text that is no number all end at 1. A result of 0 would make a
    // notification stay until it is clicked.
    const struct { const char* text; int seconds; } cases[] = {
        {"10", 10}, {"0", 1}, {"abc", 1}, {"", 1}, {"-5", 1}, {"3600", 3600}, {"99999", 3600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NOFY_ClampDisplayTime(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

TEST_F(Shell, GreetingAtWindowCreation)
{
    NOFY_Create();
    ASSERT_EQ(NOFY_List().size(), 1);
    EXPECT_TRUE(NOFY_List()[0].startsWith(QStringLiteral("3000¦3000¦808080¦")));
    // The version is asked from the environment, so the test holds for whatever version is built.
    EXPECT_TRUE(NOFY_List()[0].endsWith(QStringLiteral("¦Varnoluxe ") + ENV_AppVersion()));
}

TEST_F(Shell, MessageDialogTitlesAndCaptionsFollowTheDictionary)
{
    // Without a dictionary the built-in texts apply: a German title, but English button captions.
    LANG_Finalize();
    MSG_Dialog(QStringLiteral("x"), MSG_Error, MSG_BtnOK | MSG_BtnCancel, MSG_BtnCancel);
    ASSERT_EQ(view.dialogs.size(), 1);
    EXPECT_EQ(view.dialogs[0].title, QStringLiteral("Fehler"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("cancel"), view.dialogs[0].buttonCaptions), QStringLiteral("Cancel"));
    // The default goes to the view as a button number, while the offered buttons go as combined
    // flags.
    EXPECT_EQ(view.dialogs[0].defaultButton, 3);
    EXPECT_EQ(view.dialogs[0].buttons, MSG_BtnOK | MSG_BtnCancel);

    ASSERT_TRUE(LANG_Load(QStringLiteral(":/DICT_0001")));
    MSG_Dialog(QStringLiteral("x"), MSG_Error, MSG_BtnOK, MSG_BtnOK);
    EXPECT_EQ(view.dialogs[1].title, QStringLiteral("Error"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("cancel"), view.dialogs[1].buttonCaptions), QStringLiteral("Abort"));
    EXPECT_EQ(STR_LookupPair(QStringLiteral("yes"), view.dialogs[1].buttonCaptions), QStringLiteral("&Yes"));
    LANG_Finalize();

    EXPECT_TRUE(MSG_Title(MSG_Custom).isEmpty());
}

TEST_F(Shell, VersionLabelClickShowsItsHintOnly)
{
    LB_DevVerClick();
    EXPECT_TRUE(view.dialogs.isEmpty());
    // The hint is the text of the dialog; as long as it is empty, a click does nothing.
    UI_Hint(QStringLiteral("LB_DevVer"), QStringLiteral("built 2024-01-02"));
    LB_DevVerClick();
    ASSERT_EQ(view.dialogs.size(), 1);
    EXPECT_EQ(view.dialogs[0].type, MSG_Information);
    EXPECT_EQ(view.dialogs[0].text, QStringLiteral("built 2024-01-02"));
}

TEST_F(Shell, SoundNumbersUseTheLowSevenBits)
{
    // Examples: 128 + 30 keeps 30, and 256 + 47 = 303 keeps 47. Numbers 63 and 127 have no sound
    // of their own and fall back to the beep.
    const struct { int n; const char* heard; } cases[] = {
        {0, "SND_ALRIGHT"}, {23, "SND_EXOTIC"}, {62, "SND_SCHEISSTAG"}, {63, "BEEP"},
        {127, "BEEP"}, {128 + 30, "SND_KEY"}, {256 + 47, "SND_WOING"},
    };
    for (const auto& c : cases) {
        view.sounds.clear();
        SND_Play(c.n);
        ASSERT_EQ(view.sounds.size(), 1);
        EXPECT_EQ(view.sounds[0], QString::fromLatin1(c.heard)) << c.n;
    }
    view.sounds.clear();
    SND_Result(true);
    SND_Result(false);
    EXPECT_EQ(view.sounds, QStringList({"SND_KEY", "SND_DUCK"}));
}

TEST_F(Shell, DroppedFolderAndFileAreBothImported)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    touch(folder + QStringLiteral("/b.txt"));
    touch(folder + QStringLiteral("/sub/a.txt"));
    touch(dir.filePath(QStringLiteral("single.hex")));
    // Paths are handled in the order given. The missing file and the 2000 character name add
    // nothing and do not stop the rest.
    const QStringList got = DROP_Collect({dir.filePath(QStringLiteral("single.hex")), folder,
                                          dir.filePath(QStringLiteral("missing.txt")), QString(2000, u'x')});
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("single.hex")));
    EXPECT_TRUE(got[1].endsWith(QStringLiteral("sub/a.txt")));   // subfolders first
    EXPECT_TRUE(got[2].endsWith(QStringLiteral("folder/b.txt")));

    DROP_Files({dir.filePath(QStringLiteral("single.hex")), folder});
    int imported = 0;
    for (const QString& l : log)
        imported += l.contains(QStringLiteral("DroppedFile=<"));
    // One file dropped directly plus two found in the folder.
    EXPECT_EQ(imported, 3);
    EXPECT_EQ(view.sounds.count(QStringLiteral("SND_KEY")), 1);   // once after all imports
    EXPECT_EQ(view.sounds.last(), QStringLiteral("SND_KEY"));
}

TEST_F(Shell, DroppingAnEmptyFolderImportsNothing)
{
    QTemporaryDir dir;
    DROP_Files({dir.path()});
    // The whole list is compared, so the success sound must be absent too.
    EXPECT_EQ(view.sounds, QStringList{QStringLiteral("SND_WOING")});
    EXPECT_EQ(logIndex(QStringLiteral("DroppedFile=<")), -1);
}

// Adds a program folder and user folders below a temporary directory, so that start-up works on
// these and not on the real user's. Quit requests are counted, as no event loop runs here.
class Startup : public Shell {
protected:
    void SetUp() override
    {
        Shell::SetUp();
        ASSERT_TRUE(dir.isValid());
        ENV_Reset();
        TENV_PROBE_INPUT in;
        in.programFile = dir.filePath(QStringLiteral("prog/Varnoluxe"));
        // The folder has to be made before touch() can create the program file in it.
        QDir().mkpath(dir.filePath(QStringLiteral("prog")));
        touch(in.programFile);
        in.desktopFolder = dir.filePath(QStringLiteral("desk"));
        in.desktopDirectory = dir.filePath(QStringLiteral("desk2"));
        in.localAppData = dir.filePath(QStringLiteral("local"));
        in.roamingAppData = dir.filePath(QStringLiteral("roaming"));
        ENV_Probe(in);
        LOG_SetTap([this](const QString& line) { log.append(line); });
        SYS_State().quitLoop = [this] { ++quits; };
    }
    void TearDown() override
    {
        // The language and the environment are released first, while the base fixture's view and
        // log tap still stand.
        LANG_Finalize();
        ENV_Reset();
        Shell::TearDown();
    }
    QTemporaryDir dir;
    int quits = 0;
};

TEST_F(Startup, SequenceLogsItsStepsAndParameters)
{
    SYS_FormCreate(QSize(1920, 1080), QSize(762, 607));
    // Centred on the screen: (1920 - 762) / 2 = 579 and (1080 - 607) / 2 = 236, rounded down.
    EXPECT_EQ(p("Form1", TViewProp::Left).toInt(), 579);
    EXPECT_EQ(p("Form1", TViewProp::Top).toInt(), 236);
    EXPECT_EQ(p("Form1", TViewProp::Caption).toString(), QStringLiteral("Calvestrin Flash Tool"));
    EXPECT_EQ(supTimer.intervalMs, 1000);
    EXPECT_TRUE(supTimer.enabled);

    SYS_Initialize({QStringLiteral("one"), QStringLiteral("two words")});
    const QStringList steps{"SYS_Initialize()", "AppYear=<2020>", "SYS_LoadSettings()", "LANG_Initialize()",
                            "prmCnt=<2>", "autoProcessParam[1]=<one>", "autoProcessParam[2]=<two words>",
                            "SYS_Initialize(done)"};
    // Each step must be found behind the one before it. A missing line gives -1, which is not
    // greater than any earlier position, so it fails as well.
    int last = -1;
    for (const QString& s : steps) {
        const int i = logIndex(s);
        EXPECT_GT(i, last) << s.toStdString();
        last = i;
    }
    // Parameters with AutoQuit on (the default): the loop is asked to end.
    EXPECT_EQ(quits, 1);
    // Asking the loop to end also requests an abort.
    EXPECT_TRUE(UI_AbortRequested);

    SYS_FormDestroy();
    EXPECT_GE(logIndex(QStringLiteral("Action=<CloseApplication>")), 0);
}

TEST_F(Startup, NoParametersNoQuit)
{
    SYS_FormCreate(QSize(800, 600), QSize(762, 607));
    SYS_Initialize({});
    EXPECT_GE(logIndex(QStringLiteral("prmCnt=<0>")), 0);
    EXPECT_EQ(logIndex(QStringLiteral("autoProcessParam[")), -1);
    // AutoQuit is on by default here too; the missing parameters alone keep the program running.
    EXPECT_EQ(quits, 0);
    SYS_FormDestroy();
}

TEST_F(Startup, SecondStartMessagePlaysItsSound)
{
    EXPECT_TRUE(SYS_AppMessage(SYS_MsgSecondInstance));
    // An unknown message number is reported as not handled and plays nothing, as the single sound
    // below confirms.
    EXPECT_FALSE(SYS_AppMessage(0x0444));
    EXPECT_EQ(view.sounds, QStringList{QStringLiteral("SND_EXOTIC")});
}

// Without a program to show it, "Open log file" says where the log is, as the system writes paths.
TEST_F(Shell, OpenLogFileNamesTheFileWhenNothingCanShowIt)
{
    QTemporaryDir dir;
    TENV_PROBE_INPUT in;
    in.programFile = dir.filePath(QStringLiteral("Tool"));
    in.tempFolder = dir.filePath(QStringLiteral("Temp"));
    ASSERT_TRUE(ENV_Probe(in));
    const QString logFile = QDir::toNativeSeparators(ENV_LogFile());
    FIL_SetOpenHook([](const QString&) { return false; });
    MM_HelpOpenLogFileClick();
    FIL_SetOpenHook(nullptr);
    ENV_Reset();
    ASSERT_EQ(view.dialogs.size(), 1);
    EXPECT_TRUE(view.dialogs[0].text.contains(logFile)) << view.dialogs[0].text.toStdString();
    EXPECT_TRUE(view.dialogs[0].text.contains(QLatin1String("qrsflash log")));
}
