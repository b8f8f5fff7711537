// Pin masks, bus traces, entry sequences, shift bit orders and executive packets, checked on the
// values the bridge really received.
#include "picbench.h"

#include <gtest/gtest.h>

namespace {

struct TPinCase {
    int res, pgc, pgd, led;
    quint8 bitRES, bitPGC, bitPGD, bitLED, nitLED, bitQLED;
};

TEST(PicCtrlBits, MasksFollowThePinNumbers)
{
    const TPinCase cases[] = {
        {0, 1, 2, 3, 0x01, 0x02, 0x04, 0x08, 0xF7, 0x80},
        {0, 1, 2, -1, 0x01, 0x02, 0x04, 0x00, 0xFF, 0x00},
        {3, 2, 1, 0, 0x08, 0x04, 0x02, 0x01, 0xFE, 0x10},
    };
    for (const TPinCase& c : cases) {
        picSetCtrlBits(c.res, c.pgc, c.pgd, c.led, 0, 0);
        const TCTRL_BITS& b = picCfg().ctrlBits;
        EXPECT_EQ(b.bitRES, c.bitRES);
        EXPECT_EQ(b.bitPGC, c.bitPGC);
        EXPECT_EQ(b.bitPGD, c.bitPGD);
        EXPECT_EQ(b.bitLED, c.bitLED);
        EXPECT_EQ(b.nitLED, c.nitLED);
        EXPECT_EQ(b.bitQLED, c.bitQLED);
        EXPECT_EQ(b.bitQRES, quint8(c.bitRES << 4));
        EXPECT_EQ(b.nitQPGD, quint8(~(c.bitPGD << 4)));
    }
    picResetUnit();
}

TEST(PicBus, WriteTraceShowsPgcThenPgd)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    ASSERT_TRUE(bench.linkOpen());
    picCfg().logLevel = PIC_LOG_BUS;
    picBusWrite(0x74);
    picBusWrite(0x34);
    const QStringList log = bench.logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("WR LH")));
    EXPECT_TRUE(log.contains(QStringLiteral("WR L1")));
    // The bridge passes levels of output pins only.
    EXPECT_EQ(pins.writes.mid(pins.writes.size() - 2), (QVector<quint8>{0x74, 0x30}));
}

TEST(PicBus, ShiftsLeaveAnAbsentLightAlone)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picSetCtrlBits(0, 1, 2, -1, 0, 0);
    picBusWrite(0x70);
    const int from = int(pins.writes.size());
    picSix(0x123456);
    picRegout();
    for (int i = from; i < pins.writes.size(); ++i)
        EXPECT_EQ(pins.writes[i] & 0x88, 0) << "write " << i;
}

TEST(PicBus, EnterIcspFromRunningController)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    const int from = int(pins.writes.size());
    const qint64 t0 = bench.clock.clock.nowNs();
    picHoldInReset();
    picEnterIcsp();
    const QVector<quint8> w = pins.writes.mid(from);
    ASSERT_GE(w.size(), 4);
    // MCLR low with PGC and PGD undriven, then both driven low, then the short MCLR pulse.
    EXPECT_EQ(w.mid(0, 4), (QVector<quint8>{0x11, 0x71, 0x70, 0x71}));

    // Key, most significant bit first, then five zero clocks.
    const QVector<int> bits = pgdAtRisingEdges(w);
    ASSERT_EQ(bits.size(), 32 + 5);
    quint32 key = 0;
    for (int i = 0; i < 32; ++i)
        key = (key << 1) | quint32(bits[i]);
    EXPECT_EQ(key, 0x4D434851u);
    EXPECT_EQ(bits.mid(0, 8), (QVector<int>{0, 1, 0, 0, 1, 1, 0, 1}));
    // After the key only RES is cleared: PGD keeps the key's last bit.
    const int release = int(w.indexOf(0x74));
    ASSERT_GT(release, 0);
    EXPECT_EQ(w[release - 1], 0x75);
    EXPECT_GE(bench.clock.clock.nowNs() - t0, 64'000'000);
    // No transfer repeats the pins as they are.
    for (int i = 1; i < w.size(); ++i)
        EXPECT_NE(w[i], w[i - 1]) << i;
}

TEST(PicBus, LsbShiftPresentsBitsWhilePgcHigh)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picBusWrite(0x70);
    const int from = int(pins.writes.size());
    picShiftLsb(5, 4);
    EXPECT_EQ(pgdAtRisingEdges(pins.writes, from), (QVector<int>{1, 0, 1, 0}));
    EXPECT_EQ(pins.writes.last() & 0x02, 0);
    EXPECT_EQ(pins.writes.size() - from, 1 + 2 * 4);
}

