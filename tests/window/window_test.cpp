// The Qt window off screen: its controls and geometry, the live mirror of the simulated device,
// mouse keys, menus in the busy view, shortcuts of hidden items, drops and the second start.
#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/link.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/notify.h"
#include "myProg/device/settings.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/resetall.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/mainwindow.h"
#include "myProg/shell/ui/singleinstance.h"
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "udLib/dictionary.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/log.h"
#include "utLib/render/render.h"
#include "utLib/uiview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace {
// Builds the real window on top of the simulated device and checks it from both sides: the logic
// sets properties by control name and the tests look at the Qt widgets, or mouse events and clicks
// go into widgets and the tests look at the logic's state. Device time is virtual, so SUP_RunFor()
// moves the supervision on, while Qt's own events need the event loop or a direct send. The reset
// and the simulator come before the window in SetUp(), and the window goes first in TearDown().
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        LOG_Reset();
        LOG_SetTap([this](const QString& line) { log.append(line); });
        resetAll();
        QString error;
        ASSERT_TRUE(SIM_Install(QString(), &error)) << error.toStdString();
        form = std::make_unique<TForm1>();
        // The tests drive the supervision on the virtual clock: the window's supervision timer is
        // taken out of the view's reach, so it never ticks on the wall clock.
        autoStart = form->findChild<QTimer*>(QStringLiteral("TIM_AutoStart"));
        autoStart->stop();
        autoStart->setObjectName(QString());
        // The countdown of notifications now moves only when a test calls NOFY_Tick().
        form->findChild<QTimer*>(QStringLiteral("TIM_Nofy"))->stop();
        form->show();
    }
    void TearDown() override
    {
        // The window goes while the link and the simulator still exist, then the link is closed
        // before the simulator under it is removed. The tap goes late, so lines logged on the way
        // are still gathered; it captures this fixture and must not outlive it.
        form.reset();
        serClose();
        SIM_Uninstall();
        resetAll();
        LOG_SetTap(nullptr);
        LOG_Reset();
    }
    // Gives null when no child has both this name and this type. Menus and buttons need their type
    // named to reach their own methods.
    template <typename T = QWidget> T* w(const char* name) const
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    void mouse(QWidget* target, QEvent::Type type)
    {
        // A release carries no pressed buttons: the event names the button that changed and,
        // separately, those still held afterwards.
        QMouseEvent e(type, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // Sent directly, so the handler has finished when this returns and the result can be
        // checked at once.
        QApplication::sendEvent(target, &e);
    }
    // Counts matching lines; a line that holds the text twice counts once.
    int countLog(const QString& part) const
    {
        int n = 0;
        for (const QString& l : log)
            n += l.contains(part);
        return n;
    }

    // Declared before the window, so virtual time outlives it.
    TScopedVirtualClock clock;
    std::unique_ptr<TForm1> form;
    QTimer* autoStart = nullptr;
    QStringList log;
};
} // namespace

