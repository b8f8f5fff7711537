// The stand-in itself: that the system libftdi1 really runs over it, and that the chip answers
// libftdi1's calls as the silicon does.
#include "usbfixture.h"

#include "utLib/clock.h"

#include <QProcess>

#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>

namespace {

// The libusb calls a binary leaves to others to define.
QList<QByteArray> undefinedLibusbCalls(const char* binary)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), QString::fromLocal8Bit(binary)});
    nm.waitForFinished(30000);
    QList<QByteArray> names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QByteArray name = line.trimmed().split(' ').last().split('@').first();
        if (name.startsWith("libusb_"))
            names << name;
    }
    return names;
}

} // namespace

TEST(UsbStandIn, EveryLibusbCallOfLibftdiLandsInThisProgram)
{
    Dl_info lib{}, self{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&ftdi_new), &lib));
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&USB_Bus), &self));
    ASSERT_STRNE(lib.dli_fname, self.dli_fname) << "libftdi1 must be the system's shared library";
    const QList<QByteArray> calls = undefinedLibusbCalls(lib.dli_fname);
    EXPECT_GT(calls.size(), 20);
    for (const QByteArray& name : calls) {
        void* sym = dlsym(RTLD_DEFAULT, name.constData());
        Dl_info where{};
        ASSERT_TRUE(sym && dladdr(sym, &where)) << name.constData();
        EXPECT_STREQ(where.dli_fname, self.dli_fname) << name.constData() << " would reach the system libusb";
    }
    // The bridge backend's own libusb calls are bound inside the program as well.
    EXPECT_EQ(undefinedLibusbCalls(self.dli_fname), QList<QByteArray>());
}

namespace {

// libftdi1 on a context of its own, opened on the first chip of the bus.
class ChipThroughLibftdi : public ::testing::Test {
protected:
    void SetUp() override
    {
        USB_Bus().reset();
        plug(TUsbChip::deviceImage(QStringLiteral("FT12AB34")));
    }
    void TearDown() override
    {
        if (f) {
            ftdi_usb_close(f);
            ftdi_free(f);
        }
        USB_Bus().reset();
    }
    void plug(const TUsbChip::TEeprom& image)
    {
        USB_Bus().reset();
        port = &USB_Bus().plug(image, &target);
        if (f) {
            ftdi_free(f);
            f = nullptr;
        }
        f = ftdi_new();
        ftdi_device_list* list = nullptr;
        ASSERT_EQ(ftdi_usb_find_all(f, &list, 0, 0), 1);
        ASSERT_EQ(ftdi_usb_open_dev(f, list->dev), 0);
        ftdi_list_free(&list);
        ASSERT_EQ(ftdi_set_baudrate(f, 500000), 0);
    }
    qint64 nowUs() const { return clk.clock.nowNs() / 1000; }

    TScopedVirtualClock clk;
    TLoopTarget target;
    TUsbPort* port = nullptr;
    ftdi_context* f = nullptr;
};

} // namespace

