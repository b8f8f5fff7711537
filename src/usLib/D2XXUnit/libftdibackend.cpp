// Backend for real FT230X bridges on Linux through libftdi1 and libusb. The kernel's serial driver
// is detached while a bridge is open and re-attached on close; listing never opens a device for
// real. The chip has no queue-status request, so the backend keeps its own receive buffer.
//
// The UART's bulk traffic goes to the endpoints through libusb itself, not through libftdi's
// read and write: the chip answers a bulk IN at once only with a full packet and otherwise when
// its latency timer expires, so a transfer with a shorter time-out ends in a time-out although
// data was on its way, and libftdi's read then returns an error for the whole call and drops what
// its earlier transfers had copied (its write likewise hides how much went out). Here every byte a
// transfer brought is kept, a timed-out transfer's included, and a write reports what the chip
// took.
#include "usLib/D2XXUnit/backends.h"

#ifdef QRS_HAVE_LIBFTDI

#include "usLib/usllog.h"
#include "usLib/uslsysfs.h"
#include "utLib/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int FtdiStringMax = 64;
constexpr quint8 CbusGpioFunction = 8;
// Vendor request to the device, host to device (the library's FTDI_DEVICE_OUT_REQTYPE).
constexpr quint8 VendorOutRequest = quint8(LIBUSB_REQUEST_TYPE_VENDOR) | quint8(LIBUSB_RECIPIENT_DEVICE) | quint8(LIBUSB_ENDPOINT_OUT);
// The same, device to host (FTDI_DEVICE_IN_REQTYPE).
constexpr quint8 VendorInRequest = quint8(LIBUSB_REQUEST_TYPE_VENDOR) | quint8(LIBUSB_RECIPIENT_DEVICE) | quint8(LIBUSB_ENDPOINT_IN);

// The tty of a USB device: the /sys/class/tty entry whose USB parent has this bus and address.
QString ttyOf(libusb_device* dev)
{
    const int bus = libusb_get_bus_number(dev);
    const int addr = libusb_get_device_address(dev);
    const QDir ttys(USL_SystemPath(QStringLiteral("/sys/class/tty")));
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QFileInfo link(ttys.filePath(name) + QStringLiteral("/device"));
        if (!link.exists())
            continue;
        QDir d(link.canonicalFilePath());
        for (int up = 0; up < 4; ++up) {
            if (QFileInfo::exists(d.filePath(QStringLiteral("idVendor")))) {
                if (USL_ReadSysfs(d.filePath(QStringLiteral("busnum"))).toInt() == bus
                    && USL_ReadSysfs(d.filePath(QStringLiteral("devnum"))).toInt() == addr)
                    return QStringLiteral("/dev/") + name;
                break;
            }
            if (!d.cdUp())
                break;
        }
    }
    return {};
}

// A queue of CBUS pin calls as asynchronous control transfers on the handle libftdi owns: the
// same vendor requests its bit-mode and pin-read calls make, submitted back to back with a bounded
// number in flight, so the bus carries them at its rate and the host waits about one round trip
// for the lot. Transfers to one device complete in the order they were submitted.
class TCbusTransfers {
public:
    // events: the libusb context the open device was listed in, whose events complete its
    // transfers.
    TCbusTransfers(ftdi_context* ctx, libusb_context* events) : ctx(ctx), events(events)
    {
        for (TSlot& s : ring)
            s.t = libusb_alloc_transfer(0);
    }
    ~TCbusTransfers()
    {
        for (TSlot& s : ring)
            libusb_free_transfer(s.t);
    }
    TCbusTransfers(const TCbusTransfers&) = delete;
    TCbusTransfers& operator=(const TCbusTransfers&) = delete;

