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
