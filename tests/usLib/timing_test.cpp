// The simulated bridge's line on the virtual clock, seen through the link: bytes take their
// line time and the latency timer, receive waits jump to the next arrival, purge, CBUS pins
// that follow bit-bang only as GpIO, and a port cycle.
#include "linkfixture.h"

namespace {
constexpr qint64 ByteNs = 20'000;   // 10 bits at 500000 baud
constexpr qint64 Ms = 1'000'000;
}

TEST_F(LinkFixture, EchoArrivesAfterLineTimeAndLatency)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    serSetUsbLatency(2);
    target.echo = true;
    const qint64 t0 = now();
    ASSERT_TRUE(serTx(QByteArray("0123456789")));
    EXPECT_EQ(serGetRxBytes(), 0);

    // Each byte reaches the target after its line time and comes back after another one plus
    // the latency timer.
    const qint64 first = t0 + 2 * ByteNs + 2 * Ms;
    EXPECT_FALSE(serWaitRx(first - 1000));
    EXPECT_EQ(now(), first - 1000);
    EXPECT_TRUE(serWaitRx(t0 + 100 * Ms));
    EXPECT_EQ(now(), first);
    EXPECT_EQ(serGetRxBytes(), 1);
    EXPECT_EQ(serRx(10), QByteArray("0123456789"));
    EXPECT_EQ(now(), t0 + 11 * ByteNs + 2 * Ms);   // the read returned with the last byte
    EXPECT_EQ(target.receiveTimes.last(), t0 + 10 * ByteNs);
}

TEST_F(LinkFixture, ReceiveReturnsWhatCameWithinTheTimeout)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    serSetUsbLatency(1);
    target.sendBytes = QByteArray("abc");
    target.sendAt = now() + 5 * Ms;
    const qint64 t0 = now();
    EXPECT_EQ(serRx(3), QByteArray("abc"));
    EXPECT_EQ(now(), t0 + 5 * Ms + 3 * ByteNs + 1 * Ms);   // returned as soon as all three came

    const qint64 t1 = now();
    EXPECT_TRUE(serRx(8).isEmpty());
    EXPECT_EQ(now(), t1 + 250 * Ms);                       // the read time-out of the open
}

TEST_F(LinkFixture, PurgeDropsWhatArrivedButNotWhatIsStillOnTheWire)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    serSetUsbLatency(1);
    bridge->roundTripNs = 0;   // the purge takes effect at the instant it is called
    target.sendBytes = QByteArray("old");
    target.sendAt = now();
    clk.clock.advanceMs(5);
    EXPECT_EQ(serGetRxBytes(), 3);
    target.sendBytes = QByteArray("new");
    target.sendAt = now() + 1 * Ms;
    bridge->service(now() + 1 * Ms + ByteNs);   // one byte of "new" is through, two are not
    clk.clock.advanceNs(1 * Ms + ByteNs);
    serPurge();
    EXPECT_EQ(serGetRxBytes(), 0);
    EXPECT_TRUE(serWaitRx(now() + 10 * Ms));
    EXPECT_EQ(serRx(8), QByteArray("ew"));
}

TEST_F(LinkFixture, CbusFollowsBitBangOnlyOnGpioPins)
{
    // Factory image: no GpIO pin, so the target sees no host-driven line and reads its own.
    useImage(SIMBRIDGE_FactoryImage(QStringLiteral("FT12AB34")));
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    target.drive = 0x0A;
    EXPECT_EQ(serSetCBus(0xF5), 0u);
    EXPECT_EQ(serCfg.CBus, 0xF5);
    EXPECT_EQ(target.cbus.last(), 0x00);
    quint8 pins = 0;
    EXPECT_EQ(serGetCBus(pins), 0u);
    EXPECT_EQ(pins, 0xFA);
    serClose();

    // The device's own bridge: outputs read back what the host drives, inputs what the target does.
    useImage(SIMBRIDGE_DeviceImage(QStringLiteral("FT12AB34")));
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    serSetCBus(0x35);   // CBUS0, 1 outputs (levels 1, 0); CBUS2, 3 inputs
    EXPECT_EQ(target.cbus.last(), 0x31);
    EXPECT_EQ(serGetCBus(pins), 0u);
    EXPECT_EQ(pins, 0x39);   // out 0b01, in from target 0b10xx
    serOffCBus();
    EXPECT_EQ(serCfg.CBus, 0);
    EXPECT_EQ(target.cbus.last(), 0x00);
    EXPECT_FALSE(bridge->inBitBang());
}

