// The bridge backend's own calls over the USB-level chip: nothing the chip delivered is lost,
// whatever the time-outs; waits end at their deadline without spinning; writes report what the
// chip took; every call fails cleanly once the cable is pulled.
#include "usbfixture.h"

#include "usLib/D2XXUnit/backends.h"
#include "utLib/clock.h"

namespace {

class BridgeBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        USB_Bus().reset();
        port = &USB_Bus().plug(TUsbChip::deviceImage(QStringLiteral("FT12AB34")), &target);
        b = FTDI_MakeLibFtdiBackend();
        ASSERT_TRUE(b);
        ASSERT_EQ(b->openBySerial("FT12AB34"), FT_OK);
        ASSERT_EQ(b->setBaudRate(500000), FT_OK);
        ASSERT_EQ(b->setTimeouts(250, 250), FT_OK);
    }
    void TearDown() override
    {
        b.reset();
        USB_Bus().reset();
    }
    QByteArray readAll(int want, quint32 timeoutMs)
    {
        b->setTimeouts(timeoutMs, 250);
        QByteArray got;
        const qint64 giveUp = clk.clock.nowNs() + 2'000'000'000;
        char buf[512];
        while (got.size() < want && clk.clock.nowNs() < giveUp) {
            quint32 n = 0;
            if (b->read(buf, sizeof buf, n) != FT_OK)
                break;
            got.append(buf, int(n));
        }
        return got;
    }

    TScopedVirtualClock clk;
    TLoopTarget target;
    TUsbPort* port = nullptr;
    std::unique_ptr<TD2xxBackend> b;
};

} // namespace

TEST_F(BridgeBackend, NoDeliveredByteIsLostWhateverTheTimeOuts)
{
    QByteArray sent;
    for (int i = 0; i < 300; ++i)
        sent.append(char(i * 7));
    for (int latency : {1, 2, 16}) {
        for (quint32 timeout : {1u, 2u, 5u, 17u, 250u}) {
            SCOPED_TRACE(QStringLiteral("latency %1, time-out %2").arg(latency).arg(timeout).toStdString());
            ASSERT_EQ(b->setLatencyTimer(quint8(latency)), FT_OK);
            // Short messages with pauses, then a burst of full packets.
            target.send(sent.left(3));
            QByteArray got = readAll(3, timeout);
            clk.clock.advanceMs(7);
            target.send(sent.mid(3));
            got += readAll(int(sent.size()) - 3, timeout);
            EXPECT_EQ(got, sent);
        }
    }
}

TEST_F(BridgeBackend, WaitsEndAtTheirDeadlineWithoutSpinning)
{
    ASSERT_EQ(b->setLatencyTimer(16), FT_OK);
    const qint64 bulkBefore = USB_Bus().counts.bulkIn;
    const qint64 t0 = clk.clock.nowNs();
    EXPECT_FALSE(b->waitRx(t0 + 100'000'000));
    EXPECT_GE(clk.clock.nowNs(), t0 + 100'000'000);
    EXPECT_LE(clk.clock.nowNs(), t0 + 101'000'000);
    EXPECT_LE(USB_Bus().counts.bulkIn - bulkBefore, 100 / 16 + 2);   // one transfer a latency period
    // A byte on its way ends the wait when it comes.
    target.send("x");
    EXPECT_TRUE(b->waitRx(clk.clock.nowNs() + 100'000'000));
    EXPECT_LT(clk.clock.nowNs(), t0 + 100'000'000 + 17'000'000);
}

TEST_F(BridgeBackend, AWriteThatRunsOutOfTimeReportsWhatTheChipTook)
{
    // At 9600 baud the chip's 512-byte buffer drains at about a byte a millisecond.
    port->chip.deviceBaud = 9600;
    ASSERT_EQ(b->setBaudRate(9600), FT_OK);
    ASSERT_EQ(b->setTimeouts(250, 100), FT_OK);
    const QByteArray data(2000, 'w');
    quint32 written = 0;
    EXPECT_EQ(b->write(data.constData(), quint32(data.size()), written), FT_OK);
    // The buffer, and one more 64-byte packet once the line had made room for it (67 ms).
    EXPECT_EQ(written, 512u + 64u);
    clk.clock.advanceMs(1000);
    port->chip.serviceTo(clk.clock.nowNs());
    EXPECT_EQ(target.received.size(), qsizetype(written));   // every byte reported went out, no more
}

TEST_F(BridgeBackend, PinsReadRightAfterABitModeChangeShowIt)
{
    quint8 pins = 0;
    for (quint8 mask : {quint8(0xF5), quint8(0xFA), quint8(0x30)}) {
        ASSERT_EQ(b->setBitMode(mask, FT_BITMODE_CBUS), FT_OK);
        ASSERT_EQ(b->getBitMode(pins), FT_OK);
        EXPECT_EQ(pins, quint8(((mask & 0x0F) & (mask >> 4)) | (0x0F & ~(mask >> 4)))) << int(mask);
    }
    ASSERT_EQ(b->setBitMode(0, FT_BITMODE_RESET), FT_OK);
    ASSERT_EQ(b->getBitMode(pins), FT_OK);
    EXPECT_EQ(pins, 0x0F);
}

TEST_F(BridgeBackend, AfterTheCableIsPulledEveryCallFailsAndTheBridgeOpensAgainOnReturn)
{
    port->unplug();
    char buf[8];
    quint32 n = 0, status = 0;
    quint8 pins = 0;
    quint16 word = 0;
    EXPECT_NE(b->write("x", 1, n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_NE(b->validity(), FT_OK);   // trusted no longer once a call failed
    b->read(buf, sizeof buf, n);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(b->waitRx(clk.clock.nowNs() + 1'000'000'000));
    EXPECT_NE(b->modemStatus(status), FT_OK);
    EXPECT_NE(b->setBitMode(0xF0, FT_BITMODE_CBUS), FT_OK);
    EXPECT_NE(b->getBitMode(pins), FT_OK);
    EXPECT_NE(b->readEE(8, word), FT_OK);
    EXPECT_NE(b->setBaudRate(500000), FT_OK);
    EXPECT_EQ(b->close(), FT_OK);
    EXPECT_EQ(b->openBySerial("FT12AB34"), FT_DEVICE_NOT_FOUND);
    port->plug();
    EXPECT_EQ(b->openBySerial("FT12AB34"), FT_OK);
    EXPECT_EQ(b->validity(), FT_OK);
    EXPECT_FALSE(port->driverBound());
    EXPECT_EQ(b->close(), FT_OK);
    EXPECT_TRUE(port->driverBound());
}