    // False with the index of the failing call in done.
    bool run(const TCbusOp* ops, int count, quint8* levels, int& done)
    {
        for (const TSlot& s : ring) {
            if (!s.t)
                return (done = 0), false;
        }
        int submitted = 0, finished = 0;
        done = count;
        bool ok = true;
        while (finished < submitted || (ok && submitted < count)) {
            while (ok && submitted < count && submitted - finished < Window) {
                if (!submit(ring[submitted % Window], ops[submitted])) {
                    ok = false;
                    done = submitted;
                    break;
                }
                ++submitted;
            }
            if (finished == submitted)
                break;
            TSlot& oldest = ring[finished % Window];
            awaitCompletion(oldest);
            const bool good = oldest.complete && oldest.t->status == LIBUSB_TRANSFER_COMPLETED
                              && (!oldest.read || oldest.t->actual_length >= 1);
            if (ok && !good) {
                ok = false;
                done = finished;
                cancelFrom(finished + 1, submitted);
            }
            if (ok && oldest.read)
                *levels++ = libusb_control_transfer_get_data(oldest.t)[0];
            if (!oldest.complete)   // the event loop gave up: the transfer cannot be left behind
                waitCancelled(oldest);
            ++finished;
        }
        return ok;
    }

private:
    static constexpr int Window = 64;
    struct TSlot {
        libusb_transfer* t = nullptr;
        int complete = 0;
        bool read = false;
        unsigned char buf[LIBUSB_CONTROL_SETUP_SIZE + 1] = {};
    };