TEST_F(LinkFixture, ControlTransfersCostARoundTripAndQueuedOnesTheirSpacing)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    bridge->roundTripNs = 1 * Ms;
    bridge->queuedNs = Ms / 8;
    target.drive = 0x08;

    // A waited transfer reaches the chip half-way through its round trip.
    const qint64 t0 = now();
    serSetCBus(0x70);
    EXPECT_EQ(target.cbusTimes.last(), t0 + Ms / 2);
    EXPECT_EQ(now(), t0 + Ms);
    quint8 pins = 0;
    EXPECT_EQ(serGetCBus(pins), 0u);
    EXPECT_EQ(now(), t0 + 2 * Ms);
    serSetRTS(false);
    EXPECT_EQ(now(), t0 + 3 * Ms);

    // Queued transfers land one spacing apart; a read among them sees the pins as they are then,
    // and the host has the last answer one round trip after the first went out.
    const int before = int(target.cbus.size());
    const TCbusOp ops[] = {{0x71, false}, {0x73, false}, {0, true}, {0x70, false}};
    quint8 levels[1] = {};
    int done = -1;
    const qint64 t1 = now();
    ASSERT_EQ(serQueueCBus(ops, 4, levels, done), 0u);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(now(), t1 + Ms + 3 * Ms / 8);
    EXPECT_EQ(target.cbus.mid(before), (QList<quint8>{0x71, 0x73, 0x70}));
    EXPECT_EQ(target.cbusTimes.mid(before), (QList<qint64>{t1 + Ms / 2, t1 + Ms / 2 + Ms / 8, t1 + Ms / 2 + 3 * Ms / 8}));
    EXPECT_EQ(levels[0], 0x0B);   // CBUS0, 1 driven high, CBUS2 driven low, CBUS3 from the target
    EXPECT_EQ(serCfg.CBus, 0x70);

    // The cable goes during the queue: what was carried out is counted and stays the stored value.
    bridge->pullAfterPins = bridge->pinTransfers + 2;
    EXPECT_NE(serQueueCBus(ops, 4, levels, done), 0u);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(serCfg.CBus, 0x73);
}

TEST_F(LinkFixture, ResetConnectionCyclesAndReloadsTheEeprom)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    bridge->eeprom = SIMBRIDGE_FactoryImage(QStringLiteral("FT12AB34"));   // written, not yet loaded
    EXPECT_EQ(bridge->description(), QStringLiteral("QRS-480V"));
    serResetConnection();
    EXPECT_EQ(bridge->cycles, 1);
    EXPECT_EQ(bridge->description(), QStringLiteral("FT230X Basic UART"));
    // The handle is dead after re-enumeration, as on the real bus; the state stays until closed.
    EXPECT_FALSE(serValid());
    EXPECT_EQ(serGetPortType(), SER_PORT_USB);
    serClose();
    EXPECT_TRUE(openLink(QStringLiteral("FT12AB34")));
}

TEST_F(LinkFixture, ControllerWorkWhileAnAnswerTravelsCostsNoTimeOfItsOwn)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    serSetUsbLatency(2);
    TSimActivity activity;
    bridge->activity = &activity;
    const qint64 t0 = now();
    ASSERT_TRUE(serTx(QByteArray("0123456789")));
    // As a boot loader erasing page after page: the answer goes out while the next erase runs.
    target.sendBytes = QByteArray("E00");
    target.sendAt = t0 + Ms;
    bridge->controllerWork(t0 + Ms, t0 + 21 * Ms);
    EXPECT_EQ(serRx(3), QByteArray("E00"));
    bridge->activity = nullptr;

    TSimActivity::TFigures f = activity.figures(t0, t0 + 30 * Ms);
    EXPECT_EQ(f.lineNs, 13 * ByteNs);
    EXPECT_EQ(f.latencyNs, 2 * Ms);
    EXPECT_EQ(f.workNs, 20 * Ms);
    EXPECT_EQ(f.exposedWorkNs, 20 * Ms - 3 * ByteNs - 2 * Ms);
    EXPECT_EQ(f.busyNs(), 10 * ByteNs + 20 * Ms);   // every moment once
    // Only what lies inside the stretch asked for.
    f = activity.figures(t0, t0 + 11 * Ms);
    EXPECT_EQ(f.workNs, 10 * Ms);
    EXPECT_EQ(f.exposedWorkNs, 10 * Ms - 3 * ByteNs - 2 * Ms);
}

TEST(SimActivity, EachMomentCountsOnceWhateverKeepsItBusy)
{
    TSimActivity a;
    using K = TSimActivity::Kind;
    a.add(K::Line, 0, 10);
    a.add(K::Line, 5, 15);         // both directions at once
    a.add(K::Latency, 15, 17);
    a.add(K::Latency, 16, 18);     // two answers held back together
    a.add(K::Controller, 12, 30);  // partly behind the line and the holds
    a.add(K::Controller, 40, 50);  // runs past the end of the stretch asked for
    a.add(K::Controller, 60, 60);  // nothing
    const TSimActivity::TFigures f = a.figures(0, 45);
    EXPECT_EQ(f.lineNs, 15);
    EXPECT_EQ(f.latencyNs, 3);
    EXPECT_EQ(f.workNs, 23);
    EXPECT_EQ(f.exposedWorkNs, 12 + 5);
    EXPECT_EQ(f.busyNs(), 30 + 5);
}