TEST_F(Window, ControlsCarryTheirSystemNamesAndTheLayoutGeometry)
{
    const char* names[] = {"IMG_DotMatrix", "PNL_Keys", "SHP_KeyT0", "SHP_KeyT5", "LB_KeyT0", "LB_KeyT5",
                           "SHP_SysLED", "SHP_PwrLED", "LB_DevType", "PNL_SideCar", "SHP_Device", "LB_Device",
                           "LB_CefPrj", "LB_CefHrs", "LB_DevPrj", "LB_DevHrs", "SHP_Update", "BTN_PicUpdate",
                           "BTN_Abort", "MMO_FirmLog", "PB_Flash", "PNL_Nofy", "IMG_Nofy"};
    for (const char* n : names)
        EXPECT_TRUE(w(n)) << n;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Calvestrin Flash Tool"));
    EXPECT_EQ(form->clientSize(), QSize(630, 400));
    EXPECT_EQ(w("IMG_DotMatrix")->geometry(), QRect(0, 0, 500, 200));
    EXPECT_EQ(w("PNL_Keys")->geometry(), QRect(0, 200, 500, 200));
    EXPECT_TRUE(w("PNL_Keys")->isVisible());
    EXPECT_EQ(w("SHP_KeyT3")->geometry(), QRect(143, 73, 55, 55));
    EXPECT_EQ(w("LB_KeyT3")->geometry(), QRect(153, 83, 35, 35));
    EXPECT_EQ(w<QLabel>("LB_KeyT3")->text(), QStringLiteral("◀"));
    EXPECT_EQ(w("SHP_SysLED")->geometry(), QRect(83, 93, 15, 15));
    EXPECT_EQ(w("PNL_SideCar")->geometry(), QRect(500, 0, 130, 400));
    // The busy view's controls take the display's place.
    EXPECT_EQ(w("PB_Flash")->geometry(), QRect(0, 380, 500, 20));
    EXPECT_EQ(w("MMO_FirmLog")->geometry(), QRect(0, 0, 500, 380));
    EXPECT_EQ(w("BTN_Abort")->geometry(), w("BTN_PicUpdate")->geometry());
    for (const char* menu : {"MM_File", "MM_Language", "MM_Dataset", "MM_Help"})
        EXPECT_TRUE(w<QMenu>(menu)) << menu;
    EXPECT_EQ(form->findChild<QShortcut*>(QStringLiteral("MM_FileQuitKey"))->key(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("MMHelpLog1"))->isVisible());
}

TEST_F(Window, MirrorsTheSimulatedDevice)
{
    // A second and a half of virtual time is enough for the supervision to find the device.
    SUP_RunFor(1500);
    ASSERT_EQ(devWatch.cur, 1);
    EXPECT_EQ(w<QLabel>("LB_DevPrj")->text(), QStringLiteral("QRS-480V"));
    EXPECT_TRUE(w<QPushButton>("BTN_PicUpdate")->isEnabled());
    // What the label shows is the mirror's picture, pixel for pixel.
    const QImage shown = w<QLabel>("IMG_DotMatrix")->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, UI_RenderPicture(DSP_Image(QStringLiteral("IMG_DotMatrix"))).convertToFormat(QImage::Format_RGB32));
    // Grabbing paints the widget itself, so a margin or scaling added by the label would show up
    // here.
    const QImage grabbed = w("IMG_DotMatrix")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grabbed, shown);
    EXPECT_EQ(grabbed.pixelColor(10, 10), DSP_ClrCell);

    // Pulling the device: "no device", a blank mirror; plugging it back reconnects.
    SIM_Device()->setApplication(nullptr);
    // Without an application the simulated device no longer answers, and a second is enough for
    // the contact to drop.
    SUP_RunFor(1000);
    EXPECT_EQ(devWatch.cur, 0);
    SIM_Device()->setApplication(std::make_unique<TSimApp>());
    // The new application has to be started, and at the present virtual time, before the
    // supervision can find it.
    SIM_Device()->runApplication(clock.clock.nowNs());
    SUP_RunFor(1500);
    EXPECT_EQ(devWatch.cur, 1);
}

TEST(WindowSounds, EveryNumberHasItsWaveResource)
{
    for (int n = 0; n < SND_Count; ++n) {
        QFile f(QStringLiteral(":/") + SND_Name(n));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << n;
        // A wave file begins with RIFF, a four byte length and WAVE, which makes exactly these 12
        // bytes.
        const QByteArray head = f.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << n;
        // Well above the size of a bare header, so a resource without samples fails.
        EXPECT_GT(f.size(), 2000) << n;
    }
}

TEST_F(Window, SupervisionTimerFollowsTheSupervision)
{
    // Gives the timer back the name that SetUp() removed, so the view can reach it again.
    autoStart->setObjectName(QStringLiteral("TIM_AutoStart"));
    SUP_SetTimer(321, true);
    EXPECT_TRUE(autoStart->isActive());
    // 321 differs from the 1000 used at start-up, so the interval must come from this call.
    EXPECT_EQ(autoStart->interval(), 321);
    SUP_SetTimer(321, false);
    EXPECT_FALSE(autoStart->isActive());
}

