// The bridge backends' own calls over the USB-level chip, through libftdi1 and through the
// vendor's D2XX library (its stand-in over the same chip): nothing the chip delivered is lost,
// whatever the time-outs; waits end at their deadline without spinning and as soon as a byte
// has come; writes report what the chip took; every call fails cleanly once the cable is pulled.
#include "usbfixture.h"

#include "usLib/D2XXUnit/backends.h"
#include "utLib/clock.h"

#include <dlfcn.h>

namespace {

class BridgeBackend : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        USB_Bus().reset();
        port = &USB_Bus().plug(TUsbChip::deviceImage(QStringLiteral("FT12AB34")), &target);
        b = vendor() ? FTDI_MakeVendorBackend() : FTDI_MakeLibFtdiBackend();
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->present()) << b->absence().toStdString();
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

    bool vendor() const { return GetParam() == std::string("vendor"); }

    TScopedVirtualClock clk;
    TLoopTarget target;
    TUsbPort* port = nullptr;
    std::unique_ptr<TD2xxBackend> b;
};

} // namespace

TEST_P(BridgeBackend, NoDeliveredByteIsLostWhateverTheTimeOuts)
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

TEST_P(BridgeBackend, WaitsEndAtTheirDeadlineWithoutSpinning)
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

TEST_P(BridgeBackend, AWriteThatRunsOutOfTimeReportsWhatTheChipTook)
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

TEST_P(BridgeBackend, PinsReadRightAfterABitModeChangeShowIt)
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

TEST_P(BridgeBackend, AfterTheCableIsPulledEveryCallFailsAndTheBridgeOpensAgainOnReturn)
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

TEST_P(BridgeBackend, AWaitEndsWhenTheByteComes)
{
    // The chip sends what it holds when its latency timer expires; the wait ends with that packet,
    // whenever within the timer's period the device sent.
    ASSERT_EQ(b->setLatencyTimer(2), FT_OK);
    for (int phase = 0; phase < 10; ++phase) {
        SCOPED_TRACE(phase);
        clk.clock.advanceMs(5);
        char buf[8];
        quint32 n = 0;
        b->read(buf, sizeof buf, n);
        clk.clock.advanceNs(phase * 190'000);
        const qint64 sent = clk.clock.nowNs();
        target.send("r");
        ASSERT_TRUE(b->waitRx(sent + 100'000'000));
        EXPECT_LE(clk.clock.nowNs() - sent, 2'300'000);
        ASSERT_EQ(b->read(buf, sizeof buf, n), FT_OK);
        EXPECT_EQ(QByteArray(buf, int(n)), "r");
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, BridgeBackend, ::testing::Values("libftdi1", "vendor"),
                         [](const auto& info) { return std::string(info.param); });

// The vendor backend's own: what it loaded, and the driver calls it leaves out.
using VendorLibrary = BridgeBackend;

TEST_P(VendorLibrary, TheLibraryLoadedIsTheStandInNotTheVendorsOwn)
{
    // Whatever was loaded under the library's name is the stand-in, from the test's own folder.
    void* lib = dlopen("libftd2xx.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    dlclose(lib);
    EXPECT_EQ(lib, USB_StandInLibrary());
    EXPECT_NE(dlsym(lib, "QRS_D2xxStandIn"), nullptr);
    Dl_info where{};
    ASSERT_NE(dladdr(dlsym(lib, "FT_Open"), &where), 0);
    EXPECT_EQ(QString::fromLocal8Bit(where.dli_fname), QStringLiteral(QRS_D2XX_STANDIN_DIR "/libftd2xx.so"));
}

TEST_P(VendorLibrary, APinStateAlreadySetIsNotSentAgain)
{
    const qint64 before = USB_Bus().counts.control;
    ASSERT_EQ(b->setBitMode(0xF5, FT_BITMODE_CBUS), FT_OK);
    ASSERT_EQ(b->setBitMode(0xF5, FT_BITMODE_CBUS), FT_OK);
    EXPECT_EQ(USB_Bus().counts.control - before, 1);
    ASSERT_EQ(b->setBitMode(0xF4, FT_BITMODE_CBUS), FT_OK);
    EXPECT_EQ(USB_Bus().counts.control - before, 2);
    EXPECT_EQ(port->chip.bitModeMask(), 0xF4);
    // After a reopen nothing is taken for granted.
    ASSERT_EQ(b->close(), FT_OK);
    ASSERT_EQ(b->openBySerial("FT12AB34"), FT_OK);
    ASSERT_EQ(b->setBitMode(0xF4, FT_BITMODE_CBUS), FT_OK);
    EXPECT_EQ(USB_Bus().counts.control - before, 3);
}

TEST_P(VendorLibrary, ListingOpensNoBridgeAndSeesOneThatIsHeld)
{
    ASSERT_EQ(b->close(), FT_OK);
    USB_Bus().plug(TUsbChip::factoryImage(QStringLiteral("FT000002")));
    const qint64 before = USB_Bus().counts.control;
    int n = 0;
    ASSERT_EQ(b->deviceCount(n), FT_OK);
    ASSERT_EQ(n, 2);
    QByteArray serial, description;
    EXPECT_EQ(b->deviceString(1, FT_OPEN_BY_SERIAL_NUMBER, serial), FT_OK);
    EXPECT_EQ(b->deviceString(1, FT_OPEN_BY_DESCRIPTION, description), FT_OK);
    EXPECT_EQ(serial, "FT000002");
    EXPECT_EQ(description, "FT230X Basic UART");
    EXPECT_EQ(b->probe(0), FT_OK);
    USB_Bus().ports()[1]->holdElsewhere(true);
    ASSERT_EQ(b->deviceCount(n), FT_OK);
    EXPECT_EQ(b->probe(1), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(USB_Bus().counts.control, before);   // nothing was opened to find out
    EXPECT_TRUE(port->driverBound());
}

INSTANTIATE_TEST_SUITE_P(Drivers, VendorLibrary, ::testing::Values("vendor"),
                         [](const auto& info) { return std::string(info.param); });

TEST(DriverStatus, EveryCodeOfTheLibraryHasItsText)
{
    const struct {
        FT_STATUS status;
        const char* text;
    } cases[] = {
        {FT_OK, ""},
        {FT_INVALID_HANDLE, " - Invalid handle..."},
        {FT_INVALID_ARGS, " - Invalid arguments..."},
        {FT_NOT_SUPPORTED, " - Not supported..."},
        {FT_OTHER_ERROR, " - Other error ..."},
        {FT_DEVICE_LIST_NOT_READY, " - Device list not ready..."},
        {20, ""},
    };
    EXPECT_EQ(FT_NOT_SUPPORTED, 17u);
    EXPECT_EQ(FT_OTHER_ERROR, 18u);
    EXPECT_EQ(FT_DEVICE_LIST_NOT_READY, 19u);
    for (const auto& c : cases)
        EXPECT_EQ(FTDI_StatusSuffix(c.status), QLatin1String(c.text)) << c.status;
}