TEST(PicBus, LsbReadSamplesPgdLeastSignificantFirst)
{
    // The target presents a 48-bit pattern, bit k during the k-th clock. A read longer than the
    // 32-bit accumulator keeps the last 32 bits it saw.
    const quint64 pattern = 0x1234'5678'A5C3ull;
    const struct {
        int clocks;
        quint16 expected;
    } cases[] = {{16, 0xA5C3}, {32, 0xA5C3}, {40, 0x78A5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clocks);
        TPinRecorder pins;
        TPicBench bench(&pins);
        picBusWrite(0x70);
        const int from = int(pins.writes.size());
        pins.levels = [&] {
            const int k = int(pgdAtRisingEdges(pins.writes, from).size()) - 1;
            return quint8(0x0B | (((pattern >> qBound(0, k, 47)) & 1) << 2));
        };
        EXPECT_EQ(picShiftLsb(0, -c.clocks), c.expected);
    }
}

TEST(PicBus, PulledCableFailsOnceAndStopsThePinTraffic)
{
    // After the first write, a 16-bit read: its setup write (light on, PGD released), then per
    // clock a write (PGC high, 0xBA), a read, a write. The cable goes after the setup write (the
    // next call is a write) or after the first rising edge (the next call is a read).
    const struct {
        int pullAfter;
        quint32 code;
        QString text;
    } cases[] = {
        {2, 501, QStringLiteral("CBUS WRITE FAILED 0xBA (4)")},
        {3, 502, QStringLiteral("CBUS READ FAILED (4)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TPinRecorder pins;
        TPicBench bench(&pins);
        picClearError();
        bench.bridge->pullAfterPins = bench.bridge->pinTransfers + c.pullAfter;
        EXPECT_TRUE(picBusWrite(0x70));
        EXPECT_TRUE(picBusOk());
        picShiftLsb(0, -16);
        EXPECT_FALSE(picBusOk());
        EXPECT_EQ(picCfg().err.cod, c.code);
        EXPECT_EQ(picCfg().err.msg, c.text);
        // One failure counted: nothing was tried on the dead link after it.
        EXPECT_EQ(picCfg().err.cnt, 1u);
        EXPECT_FALSE(picBusWrite(0x70));
        EXPECT_EQ(picCfg().err.cnt, 1u);
        picClearError();
        EXPECT_TRUE(picBusOk());
    }
}

TEST(PicBus, RegoutLeavesPgdToTheChipUntilTheNextRisingEdge)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picBusWrite(0x70);
    picRegout();
    EXPECT_EQ(pins.writes.last() & 0x40, 0);
    const int from = int(pins.writes.size());
    picSix(0x000001);
    int driven = from;
    while (driven < pins.writes.size() && !(pins.writes[driven] & 0x40))
        ++driven;
    ASSERT_LT(driven, pins.writes.size());
    EXPECT_EQ(pins.writes[driven] & 0x22, 0x22);   // PGD taken back with the rising edge
    EXPECT_EQ(pgdAtRisingEdges(pins.writes, from).mid(0, 5), (QVector<int>{0, 0, 0, 0, 1}));
}

TEST(PicBus, FamilyZeroSendsNothing)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picCfg().family = PIC_FAMILY_NONE;
    const int before = int(pins.writes.size());
    EXPECT_EQ(picReadNvmcon(), 0);
    picExitResetVector();
    EXPECT_EQ(pins.writes.size(), before);
}

TEST(PicBus, SecondErrorOnlyCounts)
{
    picResetUnit();
    picSetError(401, QStringLiteral("first"));
    picSetError(202, QStringLiteral("second"));
    EXPECT_EQ(picCfg().err.cod, 401u);
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("first"));
    EXPECT_EQ(picCfg().err.cnt, 2u);
    picClearError();
    EXPECT_EQ(picCfg().err.cnt, 0u);
}

// Words the host clocked out in an executive command (everything before PGD is released).
QVector<quint16> commandWords(const QVector<quint8>& w, int from)
{
    int end = from;
    while (end < w.size() && (w[end] & 0x40))
        ++end;
    return wordsMsbFirst(pgdAtRisingEdges(w.mid(from, end - from)));
}