TEST_F(Window, RunTimeMenuItemsGoBeforeTheFixedOnesAndReplaceEachOther)
{
    QStringList clicked;
    const auto onTrigger = [&clicked](const QString& name) { clicked.append(name); };
    form->setMenuItems(QStringLiteral("MM_Language"),
                       {{QStringLiteral("MM_Language00"), QStringLiteral("Deutsch"), false},
                        {QStringLiteral("MM_Language01"), QStringLiteral("English"), true}},
                       onTrigger);
    // One item in place of two: the second call has to remove the earlier items and not add to
    // them.
    form->setMenuItems(QStringLiteral("MM_Language"),
                       {{QStringLiteral("MM_Language00"), QStringLiteral("Deutsch"), true}}, onTrigger);
    const QList<QAction*> actions = w<QMenu>("MM_Language")->actions();
    // The one run-time item and at least six fixed entries.
    ASSERT_GE(actions.size(), 7);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(actions[0]->isChecked());
    // The first fixed entry follows directly, so the English item of the first call is gone.
    EXPECT_EQ(actions[1]->objectName(), QStringLiteral("MM_LanguageSepa1"));
    actions[0]->trigger();
    EXPECT_EQ(clicked, QStringList{QStringLiteral("MM_Language00")});
    // The logic reaches the items by name, as it does the fixed ones.
    form->setProp(QStringLiteral("MM_Language00"), TViewProp::Checked, false);
    EXPECT_FALSE(actions[0]->isChecked());
    form->setProp(QStringLiteral("MM_Language"), TViewProp::Caption, QStringLiteral("Sprache"));
    EXPECT_EQ(w<QMenu>("MM_Language")->title(), QStringLiteral("Sprache"));
}

TEST_F(Window, MessageDialogShowsCaptionsAndAnswersThePressedButton)
{
    LANG_Finalize();
    const struct { int buttons, def; const char* press; int result; QStringList captions; } cases[] = {
        {MSG_BtnOK | MSG_BtnCancel, MSG_BtnCancel, "Cancel", MSG_ResCancel, {"OK", "Cancel"}},
        {MSG_BtnYes | MSG_BtnNo, MSG_BtnYes, "&No", MSG_ResNo, {"&Yes", "&No"}},
        {MSG_BtnAbort | MSG_BtnRetry, MSG_BtnRetry, "&Abort", MSG_ResAbort, {"&Abort"}},
    };
    for (const auto& c : cases) {
        QString title, defaultText;
        QStringList texts;
        // The dialog blocks in its own event loop, so the press is queued beforehand and runs once
        // the box is open. Texts are copied out because the box is gone when MSG_Dialog() returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            title = box->windowTitle();
            if (box->defaultButton())
                defaultText = box->defaultButton()->text();
            for (QAbstractButton* b : box->buttons()) {
                texts.append(b->text());
                // The click closes the box, and its button decides the result compared below.
                if (b->text() == QLatin1String(c.press))
                    b->click();
            }
        });
        EXPECT_EQ(MSG_Dialog(QStringLiteral("Text"), MSG_Error, c.buttons, c.def), c.result);
        EXPECT_EQ(title, QStringLiteral("Fehler"));
        for (const QString& caption : c.captions)
            EXPECT_TRUE(texts.contains(caption)) << caption.toStdString();
        EXPECT_FALSE(defaultText.isEmpty());
    }
}

TEST_F(Window, VersionLabelClickAndNotificationClick)
{
    int dialogs = 0;
    // Replaces the modal box, which would otherwise wait for an answer, and counts the requests.
    form->dialogHook = [&dialogs](const TDialogRequest&) { ++dialogs; return MSG_ResOK; };
    mouse(w("LB_DevVer"), QEvent::MouseButtonPress);
    mouse(w("LB_DevVer"), QEvent::MouseButtonRelease);
    EXPECT_EQ(dialogs, 0);   // no hint yet
    form->setProp(QStringLiteral("LB_DevVer"), TViewProp::Hint, QStringLiteral("build 17"));
    // The release is what triggers the label; no press is needed before it.
    mouse(w("LB_DevVer"), QEvent::MouseButtonRelease);
    EXPECT_EQ(dialogs, 1);

    // The greeting stands over the display until it runs out or is clicked away.
    EXPECT_TRUE(w("PNL_Nofy")->isVisible());
    // One strip of 100 pixels, centred across the window: (630 - 500) / 2 = 65.
    EXPECT_EQ(w("PNL_Nofy")->geometry(), QRect(65, 50, 500, 100));
    mouse(w("IMG_Nofy"), QEvent::MouseButtonPress);
    EXPECT_FALSE(w("PNL_Nofy")->isVisible());
    NOFY_Add(QStringLiteral("n"), 0x00FFFF, 1);
    EXPECT_TRUE(w("PNL_Nofy")->isVisible());
    // A one second notification is used up by a single tick, and the panel goes with the last
    // entry.
    NOFY_Tick();
    EXPECT_FALSE(w("PNL_Nofy")->isVisible());
}

