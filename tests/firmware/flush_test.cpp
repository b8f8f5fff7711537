// The flash service, the boot loader's byte protocol and the progress procedures.
#include "fwfixture.h"

#include "myProg/firmware/flush.h"
#include "myProg/firmware/update.h"
#include "sim/simboot.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"

#include <functional>

namespace {

// Image buffer with one instruction in each of the given rows.
QByteArray imageWithRows(std::initializer_list<int> rows)
{
    QByteArray image(0x100000, HEX_Blank);
    for (int r : rows) {
        const int at = r * 512;
        image[at] = char(r);
        image[at + 1] = 0x12;
        image[at + 2] = 0x34;
        image[at + 3] = 0x00;
    }
    return image;
}

// A boot loader that ends the erase with "X" alone, acknowledges everything else at once and
// takes finishMs to answer "b".
struct TTerseBootLoader : TSimPersonality {
    QByteArray rx;
    qint64 finishMs = 1;
    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override
    {
        rx.append(bytes);
        while (rx.size() >= 3) {
            const char c = rx.at(0);
            const int n = (quint8(rx.at(1)) << 8) | quint8(rx.at(2));
            const int len = c == 'f' ? 3 + n : 3;
            if (rx.size() < len)
                return;
            rx.remove(0, len);
            const char answer = c == 'e' ? 'X' : char(c - 32);
            dev.send(QByteArray(1, answer) + QByteArray(2, 0), tNs + (c == 'b' ? finishMs : 1) * 1'000'000);
        }
    }
};

int indexOf(const QStringList& lines, const QString& part)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(part))
            return i;
    return -1;
}

} // namespace

TEST_F(FwSim, ByteProtocolSendsFuseBytesOnlyWhenThereAreAny)
{
    struct Case {
        QByteArray fuses;
        QStringList commands;
    } cases[] = {
        {QByteArray::fromHex("AABB"), {"cmd 650000", "cmd 690000", "cmd 660002AABB", "cmd 620000"}},
        {QByteArray(), {"cmd 650000", "cmd 690000", "cmd 620000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.size());
        TearDown();
        SetUp();
        start();
        FLUSH_SetOptions({true, false});
        dev->runBootLoader(clock.clock.nowNs());
        ASSERT_TRUE(FLUSHY_WaitStart());
        // Rows 0 and 16 make the application whole, so "b" can start it.
        FLUSHY_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), imageWithRows({0, 8, 16, 20}), {}, c.fuses);
        EXPECT_EQ(UPD_State().code, 0u);
        QStringList sent;
        for (const QString& l : log)
            if (l.contains("cmd "))
                sent << l.mid(l.indexOf("cmd "));
        EXPECT_EQ(sent, c.commands);
        // The boot-loader row is never sent; the other goes out before the finish.
        EXPECT_EQ(indexOf(log, "PROG 0x0008"), -1);
        const int prog = indexOf(log, "PROG 0x0014");
        EXPECT_GE(prog, 0);
        EXPECT_LT(prog, indexOf(log, "cmd 620000"));
        EXPECT_EQ(boot->rowsWritten(), 3);
        if (!c.fuses.isEmpty()) {
            EXPECT_EQ(dev->flash.read(TSimFlash::ConfigBase) & 0xFF, 0xAAu);
            EXPECT_EQ(dev->flash.read(TSimFlash::ConfigBase + 2) & 0xFF, 0xBBu);
        }
        clock.clock.advanceMs(20);
        serGetRxBytes();
        EXPECT_EQ(dev->run(), TSimDevice::Run::Application);
    }
}

TEST_F(FwSim, AnAnswerOutOfStepEndsTheProgramPhase)
{
    // Three rows (20, 16, 0 in that order) and configuration bytes: one answer replaced.
    const struct {
        int row;
        char letter;
    } cases[] = {{1, 'B'}, {1, 'F'}, {2, 'B'}, {3, 'B'}, {3, 'F'}, {2, 'I'}, {1, 'X'}, {1, 'E'}, {3, 'A'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << " for row " << c.row);
        TearDown();
        SetUp();
        start();
        FLUSH_SetOptions({true, false});
        boot->faults.ackAtRow = c.row;
        boot->faults.ackLetter = c.letter;
        dev->runBootLoader(clock.clock.nowNs());
        ASSERT_TRUE(FLUSHY_WaitStart());
        FLUSHY_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), imageWithRows({0, 16, 20}), {}, QByteArray::fromHex("AA"));
        EXPECT_EQ(UPD_State().code, FLUSHY_OutOfStep);
        EXPECT_TRUE(UPD_State().text.startsWith(QStringLiteral("FLUSHY UNEXPECTED ANSWER %1").arg(quint8(c.letter), 2, 16, QChar('0')).toUpper()))
            << UPD_State().text.toStdString();
        // Nothing goes out after the lying answer: no further row, no finish.
        EXPECT_EQ(boot->rowsWritten(), c.row);
        EXPECT_FALSE(logged("cmd 620000"));
        EXPECT_EQ(PRO_Depth(), 0);
    }
}

