// The libftdi1 backend against a stand-in for the library: what it asks the library for where
// the library's own behaviour would otherwise break the FT230X (baud scaling in bit mode, word
// writes, reads that return only status bytes, listing without taking the device).
#include "ftdistandin.h"
#include "usLib/D2XXUnit/backends.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <ftdi.h>
#include <libusb.h>

namespace {

class LibFtdi : public ::testing::Test {
protected:
    std::unique_ptr<TD2xxBackend> b;
    void SetUp() override
    {
        FTDI_StandInReset();
        b = FTDI_MakeLibFtdiBackend();
        ASSERT_TRUE(b);
    }
    void openIt()
    {
        int n = 0;
        ASSERT_EQ(b->deviceCount(n), FT_OK);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(b->open(0), FT_OK);
        b->setTimeouts(250, 250);
    }
};

} // namespace

TEST_F(LibFtdi, ListingNeitherOpensNorTakesTheDevice)
{
    int n = 0;
    ASSERT_EQ(b->deviceCount(n), FT_OK);
    QByteArray desc, serial;
    EXPECT_EQ(b->deviceString(0, FT_OPEN_BY_DESCRIPTION, desc), FT_OK);
    EXPECT_EQ(b->deviceString(0, FT_OPEN_BY_SERIAL_NUMBER, serial), FT_OK);
    EXPECT_EQ(desc, QByteArray("QRS-480V"));
    EXPECT_EQ(serial, QByteArray("FT12AB34"));
    EXPECT_EQ(b->probe(0), FT_OK);
    EXPECT_EQ(ftdiStandIn.opens, 0);
    EXPECT_EQ(ftdiStandIn.claims, 0);   // the serial driver holds it: free, left alone

    // Taken by another libusb program: the claim attempt tells.
    ftdiStandIn.kernelDriverBound = false;
    ftdiStandIn.claimable = false;
    EXPECT_EQ(b->probe(0), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(ftdiStandIn.opens, 0);
}

TEST_F(LibFtdi, OpenAsksForTheSerialDriverBackAndTheRightChip)
{
    EXPECT_EQ(b->openBySerial("FT99"), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(b->openBySerial("FT12AB34"), FT_OK);
    EXPECT_EQ(ftdiStandIn.openDetachMode, AUTO_DETACH_REATACH_SIO_MODULE);
    b->setBaudRate(500000);
    EXPECT_EQ(ftdiStandIn.chipTypeAtOpen, TYPE_230X);
    b->close();

    ftdiStandIn.product = 0x6001;   // another chip keeps the type the library found
    ASSERT_EQ(b->openBySerial("FT12AB34"), FT_OK);
    b->setBaudRate(500000);
    EXPECT_EQ(ftdiStandIn.chipTypeAtOpen, TYPE_AM);
}

TEST_F(LibFtdi, BaudRateInCbusModeStaysOnTheWire)
{
    openIt();
    ASSERT_EQ(b->setBitMode(0xF0, FT_BITMODE_CBUS), FT_OK);
    ASSERT_EQ(b->setBaudRate(500000), FT_OK);
    EXPECT_EQ(ftdiStandIn.lastSetBaud, 500000);
    EXPECT_EQ(ftdiStandIn.bitbangAtBaud, 0);
    quint8 pins = 0;
    ASSERT_EQ(b->getBitMode(pins), FT_OK);
    EXPECT_EQ(pins, 0x0A);
    EXPECT_EQ(ftdiStandIn.bitbangAtPins, 1);   // bit mode itself is untouched
}

TEST_F(LibFtdi, EepromWordsAreWrittenWithTheRawRequest)
{
    openIt();
    ASSERT_EQ(b->writeEE(0x07, 0x12A0), FT_OK);
    ASSERT_EQ(ftdiStandIn.controls.size(), 1);
    const auto c = ftdiStandIn.controls[0];
    EXPECT_EQ(c.type, 0x40);   // vendor request, to the device
    EXPECT_EQ(c.request, 0x91);
    EXPECT_EQ(c.value, 0x12A0);
    EXPECT_EQ(c.index, 0x07);
    ftdiStandIn.eeprom[8] = 0xBEEF;
    quint16 v = 0;
    ASSERT_EQ(b->readEE(8, v), FT_OK);
    EXPECT_EQ(v, 0xBEEF);
}

TEST_F(LibFtdi, ReadsLoopOverStatusOnlyPacketsAndKeepTheirOwnBuffer)
{
    openIt();
    ftdiStandIn.reads = {QByteArray(), QByteArray(), QByteArray("ab"), QByteArray(), QByteArray("cdef")};
    char buf[8] = {};
    quint32 got = 0;
    ASSERT_EQ(b->read(buf, 4, got), FT_OK);
    EXPECT_EQ(QByteArray(buf, int(got)), QByteArray("abcd"));

    // What the read did not take is counted and kept.
    quint32 waiting = 0;
    ASSERT_EQ(b->queueStatus(waiting), FT_OK);
    EXPECT_EQ(waiting, 2u);
    EXPECT_TRUE(b->waitRx(TIM_Clock().nowNs()));
    ASSERT_EQ(b->purge(FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(ftdiStandIn.tciflushes, 1);
    EXPECT_EQ(ftdiStandIn.tcoflushes, 1);
    ASSERT_EQ(b->queueStatus(waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);

    // Nothing comes: the read returns empty at the time-out, not at the first empty packet.
    b->setTimeouts(30, 30);
    const qint64 t0 = TIM_Clock().nowNs();
    ASSERT_EQ(b->read(buf, 4, got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(TIM_Clock().nowNs() - t0, 29'000'000);
    EXPECT_FALSE(b->waitRx(TIM_Clock().nowNs() + 5'000'000));
}

TEST_F(LibFtdi, ValidityIsCheapWhileTheDeviceAnswers)
{
    TScopedVirtualClock clk;
    openIt();
    // The first test asks the device; tests right after a good answer do not.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(b->validity(), FT_OK);
    EXPECT_EQ(ftdiStandIn.modemPolls, 1);
    ftdiStandIn.modemFails = true;   // cable pulled
    EXPECT_EQ(b->validity(), FT_OK);
    clk.clock.advanceMs(200);        // quiet for a while: asked again
    EXPECT_NE(b->validity(), FT_OK);
    EXPECT_NE(b->validity(), FT_OK); // a failed answer is not trusted
    ftdiStandIn.modemFails = false;
    EXPECT_EQ(b->validity(), FT_OK);
    EXPECT_EQ(ftdiStandIn.modemPolls, 4);
}

TEST_F(LibFtdi, SmallSettings)
{
    openIt();
    ASSERT_EQ(b->setLatencyTimer(0), FT_OK);
    EXPECT_EQ(ftdiStandIn.latency, 1);
    EXPECT_EQ(b->setDataCharacteristics(9, FT_STOP_BITS_1, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(b->cyclePort(), FT_OK);   // re-enumerated: the library reports the device gone
    quint32 written = 0;
    EXPECT_EQ(b->write("xy", 2, written), FT_OK);
    EXPECT_EQ(ftdiStandIn.written, QByteArray("xy"));
    b->close();
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(b->write("z", 1, written), FT_INVALID_HANDLE);
}