TEST_F(Window, UpdateButtonRunsInTheBusyViewUntilOk)
{
    // The update button is only expected to be enabled once the device has been found.
    SUP_RunFor(1500);
    ASSERT_TRUE(w<QPushButton>("BTN_PicUpdate")->isEnabled());
    bool busyWhileWaiting = false;
    int firmLogLines = 0;
    // Called during the wait at the end of the update. Its click is the acknowledgement that lets
    // the run finish.
    UI_SetAcknowledgeProbe([&] {
        busyWhileWaiting = UI_Busy && w("MMO_FirmLog")->isVisible() && w("BTN_Abort")->isVisible()
            && w<QPushButton>("BTN_Abort")->text() == QLatin1String("OK");
        firmLogLines = w<QPlainTextEdit>("MMO_FirmLog")->document()->blockCount();
        w<QPushButton>("BTN_Abort")->click();   // the technician acknowledges
    });
    // The click runs the whole update and the wait inside this call, so the end state can be
    // checked on the next line.
    w<QPushButton>("BTN_PicUpdate")->click();
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_GT(firmLogLines, 3);
    EXPECT_FALSE(UI_Busy);
    EXPECT_TRUE(w("IMG_DotMatrix")->isVisible());
    EXPECT_TRUE(w("BTN_PicUpdate")->isVisible());
    EXPECT_TRUE(w<QMenu>("MM_File")->isEnabled());
    // The device is found again after the run.
    SUP_RunFor(3000);
    EXPECT_EQ(devWatch.cur, 1);
}

TEST_F(Window, MouseOnShapesAndLabelsHoldsKeys)
{
    mouse(w("SHP_KeyT0"), QEvent::MouseButtonPress);
    mouse(w("LB_KeyT5"), QEvent::MouseButtonPress);
    // Each key owns the bit of its number: key 0 is 0x01 and key 5 is 0x20, together 0x21.
    EXPECT_EQ(KEY_Flags, 0x21u);
    // Pressed on the shape, released on the label: both belong to the same key and act on the same
    // bit.
    mouse(w("LB_KeyT0"), QEvent::MouseButtonRelease);
    EXPECT_EQ(KEY_Flags, 0x20u);
    mouse(w("SHP_KeyT5"), QEvent::MouseButtonRelease);
    EXPECT_EQ(KEY_Flags, 0u);
}