TEST_F(ChipThroughLibftdi, BulkInWaitsForTheLatencyTimerUnlessAPacketIsFull)
{
    ASSERT_EQ(ftdi_set_latency_timer(f, 16), 0);
    unsigned char buf[256];
    f->usb_read_timeout = 50;
    ftdi_read_data(f, buf, sizeof buf);   // the status packet of the idle time
    // Nothing to send: a status-only packet when the timer expires, read by libftdi as 0.
    qint64 t0 = nowUs();
    EXPECT_EQ(ftdi_read_data(f, buf, sizeof buf), 0);
    EXPECT_EQ(nowUs() - t0, 16'000);
    // A transfer that gives up before the timer: a time-out, although the chip was answering.
    f->usb_read_timeout = 5;
    EXPECT_EQ(ftdi_read_data(f, buf, sizeof buf), LIBUSB_ERROR_TIMEOUT);
    // 62 bytes fill a packet, which goes as soon as the last one is in (1.24 ms on the line at
    // 500 kBd); a longer transfer goes on until a short packet ends it.
    clk.clock.advanceMs(20);
    f->usb_read_timeout = 50;
    ftdi_read_data(f, buf, sizeof buf);
    target.send(QByteArray(62, 'x'));
    t0 = nowUs();
    int got = 0;
    ASSERT_EQ(libusb_bulk_transfer(f->usb_dev, 0x81, buf, 64, &got, 50), 0);
    EXPECT_EQ(got, 64);
    EXPECT_EQ(nowUs() - t0, 1'240);
    target.send(QByteArray(62, 'y'));
    t0 = nowUs();
    ASSERT_EQ(libusb_bulk_transfer(f->usb_dev, 0x81, buf, sizeof buf, &got, 50), 0);
    EXPECT_EQ(got, 64 + 2);
    EXPECT_EQ(nowUs() - t0, 1'240 + 16'000);
}

TEST_F(ChipThroughLibftdi, LibftdiDropsWhatAReadHadCopiedWhenItsNextTransferTimesOut)
{
    // The fault the bridge backend reads around: 3 bytes arrive in a short packet, libftdi asks
    // for more with a time-out below the latency timer and returns the time-out alone.
    ASSERT_EQ(ftdi_set_latency_timer(f, 2), 0);
    target.send("A\x04\x17");
    clk.clock.advanceMs(5);
    unsigned char buf[64];
    f->usb_read_timeout = 1;
    EXPECT_EQ(ftdi_read_data(f, buf, sizeof buf), LIBUSB_ERROR_TIMEOUT);
    f->usb_read_timeout = 50;
    EXPECT_EQ(ftdi_read_data(f, buf, sizeof buf), 0);   // gone
}

TEST_F(ChipThroughLibftdi, BytesArriveOnlyAtTheRateTheDivisorMakes)
{
    struct Case {
        int baud;
        bool readable;
    } cases[] = {{500000, true}, {490000, true}, {460800, false}, {115200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        target.received.clear();
        ASSERT_EQ(ftdi_set_baudrate(f, c.baud), 0);
        EXPECT_EQ(port->chip.lineGarbled(), !c.readable);
        ASSERT_EQ(ftdi_write_data(f, reinterpret_cast<const unsigned char*>("hello"), 5), 5);
        clk.clock.advanceMs(5);
        port->chip.serviceTo(clk.clock.nowNs());
        EXPECT_EQ(target.received, c.readable ? QByteArray("hello") : QByteArray());
        target.send("ok");
        clk.clock.advanceMs(20);
        unsigned char buf[64];
        const int n = ftdi_read_data(f, buf, sizeof buf);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), std::max(n, 0)) == "ok", c.readable);
    }
    // 500 kBd is 20 us a byte on the wire: 100 bytes need 2 ms to reach the device.
    ASSERT_EQ(ftdi_set_baudrate(f, 500000), 0);
    target.received.clear();
    const qint64 t0 = clk.clock.nowNs();
    ASSERT_EQ(ftdi_write_data(f, reinterpret_cast<const unsigned char*>(QByteArray(100, 'z').constData()), 100), 100);
    port->chip.serviceTo(t0 + 1'990'000);
    EXPECT_EQ(target.received.size(), 99);
    port->chip.serviceTo(t0 + 2'000'000);
    EXPECT_EQ(target.received.size(), 100);
}

TEST_F(ChipThroughLibftdi, CbusPinsFollowBitBangOnlyWhereTheEepromMakesThemGpio)
{
    unsigned char pins = 0;
    ASSERT_EQ(ftdi_set_bitmode(f, 0xF5, BITMODE_CBUS), 0);
    EXPECT_EQ(target.cbus, 0xF5);
    ASSERT_EQ(ftdi_read_pins(f, &pins), 0);
    EXPECT_EQ(pins & 0x0F, 0x05);   // read right after the change: the new levels
    ASSERT_EQ(ftdi_set_bitmode(f, 0, BITMODE_RESET), 0);
    EXPECT_EQ(target.cbus, 0x00);
    ASSERT_EQ(ftdi_read_pins(f, &pins), 0);
    EXPECT_EQ(pins & 0x0F, 0x0F);   // inputs, pulled up

    // A factory-fresh chip: the call succeeds and nothing moves.
    plug(TUsbChip::factoryImage(QStringLiteral("FT12AB34")));
    ASSERT_EQ(ftdi_set_bitmode(f, 0xF5, BITMODE_CBUS), 0);
    EXPECT_EQ(target.cbus, 0x00);
    EXPECT_EQ(ftdi_set_bitmode(f, 0xFF, BITMODE_BITBANG), -1);   // no bit-bang on the UART pins
}