    static void LIBUSB_CALL finishedCb(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

    bool submit(TSlot& s, const TCbusOp& op)
    {
        s.complete = 0;
        s.read = op.read;
        if (op.read)
            libusb_fill_control_setup(s.buf, VendorInRequest, SIO_READ_PINS_REQUEST, 0, quint16(ctx->index), 1);
        else
            libusb_fill_control_setup(s.buf, VendorOutRequest, SIO_SET_BITMODE_REQUEST,
                                      quint16(op.value | (BITMODE_CBUS << 8)), quint16(ctx->index), 0);
        libusb_fill_control_transfer(s.t, ctx->usb_dev, s.buf, finishedCb, &s.complete,
                                     unsigned(op.read ? ctx->usb_read_timeout : ctx->usb_write_timeout));
        return libusb_submit_transfer(s.t) == 0;
    }

    void cancelFrom(int first, int end)
    {
        for (int i = first; i < end; ++i)
            libusb_cancel_transfer(ring[i % Window].t);
    }

    // Runs the event loop until the transfer has ended, at most a little longer than its own
    // time-out (a transfer that outlives it counts as failed).
    void awaitCompletion(TSlot& s)
    {
        for (unsigned turns = s.t->timeout / 1000 + 2; !s.complete && turns > 0; --turns) {
            timeval tv{1, 0};
            if (libusb_handle_events_timeout_completed(events, &tv, &s.complete) < 0)
                break;
        }
    }

    void waitCancelled(TSlot& s)
    {
        libusb_cancel_transfer(s.t);
        awaitCompletion(s);
    }

    ftdi_context* ctx;
    libusb_context* events;
    std::array<TSlot, Window> ring{};
};

// A device that answered this recently counts as present without asking it again.
constexpr qint64 TrustAnswerNs = 100'000'000;
constexpr int StatusBytes = 2;              // at the head of every bulk IN packet
constexpr int ReadChunkPackets = 64;        // one bulk IN transfer asks for this many packets
constexpr int WriteChunk = 4096;
constexpr qint64 MaxTransferMs = 60'000;

// The whole milliseconds a transfer may take to end by the deadline (at least one).
unsigned int transferTimeoutMs(qint64 deadlineNs)
{
    const qint64 leftNs = deadlineNs - TIM_Clock().nowNs();
    return unsigned(std::clamp<qint64>((leftNs + 999'999) / 1'000'000, 1, MaxTransferMs));
}

class TLibFtdiBackend final : public TD2xxBackend {
public:
    TLibFtdiBackend() : lister(ftdi_new()), ctx(ftdi_new())
    {
        if (ctx)
            ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    }
    ~TLibFtdiBackend() override
    {
        close();
        dropList();
        if (ctx)
            ftdi_free(ctx);
        if (lister)
            ftdi_free(lister);
    }

    QString name() const override { return QStringLiteral("libftdi1"); }
    bool present() override { return lister && ctx; }
    quint32 libraryVersion() override
    {
        const ftdi_version_info v = ftdi_get_library_version();
        return quint32(v.major) << 16 | quint32(v.minor) << 8 | quint32(v.micro);
    }

    FT_STATUS deviceCount(int& count) override
    {
        count = 0;
        if (!present())
            return FT_DEVICE_NOT_FOUND;
        dropList();
        ftdi_device_list* list = nullptr;
        const int n = ftdi_usb_find_all(lister, &list, 0, 0);
        if (n < 0)
            return FT_IO_ERROR;
        for (ftdi_device_list* p = list; p; p = p->next) {
            TListed e;
            e.dev = libusb_ref_device(p->dev);
            char desc[FtdiStringMax] = {}, serial[FtdiStringMax] = {};
            e.stringsOk = ftdi_usb_get_strings2(lister, p->dev, nullptr, 0, desc, sizeof desc, serial,
                                                sizeof serial) >= 0;
            e.denied = !e.stringsOk && refused(p->dev);
            e.description = QByteArray(desc);
            e.serial = QByteArray(serial);
            e.tty = ttyOf(p->dev);
            listed.push_back(e);
        }
        ftdi_list_free(&list);
        count = int(listed.size());
        return FT_OK;
    }

    FT_STATUS deviceString(int index, quint32 what, QByteArray& text) override
    {
        if (index < 0 || index >= int(listed.size()) || !listed[index].stringsOk)
            return FT_DEVICE_NOT_FOUND;
        text = what == FT_OPEN_BY_DESCRIPTION ? listed[index].description : listed[index].serial;
        return FT_OK;
    }

    FT_STATUS comPortNumber(int index, qint32& number) override
    {
        number = -1;   // Linux names serial ports by path, see comPortPath
        return (index == -1 ? isOpen() : index >= 0 && index < int(listed.size())) ? FT_OK : FT_DEVICE_NOT_FOUND;
    }

    QString comPortPath(int index) override
    {
        if (index == -1)
            return openTty;
        return index >= 0 && index < int(listed.size()) ? listed[index].tty : QString();
    }

    FT_STATUS probe(int index) override
    {
        // A bridge whose serial driver is bound is free (its tty may be in use, which listing
        // cannot see without disturbing it); one without it is either free or claimed by another
        // libusb program, which a claim attempt tells apart.
        if (index < 0 || index >= int(listed.size()))
            return FT_DEVICE_NOT_FOUND;
        libusb_device_handle* h = nullptr;
        const int rc = libusb_open(listed[index].dev, &h);
        if (rc != 0) {
            listed[index].denied = rc == LIBUSB_ERROR_ACCESS;
            return FT_DEVICE_NOT_OPENED;
        }
        FT_STATUS st = FT_OK;
        if (libusb_kernel_driver_active(h, 0) != 1) {
            if (libusb_claim_interface(h, 0) == 0)
                libusb_release_interface(h, 0);
            else
                st = FT_DEVICE_NOT_OPENED;
        }
        libusb_close(h);
        return st;
    }

    QString deniedDeviceFile(int index) override
    {
        if (index < 0 || index >= int(listed.size()) || !listed[index].denied)
            return {};
        libusb_device* dev = listed[index].dev;
        return QStringLiteral("/dev/bus/usb/%1/%2")
            .arg(libusb_get_bus_number(dev), 3, 10, QLatin1Char('0'))
            .arg(libusb_get_device_address(dev), 3, 10, QLatin1Char('0'));
    }

    FT_STATUS open(int index) override
    {
        close();
        if (!ctx || index < 0 || index >= int(listed.size()))
            return FT_DEVICE_NOT_FOUND;
        return openDev(listed[index].dev, listed[index].tty);
    }

    FT_STATUS openBySerial(const QByteArray& serial) override
    {
        close();
        int n = 0;
        if (deviceCount(n) != FT_OK)
            return FT_DEVICE_NOT_FOUND;
        for (const TListed& e : listed) {
            if (e.stringsOk && e.serial == serial)
                return openDev(e.dev, e.tty);
        }
        return FT_DEVICE_NOT_FOUND;
    }

    FT_STATUS close() override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        opened = false;
        rxBuf.clear();
        openTty.clear();
        ftdi_usb_close(ctx);   // re-attaches the serial driver
        return FT_OK;
    }

    bool isOpen() const override { return opened; }

    FT_STATUS setBaudRate(quint32 baud) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        // libftdi scales the rate by 4 in any bit mode; the wire rate must stay what was asked.
        const unsigned char bb = ctx->bitbang_enabled;
        ctx->bitbang_enabled = 0;
        const int rc = ftdi_set_baudrate(ctx, int(baud));
        ctx->bitbang_enabled = bb;
        return rc == -1 ? FT_INVALID_BAUD_RATE : statusOf(rc);
    }

    FT_STATUS setDataCharacteristics(quint8 bits, quint8 stop, quint8 parity) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        if ((bits != 7 && bits != 8) || parity > 4)
            return FT_INVALID_PARAMETER;
        return statusOf(ftdi_set_line_property(ctx, ftdi_bits_type(bits),
                                               stop == FT_STOP_BITS_2 ? STOP_BIT_2 : STOP_BIT_1,
                                               ftdi_parity_type(parity)));
    }

    FT_STATUS setFlowControl(quint16 mode, quint8, quint8) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        return mode == FT_FLOW_NONE ? statusOf(ftdi_setflowctrl(ctx, SIO_DISABLE_FLOW_CTRL))
                                    : FT_INVALID_PARAMETER;
    }

