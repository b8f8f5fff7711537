// Keys and status: the masks the simulated device receives while keys are held, and how the
// status record is shown.
#include "simfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/keys.h"
#include "myProg/device/supervision.h"
#include "utLib/render/render.h"

namespace {
// Lays out a status record field by field: the tag at 0, six zero bytes, the LED at 10, three zero
// bytes, flagsA at 14 and flagsB at 15. The key states follow, then a block of 23 + 4 bytes with
// the seconds at its end, both through BIN_PutCounted.
QByteArray status(quint32 tag, quint8 led, quint8 flagsA, quint8 flagsB, const QByteArray& states,
                  quint32 seconds)
{
    QByteArray s = BIN_MakeLE(4, tag) + BIN_MakeLE(4, 0) + QByteArray(2, 0);
    s.append(char(led)).append(char(0)).append(BIN_MakeLE(2, 0));
    s.append(char(flagsA)).append(char(flagsB));
    BIN_PutCounted(s, states);
    BIN_PutCounted(s, QByteArray(23, 0) + BIN_MakeLE(4, seconds));
    return s;
}

// A brush that was never set is an invalid variant and reads as 0, which is black, so a missing
// update cannot pass for idle grey.
uint brush(const TRecordingView& v, int key)
{
    return v.prop(QStringLiteral("SHP_KeyT%1").arg(key), TViewProp::BrushColor).toUInt();
}
} // namespace

TEST_F(SimWindow, HeldKeysReachTheDeviceEveryTickAndTheReleaseOnce)
{
    // The recorder replaces the device's application, so it goes in before supervision starts to
    // talk to the device.
    TKeyRecorder* rec = recordKeys();
    startSupervision();
    runMs(1500);   // connected and identified
    ASSERT_EQ(devWatch.cur, 1);
    ASSERT_TRUE(rec->masks.isEmpty());

    KEY_Down(0);
    KEY_Down(5);
    runMs(500);
    const int held = int(rec->masks.size());
    EXPECT_GE(held, 3);
    // Each key is one bit of the mask: keys 0 and 5 give 0x01 + 0x20 = 0x21.
    for (const QByteArray& m : rec->masks)
        EXPECT_EQ(m, QByteArray("\x21", 1));
    EXPECT_TRUE(KEY_Flags & KEY_SentFlag);

    // Both keys go up before the clock runs again, so no tick sees key 5 alone and exactly one
    // further mask, the empty one, goes out.
    KEY_Up(0);
    KEY_Up(5);
    runMs(500);
    ASSERT_EQ(rec->masks.size(), held + 1);
    EXPECT_EQ(rec->masks.last(), QByteArray(1, '\0'));
    EXPECT_EQ(KEY_Flags, 0u);
}

// A click shorter than the poll period is held until a poll has sent it, then released.
TEST_F(SimWindow, AShortClickReachesTheDevice)
{
    TKeyRecorder* rec = recordKeys();
    startSupervision();
    runMs(1500);
    for (int click = 0; click < 3; ++click) {
        KEY_Down(2);
        runMs(click == 0 ? 0 : 10);
        KEY_Up(2);
        runMs(400);
    }
    QList<QByteArray> sequence;
    for (const QByteArray& m : rec->masks) {
        if (sequence.isEmpty() || sequence.last() != m)
            sequence.append(m);
    }
    const QByteArray down("\x04", 1), up(1, '\0');
    EXPECT_EQ(sequence, (QList<QByteArray>{down, up, down, up, down, up}));
    EXPECT_EQ(KEY_Flags, 0u);
}

TEST_F(SimWindow, KeysMoveTheDeviceMenuAndTheMirrorFollows)
{
    startSupervision();
    runMs(1500);
    const QImage home = UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix")));
    KEY_Down(2);   // Ok: into the menu
    runMs(300);
    KEY_Up(2);
    runMs(300);
    EXPECT_NE(UI_RenderPicture(view.image(QStringLiteral("IMG_DotMatrix"))), home);
    // The held key shows the device's state colour, the LED follows the status.
    KEY_Down(5);
    // The colour is checked while the key is still down; 0x808080 is the colour of an idle key.
    runMs(400);
    EXPECT_NE(brush(view, 5), 0x808080u);
    KEY_Up(5);
}

