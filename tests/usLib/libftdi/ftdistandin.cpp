/*
 * Answers the libftdi and libusb calls from one global record, so a test can run the backend with
 * no device attached. Tests set the device fields of `ftdiStandIn` beforehand and read its
 * counters and last-seen values afterwards. State the real library keeps per context, such as chip
 * type and bit mode flag, stays in the `ftdi_context`, where the backend can change it between
 * calls. Bulk reads consume the scripted entries in order, and bulk writes are appended to one
 * buffer.
 */
#include "ftdistandin.h"
#include "utLib/clock.h"

#include <ftdi.h>
#include <libusb.h>

#include <cstdlib>
#include <cstring>

TFtdiStandIn ftdiStandIn;

namespace {
// Only the addresses of these two ints matter: they give distinct non-null pointers, which must
// never be dereferenced as libusb objects.
int deviceToken;
int handleToken;
libusb_device* fakeDevice() { return reinterpret_cast<libusb_device*>(&deviceToken); }
libusb_device_handle* fakeHandle() { return reinterpret_cast<libusb_device_handle*>(&handleToken); }
} // namespace

// Assigning a fresh object also drops leftover scripted reads, EEPROM words and recorded controls,
// so nothing carries over from one test to the next.
void FTDI_StandInReset() { ftdiStandIn = TFtdiStandIn{}; }

extern "C" {

ftdi_context* ftdi_new(void)
{
    // Zeroed memory means a new context starts with no USB handle and with bit mode off.
    auto* f = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    // The library's endpoints of interface A ("in" is the host's output) and the packet size.
    f->in_ep = 0x02;
    f->out_ep = 0x81;
    f->max_packet_size = 64;
    return f;
}
void ftdi_free(ftdi_context* f) { std::free(f); }

ftdi_version_info ftdi_get_library_version(void) { return {1, 5, 0, "1.5", ""}; }

int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int, int)
{
    // The zeroed node has a null `next`, which ends the list after this one device. The caller
    // releases it with `ftdi_list_free`.
    auto* e = static_cast<ftdi_device_list*>(std::calloc(1, sizeof(ftdi_device_list)));
    e->dev = fakeDevice();
    *list = e;
    return 1;
}

void ftdi_list_free(ftdi_device_list** list)
{
    while (*list) {
        // `next` has to be read before its node is freed; the caller's pointer ends up null.
        ftdi_device_list* n = (*list)->next;
        std::free(*list);
        *list = n;
    }
}

int ftdi_usb_get_strings2(ftdi_context*, libusb_device*, char*, int, char* desc, int descLen, char* serial, int serialLen)
{
    std::strncpy(desc, ftdiStandIn.description, size_t(descLen - 1));
    std::strncpy(serial, ftdiStandIn.serial, size_t(serialLen - 1));
    return 0;
}

int ftdi_usb_open_dev(ftdi_context* f, libusb_device*)
{
    ++ftdiStandIn.opens;
    // Captured at open, so the backend must have chosen its detach mode before this call to have
    // it recorded.
    ftdiStandIn.openDetachMode = f->module_detach_mode;
    f->usb_dev = fakeHandle();
    f->type = TYPE_AM;   // what a wrong release number would give
    f->usb_write_timeout = 5000;
    f->usb_read_timeout = 5000;
    return 0;
}

int ftdi_usb_close(ftdi_context* f)
{
    f->usb_dev = nullptr;
    return 0;
}

int ftdi_set_baudrate(ftdi_context* f, int baud)
{
    // Sampled at each baud call, not in the open itself, so a chip type the backend corrects after
    // opening shows up here. With the bit mode flag set, a request for 500000 is recorded as
    // 2000000; with it clear, as 500000.
    ftdiStandIn.chipTypeAtOpen = f->type;
    ftdiStandIn.bitbangAtBaud = f->bitbang_enabled;
    // The library's own scaling in bit mode.
    ftdiStandIn.lastSetBaud = f->bitbang_enabled ? baud * 4 : baud;
    return 0;
}

int ftdi_set_line_property(ftdi_context*, ftdi_bits_type, ftdi_stopbits_type, ftdi_parity_type) { return 0; }
int ftdi_setflowctrl(ftdi_context*, int) { return 0; }
int ftdi_set_latency_timer(ftdi_context*, unsigned char l)
{
    ftdiStandIn.latency = l;
    return 0;
}

// An empty USB read lasts a latency period, on whatever clock the test runs.
static void latency(int ms) { TIM_Clock().sleepUntilNs(TIM_Clock().nowNs() + qint64(ms) * 1'000'000); }