TEST_F(ChipThroughLibftdi, EepromWritesShowAtTheNextEnumerationAndOnlyWithTheRightChecksum)
{
    const qint64 t0 = clk.clock.nowNs();
    unsigned short w = 0;
    ASSERT_EQ(ftdi_read_eeprom_location(f, 8, &w), 0);
    EXPECT_EQ(clk.clock.nowNs() - t0, 1'000'000);   // one control transfer
    const quint16 factory = port->chip.eeprom[70];
    // Word 13: C0/C1 functions; the factory area takes the write and keeps its word.
    for (auto [word, value] : {std::pair{13, 0x0303}, std::pair{70, 0x1234}})
        EXPECT_EQ(libusb_control_transfer(f->usb_dev, 0x40, 0x91, quint16(value), quint16(word), nullptr, 0, 100), 0);
    EXPECT_EQ(port->chip.eeprom[70], factory);
    EXPECT_EQ(port->chip.identity().cbus[0], 8);      // not before the next enumeration
    EXPECT_EQ(libusb_reset_device(f->usb_dev), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_FALSE(port->chip.identity().eepromValid);  // the checksum no longer fits: defaults
    EXPECT_EQ(port->chip.identity().description, "FT230X Basic UART");
    EXPECT_EQ(ftdi_read_eeprom_location(f, 8, &w), -1);   // that handle is gone
}

TEST_F(ChipThroughLibftdi, QueuedControlTransfersCompleteInOrderAtTheQueuedCost)
{
    struct TDone {
        std::vector<int> order;
        int completed = 0;
    } done;
    std::vector<libusb_transfer*> xs;
    std::vector<std::array<unsigned char, 8>> setups(4);
    const qint64 t0 = clk.clock.nowNs();
    for (int i = 0; i < 4; ++i) {
        libusb_transfer* x = libusb_alloc_transfer(0);
        libusb_fill_control_setup(setups[i].data(), 0x40, 0x0B, quint16(0x2000 | 0xF0 | i), 1, 0);
        libusb_fill_control_transfer(x, f->usb_dev, setups[i].data(),
                                     [](libusb_transfer* t) {
                                         auto* d = static_cast<TDone*>(t->user_data);
                                         d->order.push_back(t->buffer[2] & 0x0F);
                                         d->completed = t->status == LIBUSB_TRANSFER_COMPLETED ? d->completed + 1 : -99;
                                     },
                                     &done, 100);
        ASSERT_EQ(libusb_submit_transfer(x), 0);
        xs.push_back(x);
    }
    EXPECT_EQ(clk.clock.nowNs(), t0);   // submitting costs nothing
    timeval tv{1, 0};
    for (int round = 0; round < 10 && done.completed < 4 && done.completed >= 0; ++round)
        ASSERT_EQ(libusb_handle_events_timeout_completed(f->usb_ctx, &tv, nullptr), 0);
    EXPECT_EQ(done.order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(clk.clock.nowNs() - t0, 1'000'000 + 3 * 125'000);
    EXPECT_EQ(target.cbus, 0xF3);
    for (libusb_transfer* x : xs)
        libusb_free_transfer(x);
}

TEST_F(ChipThroughLibftdi, QueuedBulkAndControlTransfersKeepTheirOrderAndACancelledOneNeverArrives)
{
    ASSERT_EQ(ftdi_set_latency_timer(f, 16), 0);
    unsigned char in[256];
    std::array<unsigned char, 8> pinsOn{}, pinsOff{};
    libusb_fill_control_setup(pinsOn.data(), 0x40, 0x0B, 0x20F5, 1, 0);
    libusb_fill_control_setup(pinsOff.data(), 0x40, 0x0B, 0x20F0, 1, 0);
    std::vector<std::pair<char, qint64>> ended;   // which transfer, when
    auto note = [](libusb_transfer* t) {
        auto* v = static_cast<std::vector<std::pair<char, qint64>>*>(t->user_data);
        v->push_back({t->status == LIBUSB_TRANSFER_CANCELLED ? 'x' : char(t->type == LIBUSB_TRANSFER_TYPE_BULK ? 'b' : 'c'),
                      TIM_Clock().nowNs()});
    };
    libusb_transfer* bulk = libusb_alloc_transfer(0);
    libusb_transfer* on = libusb_alloc_transfer(0);
    libusb_transfer* off = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(bulk, f->usb_dev, 0x81, in, sizeof in, note, &ended, 100);
    libusb_fill_control_transfer(on, f->usb_dev, pinsOn.data(), note, &ended, 100);
    libusb_fill_control_transfer(off, f->usb_dev, pinsOff.data(), note, &ended, 100);
    const qint64 t0 = clk.clock.nowNs();
    clk.clock.advanceMs(20);   // the latency timer has run out: the bulk IN is answered at once
    for (libusb_transfer* x : {bulk, on, off})
        ASSERT_EQ(libusb_submit_transfer(x), 0);
    EXPECT_EQ(libusb_cancel_transfer(off), 0);
    timeval tv{1, 0};
    for (int round = 0; round < 10 && ended.size() < 3; ++round)
        ASSERT_EQ(libusb_handle_events_timeout_completed(f->usb_ctx, &tv, nullptr), 0);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].first, 'x');   // cancelled before it started: called back first
    EXPECT_EQ(ended[1].first, 'b');
    EXPECT_EQ(ended[2].first, 'c');
    EXPECT_EQ(bulk->actual_length, 2);   // the status bytes
    EXPECT_EQ(ended[2].second - t0, 20'000'000 + 125'000 + 125'000);   // queued behind the bulk IN
    EXPECT_EQ(target.cbus, 0xF5);        // the cancelled one never reached the chip
    for (libusb_transfer* x : {bulk, on, off})
        libusb_free_transfer(x);
}

TEST_F(ChipThroughLibftdi, TheSerialDriverIsDetachedWhileOpenAndTakenBackOnClose)
{
    // libftdi's default mode detaches the serial driver for good: the tty stays away.
    EXPECT_FALSE(port->driverBound());
    ftdi_usb_close(f);
    ftdi_free(f);
    EXPECT_FALSE(port->driverBound());
    port->unplug();
    port->plug();
    ASSERT_TRUE(port->driverBound());
    f = ftdi_new();
    f->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_device_list* list = nullptr;
    ASSERT_EQ(ftdi_usb_find_all(f, &list, 0, 0), 1);
    libusb_device* dev = libusb_ref_device(list->dev);
    ftdi_list_free(&list);
    ASSERT_EQ(ftdi_usb_open_dev(f, dev), 0);
    EXPECT_FALSE(port->driverBound());
    EXPECT_TRUE(port->tty().isEmpty());
    // A second program cannot have it meanwhile.
    ftdi_context* other = ftdi_new();
    EXPECT_EQ(ftdi_usb_open_dev(other, dev), -5);
    ftdi_usb_close(f);
    EXPECT_TRUE(port->driverBound());
    EXPECT_EQ(port->tty(), "ttyUSB0");
    // Pulled while open: every call fails at once; plugged again, it has a new address.
    ASSERT_EQ(ftdi_usb_open_dev(other, dev), 0);
    const int address = port->address();
    port->unplug();
    unsigned short st = 0;
    EXPECT_LT(ftdi_poll_modem_status(other, &st), 0);
    EXPECT_LT(ftdi_write_data(other, reinterpret_cast<const unsigned char*>("x"), 1), 0);
    ftdi_usb_close(other);
    ftdi_free(other);
    port->plug();
    EXPECT_NE(port->address(), address);
    EXPECT_EQ(libusb_open(dev, &f->usb_dev), LIBUSB_ERROR_NO_DEVICE);
    f->usb_dev = nullptr;
    libusb_unref_device(dev);
}