TEST_F(SimWindow, NoKeepAliveNorKeysWhileBusy)
{
    TKeyRecorder* rec = recordKeys();
    startSupervision();
    runMs(1500);
    UI_SetBusyMode(true);
    KEY_Down(1);
    // Counted after busy mode has begun, so earlier traffic drops out. The equality below rules
    // out every frame, keep-alives included, and not just key masks.
    const int frames = rec->app.frameCount();
    runMs(1000);
    EXPECT_EQ(rec->app.frameCount(), frames);
    EXPECT_TRUE(rec->masks.isEmpty());
    UI_SetBusyMode(false);   // no window: acknowledges itself
    runMs(500);
    // Key 1 has been down since before the release, so its mask goes out now without a new press.
    EXPECT_FALSE(rec->masks.isEmpty());
    KEY_Up(1);
}

class KeyStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        UI_SetView(&view);
        // Key state lives outside the fixture, and one of these tests ends with key 3 still down,
        // so every test starts from a reset.
        KEY_Reset();
    }
    void TearDown() override { UI_SetView(nullptr); }
    TRecordingView view;
};

TEST_F(KeyStatus, ShowsLedKeysAndHours)
{
    // The seconds are 45000, which is 12.5 hours and shows as 000012,500. Bit 0 of flagsA gives
    // key 0 the thick pen, and bit 1 of flagsB gives key 1 the red one. Colours carry blue in the
    // high byte, so 0x0000FF is red.
    KEY_HandleStatus(status(KEY_StatusTag, 7, 0x01, 0x02, QByteArray("\x10\x20\x30\x80", 4), 12 * 3600 + 1800));
    EXPECT_EQ(view.prop(QStringLiteral("SHP_SysLED"), TViewProp::BrushColor).toUInt(), 0x0080FFu);  // orange
    EXPECT_EQ(brush(view, 0), 0x00FF00u);
    EXPECT_EQ(brush(view, 1), 0x00FFFFu);
    EXPECT_EQ(brush(view, 2), 0x008000u);
    EXPECT_EQ(brush(view, 3), 0x0000FFu);
    EXPECT_EQ(brush(view, 4), 0x808080u);   // 4 state bytes: T4 and T5 idle
    EXPECT_EQ(brush(view, 5), 0x808080u);
    EXPECT_EQ(view.prop(QStringLiteral("SHP_KeyT0"), TViewProp::PenWidth).toInt(), 3);
    EXPECT_EQ(view.prop(QStringLiteral("SHP_KeyT1"), TViewProp::PenWidth).toInt(), 1);
    EXPECT_EQ(view.prop(QStringLiteral("SHP_KeyT1"), TViewProp::PenColor).toUInt(), 0x0000FFu);
    EXPECT_EQ(view.prop(QStringLiteral("SHP_KeyT0"), TViewProp::PenColor).toUInt(), 0u);
    EXPECT_EQ(view.prop(QStringLiteral("LB_DevHrs"), TViewProp::Caption).toString(), QStringLiteral("000012,500"));
}

TEST_F(KeyStatus, WrongTagSkipsTheWholeStep)
{
    // A key is held so that a mask would be due if the step went on past the tag check.
    KEY_Down(3);
    KEY_HandleStatus(status(0x19670007, 1, 0, 0, QByteArray(6, 16), 10));
    KEY_HandleStatus(QByteArray());
    EXPECT_FALSE(view.prop(QStringLiteral("SHP_SysLED"), TViewProp::BrushColor).isValid());
    EXPECT_FALSE(view.prop(QStringLiteral("LB_DevHrs"), TViewProp::Caption).isValid());
    EXPECT_FALSE(view.prop(QStringLiteral("SHP_KeyT0"), TViewProp::BrushColor).isValid());
    EXPECT_FALSE(KEY_Flags & KEY_SentFlag);   // no mask went out
}

TEST(KeyColours, StateAndLedTables)
{
    // 17, 33 and 49 share the colour of the value below them, but 18 and 129 fall back to idle
    // grey. Neither masking bit 0 nor looking at the high nibble alone would pass.
    const struct { quint8 state; quint32 colour; } cases[] = {
        {0, 0x808080}, {16, 0x00FF00}, {17, 0x00FF00}, {32, 0x00FFFF}, {33, 0x00FFFF},
        {48, 0x008000}, {49, 0x008000}, {128, 0x0000FF}, {18, 0x808080}, {129, 0x808080},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KEY_StateColour(c.state), c.colour) << int(c.state);
    EXPECT_EQ(KEY_LedColour(0), 0xC0C0C0u);
    EXPECT_EQ(KEY_LedColour(5), 0x00FF00u);
    EXPECT_EQ(KEY_LedColour(6), 0x0000FFu);
}