TEST_F(Window, BusyViewDisablesMenusAndTheirShortcuts)
{
    auto* quit = form->findChild<QAction*>(QStringLiteral("MM_FileQuit"));
    auto* log1 = form->findChild<QShortcut*>(QStringLiteral("MMHelpLog1Key"));
    ASSERT_TRUE(quit && log1);

    // A hidden item still answers its key.
    emit log1->activated();
    emit log1->activated();
    EXPECT_EQ(countLog(QStringLiteral("Logging=")), 2);

    UI_SetBusyMode(true);
    EXPECT_FALSE(w<QMenu>("MM_File")->isEnabled());
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_FALSE(w("IMG_DotMatrix")->isVisible());
    EXPECT_TRUE(w("MMO_FirmLog")->isVisible());
    EXPECT_TRUE(w("BTN_Abort")->isVisible());
    EXPECT_FALSE(w("BTN_PicUpdate")->isVisible());
    emit log1->activated();
    EXPECT_EQ(countLog(QStringLiteral("Logging=")), 2);   // Help is disabled too
    // Quitting in the middle of an operation is refused in the same way, although the signal
    // arrives.
    emit form->findChild<QShortcut*>(QStringLiteral("MM_FileQuitKey"))->activated();
    EXPECT_FALSE(SYS_State().quitRequested);

    w<QPushButton>("BTN_Abort")->click();
    EXPECT_TRUE(UI_AbortRequested);
    // After the request Help is free again, while File waits for the end of the operation.
    EXPECT_TRUE(w<QMenu>("MM_Help")->isEnabled());
    EXPECT_FALSE(w<QMenu>("MM_File")->isEnabled());
    UI_SetBusyMode(false);
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_TRUE(w("IMG_DotMatrix")->isVisible());
    EXPECT_FALSE(w("BTN_Abort")->isVisible());
    EXPECT_TRUE(w("BTN_PicUpdate")->isVisible());
}

// The menu keys answer real key presses, also once a menu has been opened with the mouse; the
// items show their keys, separators no text and the fixed items no check box.
TEST_F(Window, MenuKeysAnswerAfterTheMouseOpenedAMenu)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QMenuBar* bar = form->menuBar();
    auto* help = w<QMenu>("MM_Help");
    const QPoint title = bar->actionGeometry(help->menuAction()).center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, title);
    EXPECT_TRUE(help->isVisible());
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());

    QTest::keyClick(form.get(), Qt::Key_F9);   // a hidden item's key
    EXPECT_EQ(countLog(QStringLiteral("Logging=")), 1);
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(SYS_State().quitRequested);

    auto* quit = form->findChild<QAction*>(QStringLiteral("MM_FileQuit"));
    EXPECT_EQ(quit->text(), QStringLiteral("Quit\t") + QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText));
    EXPECT_TRUE(quit->shortcut().isEmpty());
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("N3"))->text().isEmpty());
    UI_View().setProp(QStringLiteral("MM_LanguageAbout"), TViewProp::Checked, false);   // as the language menu does
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("MM_LanguageAbout"))->isCheckable());
}

// With MenuAutoHotKeys on, every title and item gets an accelerator of its own within its menu;
// off (the default), captions stay as they are.
TEST_F(Window, MenuAutoHotKeysGiveEachItemItsOwnLetter)
{
    EXPECT_EQ(w<QMenu>("MM_File")->title(), QStringLiteral("File"));
    SYS_Settings().menuAutoHotKeys = true;
    form->hide();
    form->show();
    const auto check = [](const QList<QAction*>& actions, const char* where) {
        QSet<QChar> letters;
        for (const QAction* a : actions) {
            if (a->isSeparator())
                continue;
            const qsizetype amp = a->text().indexOf(u'&');
            ASSERT_GE(amp, 0) << where << ": " << a->text().toStdString();
            EXPECT_FALSE(letters.contains(a->text()[amp + 1].toLower())) << where << ": " << a->text().toStdString();
            letters.insert(a->text()[amp + 1].toLower());
        }
    };
    check(form->menuBar()->actions(), "menu bar");
    for (const char* menu : {"MM_File", "MM_Language", "MM_Dataset", "MM_Help"})
        check(w<QMenu>(menu)->actions(), menu);
    EXPECT_EQ(w<QMenu>("MM_Dataset")->actions().value(3)->text(), QStringLiteral("I&mport settings"));
    UI_Caption(QStringLiteral("MM_DatasetExport"), QStringLiteral("Export"));   // as a language does
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("MM_DatasetExport"))->text().startsWith(QStringLiteral("&Export\t")));
    SYS_Settings().menuAutoHotKeys = false;
}