// The UART's bulk traffic: what was written is recorded; a read brings the next scripted entry
// behind the two status bytes of its packets, an empty entry only the status bytes after a
// latency period (or a time-out when the transfer's is shorter).
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                                     int* transferred, unsigned int timeout)
{
    *transferred = 0;
    // Bit 7 of a USB endpoint address gives the direction: 0x02 is a write, 0x81 a read.
    if (!(endpoint & 0x80)) {
        ftdiStandIn.written.append(reinterpret_cast<const char*>(data), length);
        *transferred = length;
        return 0;
    }
    // An exhausted script behaves like an empty entry. An entry is used up even when the call then
    // ends in a time-out.
    QByteArray next = ftdiStandIn.reads.isEmpty() ? QByteArray() : ftdiStandIn.reads.takeFirst();
    if (next.isEmpty()) {
        if (int(timeout) < ftdiStandIn.readSleepMs) {
            latency(int(timeout));
            return LIBUSB_ERROR_TIMEOUT;
        }
        latency(ftdiStandIn.readSleepMs);
    }
    QByteArray packets;
    // The body runs at least once, so an empty entry still yields two status bytes. A 100-byte
    // entry read with length 128 gives packets of 64 and 40 bytes, 104 in all; with length 64, one
    // packet goes out and 38 bytes remain.
    do {
        packets.append("\x01\x60", 2);
        packets.append(next.left(62));
        next.remove(0, 62);
    } while (!next.isEmpty() && packets.size() + 64 <= length);
    // The rest goes back to the front, so the next read continues the same entry before any later
    // one.
    if (!next.isEmpty())
        ftdiStandIn.reads.prepend(next);
    std::memcpy(data, packets.constData(), size_t(packets.size()));
    *transferred = int(packets.size());
    return 0;
}

int ftdi_poll_modem_status(ftdi_context*, unsigned short* status)
{
    // The same status as the bytes 0x01 0x60 in the bulk packets, low byte first.
    ++ftdiStandIn.modemPolls;
    *status = 0x6001;
    return ftdiStandIn.modemFails ? -1 : 0;
}

const char* ftdi_get_error_string(ftdi_context*) { return "stand-in failure"; }
const char* LIBUSB_CALL libusb_error_name(int) { return "LIBUSB_ERROR_STAND_IN"; }

int ftdi_tciflush(ftdi_context*) { ++ftdiStandIn.tciflushes; return 0; }
int ftdi_tcoflush(ftdi_context*) { ++ftdiStandIn.tcoflushes; return 0; }
int ftdi_setrts(ftdi_context*, int) { return 0; }
int ftdi_setdtr(ftdi_context*, int) { return 0; }

int ftdi_set_bitmode(ftdi_context* f, unsigned char, unsigned char mode)
{
    // Every mode except reset sets the flag, CBUS mode included, and `ftdi_set_baudrate` scales by
    // it.
    f->bitbang_enabled = mode == BITMODE_RESET ? 0 : 1;
    return 0;
}

int ftdi_read_pins(ftdi_context* f, unsigned char* pins)
{
    ftdiStandIn.bitbangAtPins = f->bitbang_enabled;
    *pins = 0x0A;
    return 0;
}

// Looking the address up with `count` first keeps a read from inserting an entry; an unset word
// reads as 0 with success.
int ftdi_read_eeprom_location(ftdi_context*, int addr, unsigned short* v)
{
    *v = ftdiStandIn.eeprom.count(addr) ? ftdiStandIn.eeprom[addr] : 0;
    return 0;
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* d) { return d; }
void LIBUSB_CALL libusb_unref_device(libusb_device*) {}
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 250; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device*) { return 250; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* d)
{
    std::memset(d, 0, sizeof *d);
    d->idVendor = 0x0403;
    // Taken from the record at each call, so a test can change the product between two opens.
    d->idProduct = uint16_t(ftdiStandIn.product);
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device*, libusb_device_handle** h)
{
    *h = fakeHandle();
    return 0;
}
void LIBUSB_CALL libusb_close(libusb_device_handle*) {}
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle*, int) { return ftdiStandIn.kernelDriverBound ? 1 : 0; }
int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int)
{
    // Counted before the outcome is decided, so refused attempts show too and a count of 0 proves
    // that none was made.
    ++ftdiStandIn.claims;
    return ftdiStandIn.claimable ? 0 : LIBUSB_ERROR_BUSY;
}
int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int) { return 0; }
// In libusb this result means the device must be found and opened anew after the reset.
int LIBUSB_CALL libusb_reset_device(libusb_device_handle*) { return LIBUSB_ERROR_NOT_FOUND; }

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle*, uint8_t type, uint8_t request, uint16_t value,
                                        uint16_t index, unsigned char*, uint16_t, unsigned int)
{
    // The data buffer and its length are not kept; an EEPROM word write carries its word in
    // `value` and its address in `index`.
    ftdiStandIn.controls.append({type, request, value, index});
    return 0;
}

// The asynchronous calls exist for the link; this stand-in has no transfer to offer them.
libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int) { return nullptr; }
void LIBUSB_CALL libusb_free_transfer(libusb_transfer*) {}
int LIBUSB_CALL libusb_submit_transfer(libusb_transfer*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer*) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

} // extern "C"
