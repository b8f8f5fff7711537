// The device text table: reading it from the simulated device and looking texts up by key.
#include "simfixture.h"

#include "myProg/device/display.h"
#include "myProg/device/link.h"
#include "myProg/device/progress.h"
#include "usLib/serobj.h"
#include "utLib/fmt.h"

TEST_F(SimWindow, ReadsTheWholeTextTable)
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
    TSimApp* app = SIMAPP_Of(*dev);
    ASSERT_TRUE(app);
    dev->runApplication(clock.clock.nowNs());
    // The progress bar's positions, as the view is told them.
    struct TProgressView : TRecordingView {
        // Keeps every position in order, where the base view is asked only for a property's
        // current value; the call is passed on so that recording still works.
        QList<int> positions;
        void setProp(const QString& c, TViewProp p, const QVariant& v) override
        {
            if (c == QLatin1String("PB_Flash") && p == TViewProp::ProgressPos)
                positions.append(v.toInt());
            TRecordingView::setProp(c, p, v);
        }
    } bar;
    UI_SetView(&bar);
    PRO_Init(QString(), 0, 10000, PRO_BarColour, false);
    // Positions set by PRO_Init itself are dropped, leaving those of the read.
    bar.positions.clear();
    const bool read = DEV_ReadTexts(true);
    // The fixture's view returns before the result is asserted: a failing ASSERT leaves the
    // function, and the global pointer would be left on the local bar.
    UI_SetView(&view);
    ASSERT_TRUE(read);
    const QList<int>& progress = bar.positions;
    const QStringList& list = DEV_TextList();
    ASSERT_GT(list.size(), 1);
    // One position per entry, running from 0 to the full 10000.
    EXPECT_EQ(progress.size(), list.size());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 10000);
    for (const QString& line : list) {
        // A line is a four-digit key, a count and the texts, parted by ¦, so even an entry without
        // text has two separators.
        EXPECT_EQ(STR_GetField(line, 0).size(), 4) << line.toStdString();
        EXPECT_GE(line.count(QChar(0x00A6)), 2) << line.toStdString();
    }
}

TEST_F(SimWindow, CountRequestFailingGivesFalse)
{
    // No link: the count request gets no reply.
    EXPECT_FALSE(DEV_ReadTexts(false));
    EXPECT_TRUE(DEV_TextList().isEmpty());
    // A key that is not found gives its number in decimal between question marks.
    EXPECT_EQ(DEV_TextLookup(0x3000, 7, 0), QStringLiteral("?7?"));
}

TEST(TextLookup, KeysColumnsAndSharedSets)
{
    DEV_TextList() = QStringList{
        QStringLiteral("1012¦3¦Aus¦Off¦Arrêt"),
        QStringLiteral("D012¦2¦Shared¦Other"),
        QStringLiteral("1013¦1¦"),
    };
    int count = -1;
    quint32 key = 0;
    // 0x3000 + 0x12 = 0x3012 finds entry 1012, as bit 0x2000 is dropped from the key. Text columns
    // count from 0, so column 1 is Off, and the result comes back in quotes.
    EXPECT_EQ(DEV_TextLookup(0x3000, 0x12, 1, &count, &key), QStringLiteral("\"Off\""));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(key, 0x1012u);
    // 0xD000 + 0x12 masks to 0x9012, which only the shared entry D012 gives; its first text,
    // whatever column was asked.
    EXPECT_EQ(DEV_TextLookup(0xD000, 0x12, 2, &count, &key), QStringLiteral("\"Shared\""));
    EXPECT_EQ(key, 0xD012u);
    EXPECT_EQ(count, 2);
    // 0x13 is 19 in decimal.
    EXPECT_EQ(DEV_TextLookup(0x1000, 0x13, 0), QStringLiteral("?19?"));   // entry without text
    EXPECT_EQ(DEV_TextLookup(0x1000, 7, 0, &count), QStringLiteral("?7?"));
    EXPECT_EQ(count, 0);
    // The table is global and this test has no fixture to clear it.
    DEV_TextList().clear();
}

TEST_F(SimWindow, DeviceFallingSilentMidTableIsAskedOnce)
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
    dev->runApplication(clock.clock.nowNs());
    TSimApp* app = SIMAPP_Of(*dev);
    ASSERT_TRUE(app);
    int batches = 0;
    app->setTableService([&batches](int command, quint16 value, const QByteArray& payload, QByteArray& reply) {
        if (command != 0x1E || value != 0x0102)
            return false;
        if (payload == QByteArray("\xFF\xFF", 2)) {
            reply = QByteArray("\xE8\x03", 2);   // 1000 entries announced
            return true;
        }
        ++batches;
        return false;   // and then silence
    });
    const qint64 start = clock.clock.nowNs();
    EXPECT_TRUE(DEV_ReadTexts(false));
    EXPECT_EQ(batches, 2);   // the request and its one repeat
    EXPECT_EQ(DEV_TextList().size(), 1000);
    EXPECT_LT(clock.clock.nowNs() - start, 2'000'000'000);
}