TEST_F(Window, BuiltInFirmwareIsDecodedOnlyAfterTheFirstFrame)
{
    // Shown, not yet drawn: the button waits for the image's version.
    EXPECT_EQ(countLog(QStringLiteral("inf=<")), 0);
    EXPECT_EQ(w<QPushButton>("BTN_PicUpdate")->text(), QStringLiteral("FLASH"));
    for (int i = 0; i < 100 && countLog(QStringLiteral("inf=<")) == 0; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(form->firstFrameDrawn());
    EXPECT_EQ(countLog(QStringLiteral("inf=<")), 1);
    EXPECT_EQ(w<QPushButton>("BTN_PicUpdate")->text(), QStringLiteral("FLASH\n") + FW_Current().version);
    EXPECT_NE(FW_Current().version, QStringLiteral("?"));
}

TEST_F(Window, AskingForTheImageBeforeTheFirstFrameDecodesItThen)
{
    EXPECT_FALSE(form->firstFrameDrawn());
    const QString version = FW_Current().version;   // an import or an update asks this early
    EXPECT_EQ(countLog(QStringLiteral("inf=<")), 1);
    EXPECT_EQ(w<QPushButton>("BTN_PicUpdate")->text(), QStringLiteral("FLASH\n") + version);
    for (int i = 0; i < 20 && !form->firstFrameDrawn(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(countLog(QStringLiteral("inf=<")), 1);   // decoded once
}

TEST_F(Window, DropOfAnEmptyFolderPlaysTheNothingSound)
{
    QTemporaryDir dir;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.path())});
    // The drop is not necessarily worked off inside this call, so the loop below lets events run
    // until a sound is logged, for 20 rounds at most.
    form->takeDrop(&data);
    for (int i = 0; i < 20 && form->soundLog.isEmpty(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // With an empty log the index is -1, and value() then gives an empty string, so the test fails
    // normally instead of reading out of range.
    EXPECT_EQ(form->soundLog.value(form->soundLog.size() - 1), QStringLiteral("SND_WOING"));
}

TEST_F(Window, SecondStartRaisesAndNotifiesTheFirst)
{
    // The process number keeps test runs at the same time from meeting on one name.
    const QString name = QStringLiteral("test_window_%1").arg(QCoreApplication::applicationPid());
    TSingleInstance first(name);
    ASSERT_TRUE(first.SYS_CheckSingleInstance());
    int notified = 0;
    // Runs from the event loop, after the second start has already been turned away.
    first.onSecondStart = [&] {
        ++notified;
        SYS_AppMessage(SYS_MsgSecondInstance);
    };
    TSingleInstance second(name);
    EXPECT_FALSE(second.SYS_CheckSingleInstance());
    // Ends as soon as the message arrives; the limit of 50 rounds keeps a lost message from
    // hanging the test.
    for (int i = 0; i < 50 && !notified; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(form->soundLog.contains(QStringLiteral("SND_EXOTIC")));
}

TEST_F(Window, StaleSocketOfACrashedCopyIsTakenOver)
{
    const QString name = QStringLiteral("test_window_stale_%1").arg(QCoreApplication::applicationPid());
    {
        // The inner scope ends the first holder before the next one asks for the same name. While
        // it lived, the check would give false.
        TSingleInstance crashed(name);
        ASSERT_TRUE(crashed.SYS_CheckSingleInstance());
    }
    TSingleInstance next(name);
    EXPECT_TRUE(next.SYS_CheckSingleInstance());
}

TEST_F(Window, CutIdentityValuesShowWhole)
{
    // Too long for its label, so the full text has to appear as the tooltip. The short text below
    // must take that tooltip away again.
    const QString longName = QStringLiteral("QRS480-MB-REV-C-2026");
    form->setProp(QStringLiteral("LB_DevPcb"), TViewProp::Caption, longName);
    EXPECT_EQ(w("LB_DevPcb")->toolTip(), longName);
    form->setProp(QStringLiteral("LB_DevPcb"), TViewProp::Caption, QStringLiteral("MB"));
    EXPECT_TRUE(w("LB_DevPcb")->toolTip().isEmpty());

    // An explicit hint takes precedence: the long caption set afterwards must not replace it.
    form->setProp(QStringLiteral("LB_DevVer"), TViewProp::Hint, QStringLiteral("build 17"));
    form->setProp(QStringLiteral("LB_DevVer"), TViewProp::Caption, longName);
    EXPECT_EQ(w("LB_DevVer")->toolTip(), QStringLiteral("build 17"));
}