    FT_STATUS setTimeouts(quint32 readMs, quint32 writeMs) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        // They bound the UART's transfers; libftdi's own (its control requests) keep the
        // library's generous value, so a short receive time-out never fails a pin or setting.
        readTimeoutMs = readMs;
        writeTimeoutMs = writeMs;
        return FT_OK;
    }

    FT_STATUS setLatencyTimer(quint8 ms) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        return statusOf(ftdi_set_latency_timer(ctx, std::clamp<quint8>(ms, 1, 255)));
    }

    FT_STATUS write(const char* data, quint32 len, quint32& written) override
    {
        written = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        // The time-out bounds the whole write; one that runs out reports the bytes the chip took.
        const qint64 deadline = TIM_Clock().nowNs() + qint64(writeTimeoutMs) * 1'000'000;
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
        while (written < len) {
            const int chunk = int(std::min<quint32>(len - written, WriteChunk));
            int sent = 0;
            const int rc = libusb_bulk_transfer(ctx->usb_dev, quint8(ctx->in_ep), bytes + written, chunk, &sent,
                                                transferTimeoutMs(deadline));
            written += quint32(std::clamp(sent, 0, chunk));
            if (rc == LIBUSB_ERROR_TIMEOUT)
                return FT_OK;
            if (usbStatusOf(rc) != FT_OK)
                return FT_IO_ERROR;
        }
        return FT_OK;
    }

    FT_STATUS read(char* data, quint32 len, quint32& got) override
    {
        got = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        const qint64 deadline = TIM_Clock().nowNs() + qint64(readTimeoutMs) * 1'000'000;
        while (quint32(rxBuf.size()) < len && fetch(deadline)) {
        }
        got = std::min<quint32>(len, quint32(rxBuf.size()));
        std::copy_n(rxBuf.constData(), got, data);
        rxBuf.remove(0, int(got));
        return FT_OK;
    }

    FT_STATUS queueStatus(quint32& rxBytes) override
    {
        rxBytes = 0;
        const FT_STATUS st = validity();
        if (st != FT_OK)
            return st;
        if (rxBuf.isEmpty())
            fetch(TIM_Clock().nowNs());
        rxBytes = quint32(rxBuf.size());
        return FT_OK;
    }

    QString lastError() const override { return failure; }

    FT_STATUS validity() override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        // Bit-banged pins call this two or three times per bit: only a device that failed a call
        // or has been quiet for a while is asked (the modem-status request) whether it is there.
        if (!suspect && TIM_Clock().nowNs() - lastAnswerNs < TrustAnswerNs)
            return FT_OK;
        unsigned short st = 0;
        return statusOf(ftdi_poll_modem_status(ctx, &st));
    }

    bool waitRx(qint64 deadlineNs) override
    {
        while (opened && rxBuf.isEmpty() && fetch(deadlineNs)) {
        }
        return !rxBuf.isEmpty();
    }

    FT_STATUS purge(quint32 mask) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        int rc = 0;
        if (mask & FT_PURGE_RX) {
            rxBuf.clear();
            rc = ftdi_tciflush(ctx);
        }
        if ((mask & FT_PURGE_TX) && rc >= 0)
            rc = ftdi_tcoflush(ctx);
        return statusOf(rc);
    }

    FT_STATUS cyclePort() override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        // The device re-enumerates; the handle is dead afterwards, as after a real port cycle.
        suspect = true;
        const int rc = libusb_reset_device(ctx->usb_dev);
        return rc == 0 || rc == LIBUSB_ERROR_NOT_FOUND ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS setRts(bool on) override { return opened ? statusOf(ftdi_setrts(ctx, on ? 1 : 0)) : FT_INVALID_HANDLE; }
    FT_STATUS setDtr(bool on) override { return opened ? statusOf(ftdi_setdtr(ctx, on ? 1 : 0)) : FT_INVALID_HANDLE; }

    FT_STATUS modemStatus(quint32& status) override
    {
        status = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        unsigned short st = 0;
        const FT_STATUS rc = statusOf(ftdi_poll_modem_status(ctx, &st));
        status = st;
        return rc;
    }

    FT_STATUS setBitMode(quint8 mask, quint8 mode) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        if (mode == FT_BITMODE_CBUS && !gpioChecked) {
            gpioChecked = true;
            warnUnlessGpio();
        }
        return statusOf(ftdi_set_bitmode(ctx, mask, mode));
    }

    FT_STATUS cbusQueue(const TCbusOp* ops, int count, quint8* levels, int& done) override
    {
        done = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        if (count <= 0)
            return FT_OK;
        if (!gpioChecked) {
            gpioChecked = true;
            warnUnlessGpio();
        }
        // The bridge is opened as libftdi's own context lists it, so that context completes its transfers.
        TCbusTransfers transfers(ctx, ctx->usb_ctx);
        const bool ok = transfers.run(ops, count, levels, done);
        // As after libftdi's own bit-mode call: the baud rate rules of bit-bang apply from now on.
        for (int i = 0; i < done; ++i) {
            if (!ops[i].read) {
                ctx->bitbang_mode = BITMODE_CBUS;
                ctx->bitbang_enabled = 1;
                break;
            }
        }
        return statusOf(ok ? 0 : -1);
    }

    FT_STATUS getBitMode(quint8& pins) override
    {
        pins = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        unsigned char p = 0;
        const int rc = ftdi_read_pins(ctx, &p);
        pins = p;
        return statusOf(rc);
    }

    FT_STATUS readEE(quint32 word, quint16& value) override
    {
        value = 0;
        if (!opened)
            return FT_INVALID_HANDLE;
        unsigned short v = 0;
        const int rc = ftdi_read_eeprom_location(ctx, int(word), &v);
        value = v;
        return rc < 0 ? FT_EEPROM_READ_FAILED : FT_OK;
    }

    FT_STATUS writeEE(quint32 word, quint16 value) override
    {
        if (!opened)
            return FT_INVALID_HANDLE;
        // The library's own word write refuses the configuration words of this chip.
        const int rc = libusb_control_transfer(ctx->usb_dev, VendorOutRequest, SIO_WRITE_EEPROM_REQUEST,
                                               value, quint16(word), nullptr, 0, ctx->usb_write_timeout);
        return rc < 0 ? FT_EEPROM_WRITE_FAILED : FT_OK;
    }