TEST_F(FwSim, StartMessageIsTakenOnArrivalWithinAQuarterSecond)
{
    for (const bool bootLoaderRuns : {true, false}) {
        SCOPED_TRACE(bootLoaderRuns);
        TearDown();
        SetUp();
        start();
        FLUSH_SetOptions({true, false});
        if (bootLoaderRuns)
            dev->runBootLoader(clock.clock.nowNs());
        const qint64 t0 = clock.clock.nowNs();
        EXPECT_EQ(FLUSHY_WaitStart(), bootLoaderRuns);
        const qint64 ms = (clock.clock.nowNs() - t0) / 1'000'000;
        if (bootLoaderRuns) {
            EXPECT_LT(ms, 20);   // the three bytes' line time and the latency timer
            EXPECT_EQ(UPD_State().code, 0u);
        } else {
            EXPECT_EQ(ms, 250);
            EXPECT_EQ(UPD_State().code, 801u);
        }
    }
}

TEST_F(FwSim, EraseEndingWithoutPagesLeavesProgressAtZero)
{
    start();
    FLUSH_SetOptions({true, false});
    dev->setBootLoader(std::make_unique<TTerseBootLoader>());
    dev->runBootLoader(clock.clock.nowNs());
    FLUSHY_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), imageWithRows({}), {}, {});
    EXPECT_EQ(UPD_State().code, 0u);
    EXPECT_EQ(indexOf(log, "ERASE 0x"), -1);
    EXPECT_GE(indexOf(log, "FINISCH 0 0 171"), 0);
    EXPECT_EQ(PRO_Depth(), 0);
}

TEST_F(FwSim, AfterTheConfigurationBytesTheFinishMayTakeFourSeconds)
{
    for (qint64 ms : {3500, 4500}) {
        SCOPED_TRACE(ms);
        TearDown();
        SetUp();
        start();
        auto terse = std::make_unique<TTerseBootLoader>();
        terse->finishMs = ms;
        dev->setBootLoader(std::move(terse));
        dev->runBootLoader(clock.clock.nowNs());
        FLUSHY_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), imageWithRows({}), {}, QByteArray::fromHex("AA"));
        EXPECT_EQ(UPD_State().code, ms < 4000 ? 0u : 807u);
    }
}

TEST(FwRows, ListSkipsBootRowsAndPutsExtraRowsLast)
{
    const QByteArray image = imageWithRows({0, 8, 15, 20});
    const QStringList extra = {"0x800000:AABBCC", "0x800100:", "0x800200:DDEEFF"};
    QStringList list;
    const QList<TFLASH_ROW> rows = FLUSHY_RowList(FLUSH_DefaultInfo(FLUSH_TargetChip), image, extra, &list);
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list[0].startsWith("0000:001234"));
    EXPECT_TRUE(list[1].startsWith("0014:141234"));
    EXPECT_EQ(list[2], "8002:DDEEFF");   // sent first: the list goes out from its end
    EXPECT_EQ(list[3], "8000:AABBCC");
    EXPECT_EQ(list[0].size(), 5 + 2 * 384);
    // The rows themselves, as they go out, say the same as the dump's lines.
    ASSERT_EQ(rows.size(), list.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(FLUSH_RowLine(rows[i].row, rows[i].packed), list[i]);
    EXPECT_EQ(FLUSHY_RowList(FLUSH_DefaultInfo(FLUSH_TargetChip), image, {}).size(), 2);
    // The dump keeps an extra row's text as it came; the row holds its bytes.
    QStringList dump;
    const QList<TFLASH_ROW> exec = FLUSH_ExtraRows(FLUSH_DefaultInfo(FLUSH_TargetChip), {"0x800000:aabbcc"}, &dump);
    ASSERT_EQ(exec.size(), 1);
    EXPECT_EQ(exec[0].packed, QByteArray::fromHex("AABBCC"));
    EXPECT_EQ(dump, QStringList{"8000:aabbcc"});
}

TEST(FwFuses, TakenAsFarAsTheImageReaches)
{
    QByteArray image(int(HEX_ImageSize), HEX_Blank);
    for (int i = 0; i < 8; ++i)
        image[int(HEX_FuseIndex) + 4 * i] = char(0x10 + i);
    EXPECT_EQ(UPD_FuseBytes(image, 0x1F00027), QByteArray::fromHex("1011121314151617"));
    EXPECT_EQ(UPD_FuseBytes(image, HEX_FuseIndex + 4 * 2 + 1), QByteArray::fromHex("101112"));
    EXPECT_EQ(UPD_FuseBytes(image, 0x0AAFFF), QByteArray());   // no configuration records
}