TEST(PicExecPackets, HeadersAndPadding)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picCfg().curChip = *picChipTable().at(2);
    // A passing executive, so the packets are built without errors in between.
    picBusWrite(0x70);

    int from = int(pins.writes.size());
    picExecCommand(0xB, QByteArray(), 2);
    EXPECT_EQ(commandWords(pins.writes, from), (QVector<quint16>{0xB001}));

    from = int(pins.writes.size());
    picExecBulkErase();
    EXPECT_EQ(commandWords(pins.writes, from).value(0), 0x7001);

    from = int(pins.writes.size());
    picProgConfig(0xF80006, 0x5A);
    EXPECT_EQ(commandWords(pins.writes, from), (QVector<quint16>{0x4004, 0x00F8, 0x0006, 0x005A}));

    from = int(pins.writes.size());
    picProgRow(0x000400, QByteArray::fromHex("00112233445566778899"));
    const QVector<quint16> row = commandWords(pins.writes, from);
    ASSERT_EQ(row.size(), 195);
    EXPECT_EQ(row[0], 0x50C3);
    EXPECT_EQ(row[1], 0x0000);
    EXPECT_EQ(row[2], 0x0400);
    EXPECT_EQ(row[3], 0x1100);
    EXPECT_EQ(row[7], 0x9988);
    for (int i = 8; i < 195; ++i)
        ASSERT_EQ(row[i], 0xFFFF) << i;
}

TEST(PicExecPackets, ConfigOutsideRangeSendsNothing)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picCfg().curChip = *picChipTable().at(2);
    const int before = int(pins.writes.size());
    EXPECT_TRUE(picProgConfig(0xF80007, 0x12));
    EXPECT_TRUE(picProgConfig(0xF80014, 0x12));
    EXPECT_EQ(pins.writes.size(), before);
}

TEST(PicExecPackets, SilentExecutiveEndsAfterHeaderAndRecordsErrors)
{
    TPinRecorder pins;   // PGD floats high: every word reads 0xFFFF
    TPicBench bench(&pins);
    picBusWrite(0x70);
    const QByteArray r = picExecCommand(0xB, QByteArray(), 2);
    EXPECT_EQ(r, QByteArray::fromHex("FFFF"));
    EXPECT_EQ(picCfg().err.cod, 901u);
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("LCMD xXxx [0x000B] 0xFFFF"));
    EXPECT_EQ(picCfg().err.cnt, 2u);
}

TEST(PicExecPackets, WrongOpcodeInAnswerStillGivesVersion)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picBusWrite(0x70);
    // Answer 0x1A21, length 2, bit by bit on the clocks after PGD was released.
    const QVector<quint16> answer = {0x1A21, 0x0002};
    int released = -1;
    pins.levels = [&]() -> quint8 {
        if (released < 0) {
            for (int i = 0; i < pins.writes.size(); ++i)
                if (i > 0 && !(pins.writes[i] & 0x40) && (pins.writes[i - 1] & 0x40))
                    released = i;
        }
        if (released < 0)
            return 0x0F;
        const int bit = int(pgdAtRisingEdges(pins.writes, released).size()) - 1;
        const int w = bit / 16, k = 15 - bit % 16;
        return quint8(0x0B | ((w >= 0 && w < answer.size() ? (answer[w] >> k) & 1 : 1) << 2));
    };
    EXPECT_EQ(picQueryVersion(), QStringLiteral("V2.1"));
    EXPECT_EQ(picCfg().err.cod, 901u);
}

} // namespace

namespace {

// Every pin change is one bridge call; these counts are what a programming run costs on USB.
TEST(PicBusCost, CallsPerCommand)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picCfg().curChip = *picChipTable().at(2);
    picBusWrite(0x70);
    auto count = [&](const std::function<void()>& f) {
        const int before = int(pins.writes.size());
        f();
        return int(pins.writes.size()) - before;
    };
    // Two writes per bit, the light riding on the first clock; a set-up write only where it
    // changes a pin (PGD for the next bit).
    EXPECT_EQ(count([] { picSix(0x000000); }), 56);
    EXPECT_EQ(count([] { picShiftMsb(0x1234, 16); }), 32);
    EXPECT_EQ(count([] { picShiftMsb(0, -16); }), 33);
    EXPECT_EQ(count([] { picLoadLatches(QByteArray(12, char(0))); }), 3 * 56 + 1804 + 3);   // TBLPAG, W7, one group
    // A group whose words W0..W5 already hold sends no MOV: the erased tail of a row costs its
    // table writes alone.
    QByteArray distinct;
    for (int i = 0; i < 384; ++i)
        distinct.append(char(i * 7 + i / 256));
    const int oneGroup = count([&] { picLoadLatches(distinct.left(12)); });
    EXPECT_GE(count([&] { picLoadLatches(distinct); }) - oneGroup, 31 * 1804);
    EXPECT_LE(count([] { picLoadLatches(QByteArray(384, char(0xFF))); }) - count([] { picLoadLatches(QByteArray(12, char(0xFF))); }),
              31 * (1804 - 6 * 56) + 31 * 6);
}

} // namespace