private:
    struct TListed {
        libusb_device* dev = nullptr;
        bool stringsOk = false;
        bool denied = false;   // the system refused this user the device
        QByteArray description;
        QByteArray serial;
        QString tty;
    };

    // Whether opening the device fails for want of permission (libftdi's string call only says
    // that it could not open it).
    static bool refused(libusb_device* dev)
    {
        libusb_device_handle* h = nullptr;
        const int rc = libusb_open(dev, &h);
        if (rc == 0)
            libusb_close(h);
        return rc == LIBUSB_ERROR_ACCESS;
    }

    // rc of a libftdi call; the library keeps its words for a failure in the context.
    FT_STATUS statusOf(int rc)
    {
        if (rc < 0)
            failure = QString::fromLocal8Bit(ftdi_get_error_string(ctx));
        return noteResult(rc);
    }

    // rc of a libusb call made here directly.
    FT_STATUS usbStatusOf(int rc)
    {
        if (rc < 0)
            failure = QString::fromLatin1(libusb_error_name(rc));
        return noteResult(rc);
    }

    FT_STATUS noteResult(int rc)
    {
        suspect = rc < 0;
        if (rc < 0)
            return FT_IO_ERROR;
        lastAnswerNs = TIM_Clock().nowNs();
        return FT_OK;
    }

    void dropList()
    {
        // An open device keeps its own reference (taken by libusb_open).
        for (TListed& e : listed) {
            if (e.dev)
                libusb_unref_device(e.dev);
        }
        listed.clear();
    }

    FT_STATUS openDev(libusb_device* listedDev, const QString& tty)
    {
        // A handle belongs to the libusb context of the device it was opened from, and only that
        // context's event handling completes its asynchronous transfers; libftdi handles the
        // events of its own context, so the device is opened as ctx itself lists it.
        const int bus = libusb_get_bus_number(listedDev), address = libusb_get_device_address(listedDev);
        ftdi_device_list* list = nullptr;
        if (ftdi_usb_find_all(ctx, &list, 0, 0) < 0)
            return FT_DEVICE_NOT_FOUND;
        libusb_device* dev = nullptr;
        for (ftdi_device_list* p = list; p && !dev; p = p->next) {
            if (libusb_get_bus_number(p->dev) == bus && libusb_get_device_address(p->dev) == address)
                dev = p->dev;
        }
        const int rc = dev ? ftdi_usb_open_dev(ctx, dev) : -3;
        ftdi_list_free(&list);   // the open handle keeps its own reference
        if (rc == -5 || rc == -6)
            return FT_DEVICE_NOT_OPENED;
        if (rc < 0)
            return FT_DEVICE_NOT_FOUND;
        // The chip type comes from bcdDevice; an FT230X that reports another release would get
        // the wrong baud divisors and EEPROM size.
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(listedDev, &d) == 0 && d.idProduct == 0x6015)
            ctx->type = TYPE_230X;
        opened = true;
        suspect = true;
        gpioChecked = false;
        openTty = tty;
        rxBuf.clear();
        return FT_OK;
    }

    // One bulk IN transfer into the receive buffer, ending by the deadline (or after the shortest
    // transfer when it has passed). True while there is time left and the device answers: every
    // transfer ends after at most one latency period, so a loop over it waits, never spins.
    bool fetch(qint64 deadlineNs)
    {
        const int packet = ctx->max_packet_size > StatusBytes ? int(ctx->max_packet_size) : 64;
        std::vector<unsigned char> buf(size_t(packet) * ReadChunkPackets);
        int got = 0;
        const int rc = libusb_bulk_transfer(ctx->usb_dev, quint8(ctx->out_ep), buf.data(), int(buf.size()), &got,
                                            transferTimeoutMs(deadlineNs));
        got = std::clamp(got, 0, int(buf.size()));
        for (int at = 0; at < got; at += packet) {
            const int end = std::min(at + packet, got);
            if (end - at > StatusBytes)
                rxBuf.append(reinterpret_cast<const char*>(buf.data() + at + StatusBytes), end - at - StatusBytes);
        }
        if (rc != LIBUSB_ERROR_TIMEOUT && usbStatusOf(rc) != FT_OK)
            return false;
        return TIM_Clock().nowNs() < deadlineNs;
    }

    void warnUnlessGpio()
    {
        unsigned short w13 = 0, w14 = 0;
        if (ftdi_read_eeprom_location(ctx, 13, &w13) < 0 || ftdi_read_eeprom_location(ctx, 14, &w14) < 0)
            return;
        const quint8 fn[4] = {quint8(w13), quint8(w13 >> 8), quint8(w14), quint8(w14 >> 8)};
        QStringList notGpio;
        for (int i = 0; i < 4; ++i) {
            if (fn[i] != CbusGpioFunction)
                notGpio << QStringLiteral("C%1=%2").arg(i).arg(fn[i]);
        }
        if (!notGpio.isEmpty())
            USL_Note(QStringLiteral("CBUS bit-bang: pins %1 are not GpIO in the bridge EEPROM, they do not follow")
                         .arg(notGpio.join(QLatin1Char(','))));
    }

    ftdi_context* lister;
    ftdi_context* ctx;
    QString failure;   // the library's words for the last failed call
    std::vector<TListed> listed;
    bool opened = false;
    bool gpioChecked = false;
    bool suspect = true;
    qint64 lastAnswerNs = 0;
    quint32 readTimeoutMs = 0;
    quint32 writeTimeoutMs = 0;
    QString openTty;
    QByteArray rxBuf;
};

} // namespace

std::unique_ptr<TD2xxBackend> FTDI_MakeLibFtdiBackend() { return std::make_unique<TLibFtdiBackend>(); }

#else

std::unique_ptr<TD2xxBackend> FTDI_MakeLibFtdiBackend() { return nullptr; }

#endif