TEST(FwProgress, OnlyTheOutermostLevelDrivesTheBar)
{
    TRecordingView view;
    UI_SetView(&view);
    auto pos = [&view] { return view.prop("PB_Flash", TViewProp::ProgressPos).toInt(); };
    PRO_Init("A", 0, 10, 0, false);
    PRO_Init("B", 0, 99, 0, false);
    EXPECT_EQ(view.prop("PB_Flash", TViewProp::ProgressMax).toInt(), 10);
    PRO_Set(5);
    EXPECT_EQ(pos(), 0);
    PRO_Exit();
    PRO_Set(3);
    EXPECT_EQ(pos(), 3);
    PRO_Exit();
    EXPECT_EQ(pos(), 10);
    PRO_Exit();   // unmatched: the next bar still starts
    PRO_Init("C", 0, 7, 0, false);
    EXPECT_EQ(view.prop("PB_Flash", TViewProp::ProgressMax).toInt(), 7);
    PRO_ExitAll();
    EXPECT_EQ(PRO_Depth(), 0);
    UI_SetView(nullptr);
}

TEST(FwProgress, PartsShareTheBarByTheirSecondsAndNeverGoBack)
{
    TRecordingView view;
    UI_SetView(&view);
    auto pos = [&view] { return view.prop("PB_Flash", TViewProp::ProgressPos).toInt(); };
    auto caption = [&view] { return view.prop("PB_Flash", TViewProp::Caption).toString(); };
    PRO_Init("RUN", 0, 1000, 0, false);
    PRO_SetParts(1, {{"A", 1}, {"B", 2}}, 0);   // 4 s in all, 1 s of them passed
    EXPECT_EQ(pos(), 250);
    EXPECT_TRUE(caption().startsWith("about 3 s left")) << caption().toStdString();
    PRO_Init("A", 0, 10, 0, false);
    PRO_Set(5);
    EXPECT_EQ(pos(), 375);
    PRO_Init("deeper", 0, 3, 0, false);   // a level inside a part leaves the bar alone
    PRO_Set(3);
    PRO_Exit();
    EXPECT_EQ(pos(), 375);
    PRO_Exit();
    EXPECT_EQ(pos(), 500);
    PRO_Init("not a part", 0, 4, 0, false);
    PRO_Set(4);
    PRO_Exit();
    EXPECT_EQ(pos(), 500);
    PRO_Init("B", 0, 4, 0, false);
    PRO_Set(2);
    EXPECT_EQ(pos(), 750);
    PRO_Set(1);
    EXPECT_EQ(pos(), 750);
    EXPECT_TRUE(caption().startsWith("about ")) << caption().toStdString();
    // A failure holds the bar where it is and takes the time left away.
    PRO_Hold();
    PRO_Set(4);
    PRO_ExitAll();
    EXPECT_EQ(pos(), 750);
    EXPECT_EQ(caption(), QString());
    UI_SetView(nullptr);
}

TEST_F(FwSim, GeometryWithoutAnAnswerOffersNoService)
{
    start({"app.fault.noReply=1"});
    const TBOOT_INFO b = FLUSH_GetInfo(false);
    EXPECT_EQ(b.capa, 0);
    EXPECT_EQ(b.rows, 0);
    EXPECT_FALSE(FLUSH_ErasePage(0x800));
}

TEST(FwGeometry, OnlyTheChipsOwnLayoutFits)
{
    TBOOT_INFO g = FLUSH_DefaultInfo(FLUSH_TargetChip);   // also makes the PIC24EP512GP806 the current chip
    g.capa = FLUSH_Capability;
    EXPECT_TRUE(FLUSH_GeometryFits(g));
    const struct {
        const char* what;
        std::function<void(TBOOT_INFO&)> change;
    } cases[] = {
        {"no answer at all", [](TBOOT_INFO& b) { b = TBOOT_INFO(); }},
        {"no flash service", [](TBOOT_INFO& b) { b.capa = 0; }},
        {"another row size", [](TBOOT_INFO& b) { b.rowAdr = 128; }},
        {"another packed row", [](TBOOT_INFO& b) { b.rowBytes = 192; }},
        {"fewer rows", [](TBOOT_INFO& b) { b.rows = 688; }},
        {"another page", [](TBOOT_INFO& b) { b.pagRows = 4; }},
        {"boot loader in row 0", [](TBOOT_INFO& b) { b.bootRowLo = 0; b.eraseLo = 0; }},
        {"rows upside down", [](TBOOT_INFO& b) { b.bootRowHi = 7; }},
        {"erase starts inside a page", [](TBOOT_INFO& b) { b.eraseLo = 0x900; b.bootRowLo = 9; }},
        {"erase reaches the application", [](TBOOT_INFO& b) { b.eraseHi = 0x1800; }},
        {"erase leaves boot rows out", [](TBOOT_INFO& b) { b.bootRowHi = 23; }},
        {"erase of nothing", [](TBOOT_INFO& b) { b.eraseHi = b.eraseLo; }},
        {"extra rows elsewhere", [](TBOOT_INFO& b) { b.extRowLo = 0x4000; }},
        {"too many extra rows", [](TBOOT_INFO& b) { b.extRowHi = 0x801F; }},
    };
    for (const auto& c : cases) {
        TBOOT_INFO b = g;
        c.change(b);
        EXPECT_FALSE(FLUSH_GeometryFits(b)) << c.what;
    }
    FLUSH_DefaultInfo(PIC_CHIP_NONE);
    EXPECT_FALSE(FLUSH_GeometryFits(g)) << "no current chip";
    picResetUnit();
}
