// The libusb-1.0 calls libftdi1 and the libftdi1 backend make, over the chips of the stand-in bus.
// The test program defines them and exports them (libusb.dynlist), so the system libftdi1 loaded
// beside it binds to these instead of the system libusb's.
#include "usbbus.h"
#include "utLib/clock.h"

#include <QDir>
#include <QFile>

#include <libusb.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

struct libusb_context {
    int unused = 0;
};

struct libusb_device {
    libusb_context* ctx = nullptr;
    TUsbPort* port = nullptr;
    int generation = 0;
    int refs = 1;
    uint8_t address = 0;
    libusb_device_descriptor descriptor{};   // as read at listing (libusb caches it as well)
    TUsbChip::TIdentity identity;
};

struct libusb_device_handle {
    libusb_device* dev = nullptr;
    bool autoDetach = false;
    bool detachedByClaim = false;
};

static_assert(TUsbChip::Timeout == LIBUSB_ERROR_TIMEOUT && TUsbChip::Overflow == LIBUSB_ERROR_OVERFLOW
              && TUsbChip::Stall == LIBUSB_ERROR_PIPE);

namespace {

constexpr qint64 Never = std::numeric_limits<qint64>::max() / 4;
constexpr unsigned char EndpointIn = 0x81, EndpointOut = 0x02;

libusb_context defaultContext;
libusb_context* contextOf(libusb_context* c) { return c ? c : &defaultContext; }
qint64 now() { return TIM_Clock().nowNs(); }

// One transfer on its way to a chip: submitted asynchronously (transfer set) or waited for.
struct TQueued {
    libusb_device_handle* handle = nullptr;
    TUsbPort* port = nullptr;
    libusb_context* ctx = nullptr;
    libusb_transfer* transfer = nullptr;
    unsigned char type = LIBUSB_TRANSFER_TYPE_CONTROL;
    unsigned char endpoint = 0;
    unsigned char* buffer = nullptr;   // control: the 8 setup bytes, then the data
    int length = 0;
    unsigned int timeoutMs = 0;
    qint64 submitNs = 0;
    bool backToBack = false;
    bool executed = false;
    qint64 doneNs = 0;
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    int actual = 0;
};
using TQueuedPtr = std::shared_ptr<TQueued>;
std::deque<TQueuedPtr> queue;   // every chip's transfers in submission order

// Transfers still queued when the bus is emptied go with it.
const bool dropsItsQueueWithTheBus = (USB_Bus().onReset = [] { queue.clear(); }, true);

bool stale(const libusb_device* dev) { return !dev->port->plugged() || dev->port->generation() != dev->generation; }
bool stale(const libusb_device_handle* h) { return !h || stale(h->dev); }

void applyReplugs(qint64 t)
{
    for (auto& p : USB_Bus().ports()) {
        if (!p->plugged() && p->replugAtNs >= 0 && t >= p->replugAtNs)
            p->plug();
    }
}

bool pendingOn(const TUsbPort* port, qint64 t)
{
    for (const TQueuedPtr& e : queue) {
        if (e->port == port && (!e->executed || e->doneNs > t))
            return true;
    }
    return false;
}

void execute(TQueued& e, qint64 start)
{
    TUsbBus& bus = USB_Bus();
    TUsbPort& p = *e.port;
    auto finish = [&](libusb_transfer_status status, int actual, qint64 done) {
        e.executed = true;
        e.status = status;
        e.actual = actual;
        e.doneNs = done;
        p.pipeFreeNs = std::max(p.pipeFreeNs, done);
    };
    if (!stale(e.handle) && p.beforeTransfer)
        p.beforeTransfer(p);
    if (stale(e.handle)) {
        finish(LIBUSB_TRANSFER_NO_DEVICE, 0, std::max(start, now()));
        return;
    }
    const qint64 deadline = e.timeoutMs ? e.submitNs + qint64(e.timeoutMs) * 1'000'000 : Never;
    if (e.type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        const qint64 due = start + (e.backToBack ? bus.costs.queuedNs : bus.costs.controlNs);
        if (due > deadline) {
            finish(LIBUSB_TRANSFER_TIMED_OUT, 0, deadline);
            return;
        }
        const unsigned char* s = e.buffer;
        const int r = p.chip.control(s[0], s[1], quint16(s[2] | s[3] << 8), quint16(s[4] | s[5] << 8), e.buffer + 8,
                                     quint16(s[6] | s[7] << 8), due);
        ++bus.counts.control;
        if (r == LIBUSB_ERROR_PIPE)
            finish(LIBUSB_TRANSFER_STALL, 0, due);
        else if (r < 0)
            finish(LIBUSB_TRANSFER_ERROR, 0, due);
        else
            finish(LIBUSB_TRANSFER_COMPLETED, r, due);
        return;
    }
    const bool in = e.endpoint & 0x80;
    const TUsbChip::TBulk r = in ? p.chip.bulkIn(e.buffer, e.length, start, deadline)
                                 : p.chip.bulkOut(e.buffer, e.length, start, deadline);
    ++(in ? bus.counts.bulkIn : bus.counts.bulkOut);
    const libusb_transfer_status status = r.status == 0 ? LIBUSB_TRANSFER_COMPLETED
                                        : r.status == LIBUSB_ERROR_TIMEOUT ? LIBUSB_TRANSFER_TIMED_OUT
                                                                           : LIBUSB_TRANSFER_OVERFLOW;
    qint64 done = std::max(r.endNs, start + bus.costs.queuedNs);
    if (status == LIBUSB_TRANSFER_TIMED_OUT)
        done = std::max(r.endNs, start);
    finish(status, r.transferred, done);
}

// Starts every transfer whose chip is free by time t, in order, chip by chip.
void runQueue(qint64 t)
{
    std::vector<const TUsbPort*> busy;
    for (size_t i = 0; i < queue.size(); ++i) {
        TQueued& e = *queue[i];
        if (e.executed)
            continue;
        if (std::find(busy.begin(), busy.end(), e.port) != busy.end())
            continue;
        const qint64 start = std::max(e.submitNs, e.port->pipeFreeNs);
        if (start > t && !stale(e.handle)) {
            busy.push_back(e.port);
            continue;
        }
        execute(e, std::min(start, std::max(t, e.submitNs)));
    }
}

// The next time something happens to the transfers (a start or an end), after t.
qint64 nextEvent(qint64 t, const TUsbPort* only = nullptr)
{
    qint64 next = Never;
    std::vector<const TUsbPort*> seen;
    for (const TQueuedPtr& e : queue) {
        if (only && e->port != only)
            continue;
        if (e->executed) {
            if (e->doneNs > t)
                next = std::min(next, e->doneNs);
        } else if (std::find(seen.begin(), seen.end(), e->port) == seen.end()) {
            seen.push_back(e->port);
            next = std::min(next, std::max(e->submitNs, e->port->pipeFreeNs));
        }
    }
    return std::max(next, t);
}

// Calls back the asynchronous transfers of ctx that have ended by t, in order; how many.
int deliver(libusb_context* ctx, qint64 t)
{
    std::vector<TQueuedPtr> done;
    for (auto it = queue.begin(); it != queue.end();) {
        TQueued& e = **it;
        if (e.transfer && e.ctx == ctx && e.executed && e.doneNs <= t) {
            done.push_back(*it);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    for (const TQueuedPtr& e : done) {
        libusb_transfer* x = e->transfer;
        x->status = e->status;
        x->actual_length = e->actual;
        const bool freeIt = x->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
        if (x->callback)
            x->callback(x);
        if (freeIt)
            libusb_free_transfer(x);
    }
    return int(done.size());
}

int errorOf(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
    default: return LIBUSB_ERROR_IO;
    }
}

TQueuedPtr makeEntry(libusb_device_handle* h, unsigned char type, unsigned char endpoint, unsigned char* buffer,
                     int length, unsigned int timeoutMs)
{
    auto e = std::make_shared<TQueued>();
    e->handle = h;
    e->port = h->dev->port;
    e->ctx = h->dev->ctx;
    e->type = type;
    e->endpoint = endpoint;
    e->buffer = buffer;
    e->length = length;
    e->timeoutMs = timeoutMs;
    e->submitNs = now();
    e->backToBack = pendingOn(e->port, e->submitNs);
    return e;
}

// A transfer the caller waits for; other transfers of its context are called back meanwhile.
void runSync(const TQueuedPtr& e)
{
    queue.push_back(e);
    for (;;) {
        const qint64 t = now();
        applyReplugs(t);
        runQueue(t);
        deliver(e->ctx, t);
        if (e->executed && e->doneNs <= t)
            break;
        TIM_Clock().sleepUntilNs(std::max(nextEvent(t, e->port), t + 1));
    }
    queue.erase(std::find(queue.begin(), queue.end(), e));
}

// Bulk traffic needs the interface; like the kernel, a free one is claimed on first use.
int claimForBulk(libusb_device_handle* h)
{
    TUsbPort& p = *h->dev->port;
    if (p.claimedBy == h)
        return 0;
    if (p.claimedBy || p.heldElsewhere() || p.driverBound())
        return LIBUSB_ERROR_BUSY;
    p.claimedBy = h;
    return 0;
}

// The checks of the calls on interface 0: 0 or the error.
int interfaceError(const libusb_device_handle* h, int interface)
{
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    return interface == 0 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

bool sameIdentity(const TUsbChip::TIdentity& a, const TUsbChip::TIdentity& b)
{
    return a.eepromValid == b.eepromValid && a.vendor == b.vendor && a.product == b.product
           && a.manufacturer == b.manufacturer && a.description == b.description && a.serial == b.serial
           && a.cbus == b.cbus && a.attributes == b.attributes && a.maxPower == b.maxPower;
}

struct TConfigBlock {
    libusb_config_descriptor config;   // first: the block is freed through it
    libusb_interface interface;
    libusb_interface_descriptor setting;
    libusb_endpoint_descriptor endpoints[2];
};

} // namespace

// --- libusb ---

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    ++USB_Bus().contexts;
    if (ctx)
        *ctx = new libusb_context;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
    --USB_Bus().contexts;
    if (ctx) {
        std::erase_if(queue, [ctx](const TQueuedPtr& e) { return e->ctx == ctx; });
        delete ctx;
    }
}

const char* LIBUSB_CALL libusb_error_name(int code)
{
    switch (code) {
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    default: return code >= 0 ? "LIBUSB_SUCCESS" : "LIBUSB_ERROR_OTHER";
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    applyReplugs(now());
    std::vector<libusb_device*> devs;
    for (const auto& p : USB_Bus().ports()) {
        if (!p->plugged())
            continue;
        auto* d = new libusb_device;
        d->ctx = contextOf(ctx);
        d->port = p.get();
        d->generation = p->generation();
        d->address = uint8_t(p->address());
        d->identity = p->chip.identity();
        libusb_device_descriptor& dd = d->descriptor;
        dd.bLength = LIBUSB_DT_DEVICE_SIZE;
        dd.bDescriptorType = LIBUSB_DT_DEVICE;
        dd.bcdUSB = 0x0200;
        dd.bMaxPacketSize0 = 8;
        dd.idVendor = d->identity.vendor;
        dd.idProduct = d->identity.product;
        dd.bcdDevice = p->chip.release;
        dd.iManufacturer = 1;
        dd.iProduct = 2;
        dd.iSerialNumber = d->identity.serial.isEmpty() ? 0 : 3;
        dd.bNumConfigurations = 1;
        devs.push_back(d);
    }
    auto** out = static_cast<libusb_device**>(std::calloc(devs.size() + 1, sizeof(libusb_device*)));
    std::copy(devs.begin(), devs.end(), out);
    *list = out;
    return ssize_t(devs.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices)
{
    if (!list)
        return;
    if (unrefDevices) {
        for (libusb_device** d = list; *d; ++d)
            libusb_unref_device(*d);
    }
    std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev)
{
    ++dev->refs;
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev)
{
    if (dev && --dev->refs == 0)
        delete dev;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return TUsbBus::BusNumber; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) { return dev->address; }

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    *desc = dev->descriptor;
    return 0;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t index, libusb_config_descriptor** config)
{
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    auto* b = new TConfigBlock{};
    for (int i = 0; i < 2; ++i) {
        libusb_endpoint_descriptor& ep = b->endpoints[i];
        ep.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        ep.bDescriptorType = LIBUSB_DT_ENDPOINT;
        ep.bEndpointAddress = i == 0 ? EndpointIn : EndpointOut;
        ep.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        ep.wMaxPacketSize = TUsbChip::PacketSize;
    }
    b->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    b->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    b->setting.bNumEndpoints = 2;
    b->setting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    b->setting.iInterface = 2;
    b->setting.endpoint = b->endpoints;
    b->interface.altsetting = &b->setting;
    b->interface.num_altsetting = 1;
    b->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    b->config.bDescriptorType = LIBUSB_DT_CONFIG;
    b->config.wTotalLength = 32;
    b->config.bNumInterfaces = 1;
    b->config.bConfigurationValue = 1;
    b->config.bmAttributes = dev->identity.attributes;
    b->config.MaxPower = dev->identity.maxPower;
    b->config.interface = &b->interface;
    *config = &b->config;
    return 0;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    delete reinterpret_cast<TConfigBlock*>(config);
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle)
{
    applyReplugs(now());
    if (stale(dev))
        return LIBUSB_ERROR_NO_DEVICE;
    if (dev->port->accessDenied)
        return LIBUSB_ERROR_ACCESS;
    auto* h = new libusb_device_handle;
    h->dev = libusb_ref_device(dev);
    ++USB_Bus().handles;
    *handle = h;
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* h)
{
    if (!h)
        return;
    // Closing releases the interface as the kernel does, without giving it back to the serial
    // driver (only a release with auto-detach does that).
    if (h->dev->port->claimedBy == h)
        h->dev->port->claimedBy = nullptr;
    // Transfers still on their way (a caller's mistake) end as if the device had gone.
    std::erase_if(queue, [h](const TQueuedPtr& e) { return e->handle == h && !e->transfer; });
    for (const TQueuedPtr& e : queue) {
        if (e->handle != h)
            continue;
        e->handle = nullptr;
        if (!e->executed) {
            e->executed = true;
            e->status = LIBUSB_TRANSFER_NO_DEVICE;
            e->doneNs = now();
        }
    }
    --USB_Bus().handles;
    libusb_unref_device(h->dev);
    delete h;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* h) { return h->dev; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* h, int* config)
{
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    *config = 1;
    return 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* h, int config)
{
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    if (h->dev->port->claimedBy && h->dev->port->claimedBy != h)
        return LIBUSB_ERROR_BUSY;
    return config == 1 || config == -1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* h, int enable)
{
    h->autoDetach = enable != 0;
    return 0;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* h, int interface)
{
    if (const int rc = interfaceError(h, interface))
        return rc;
    return h->dev->port->driverBound() ? 1 : 0;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* h, int interface)
{
    if (const int rc = interfaceError(h, interface))
        return rc;
    TUsbPort& p = *h->dev->port;
    if (!p.driverBound())
        return LIBUSB_ERROR_NOT_FOUND;
    p.unbind();
    return 0;
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* h, int interface)
{
    if (const int rc = interfaceError(h, interface))
        return rc;
    TUsbPort& p = *h->dev->port;
    if (p.driverBound() || p.claimedBy || p.heldElsewhere())
        return LIBUSB_ERROR_BUSY;
    p.bind();
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int interface)
{
    if (const int rc = interfaceError(h, interface))
        return rc;
    TUsbPort& p = *h->dev->port;
    ++USB_Bus().counts.claims;
    if (p.claimedBy == h)
        return 0;
    if (p.claimedBy || p.heldElsewhere())
        return LIBUSB_ERROR_BUSY;
    if (p.driverBound()) {
        if (!h->autoDetach)
            return LIBUSB_ERROR_BUSY;
        p.unbind();
        h->detachedByClaim = true;
    }
    p.claimedBy = h;
    return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int interface)
{
    if (const int rc = interfaceError(h, interface))
        return rc;
    TUsbPort& p = *h->dev->port;
    if (p.claimedBy != h)
        return LIBUSB_ERROR_NOT_FOUND;
    p.claimedBy = nullptr;
    if (h->autoDetach && h->detachedByClaim) {
        h->detachedByClaim = false;
        p.bind();
    }
    return 0;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* h)
{
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    TUsbPort& p = *h->dev->port;
    const TUsbChip::TIdentity before = p.chip.identity();
    TIM_Clock().sleepUntilNs(now() + USB_Bus().costs.resetNs);
    p.chip.enumerate(now());
    if (sameIdentity(before, p.chip.identity()))
        return 0;
    // Other descriptors: the kernel treats it as a new device; the handle is dead.
    p.enumerateOnBus();
    return LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* h, uint8_t requestType, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                        unsigned int timeout)
{
    applyReplugs(now());
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    std::vector<unsigned char> buf(8 + size_t(length));
    libusb_fill_control_setup(buf.data(), requestType, request, value, index, length);
    const bool in = requestType & LIBUSB_ENDPOINT_IN;
    if (!in && length)
        std::memcpy(buf.data() + 8, data, length);
    const TQueuedPtr e = makeEntry(h, LIBUSB_TRANSFER_TYPE_CONTROL, 0, buf.data(), int(buf.size()), timeout);
    runSync(e);
    if (e->status != LIBUSB_TRANSFER_COMPLETED)
        return errorOf(e->status);
    if (in && e->actual)
        std::memcpy(data, buf.data() + 8, size_t(e->actual));
    return e->actual;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout)
{
    if (transferred)
        *transferred = 0;
    applyReplugs(now());
    if (stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    if (endpoint != EndpointIn && endpoint != EndpointOut)
        return LIBUSB_ERROR_NOT_FOUND;
    if (const int rc = claimForBulk(h); rc != 0)
        return rc;
    const TQueuedPtr e = makeEntry(h, LIBUSB_TRANSFER_TYPE_BULK, endpoint, data, length, timeout);
    runSync(e);
    if (transferred)
        *transferred = e->actual;
    return errorOf(e->status);
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t index, unsigned char* data,
                                                   int length)
{
    if (index == 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    unsigned char buf[255];
    int r = libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0,
                                    buf, sizeof buf, 1000);
    if (r < 0)
        return r;
    if (r < 4)
        return LIBUSB_ERROR_IO;
    const uint16_t language = uint16_t(buf[2] | buf[3] << 8);
    r = libusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                uint16_t(LIBUSB_DT_STRING << 8 | index), language, buf, sizeof buf, 1000);
    if (r < 0)
        return r;
    if (r < 2 || buf[1] != LIBUSB_DT_STRING || buf[0] > r)
        return LIBUSB_ERROR_IO;
    int n = 0;
    for (int i = 2; i + 1 < buf[0] && n < length - 1; i += 2)
        data[n++] = buf[i + 1] ? '?' : buf[i];
    data[n] = 0;
    return n;
}

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets)
{
    const size_t size = sizeof(libusb_transfer) + size_t(std::max(isoPackets, 0)) * sizeof(libusb_iso_packet_descriptor);
    auto* t = static_cast<libusb_transfer*>(std::calloc(1, size));
    if (t)
        t->num_iso_packets = isoPackets;
    return t;
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* t)
{
    if (!t)
        return;
    std::erase_if(queue, [t](const TQueuedPtr& e) { return e->transfer == t; });
    if (t->flags & LIBUSB_TRANSFER_FREE_BUFFER)
        std::free(t->buffer);
    std::free(t);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* t)
{
    libusb_device_handle* h = t->dev_handle;
    applyReplugs(now());
    if (!h || stale(h))
        return LIBUSB_ERROR_NO_DEVICE;
    for (const TQueuedPtr& e : queue) {
        if (e->transfer == t)
            return LIBUSB_ERROR_BUSY;
    }
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        if (t->length < 8 || t->length < 8 + int(libusb_control_transfer_get_setup(t)->wLength))
            return LIBUSB_ERROR_INVALID_PARAM;
    } else if (t->type == LIBUSB_TRANSFER_TYPE_BULK) {
        if (t->endpoint != EndpointIn && t->endpoint != EndpointOut)
            return LIBUSB_ERROR_NOT_FOUND;
        if (const int rc = claimForBulk(h); rc != 0)
            return rc;
    } else {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    TQueuedPtr e = makeEntry(h, t->type, t->endpoint, t->buffer, t->length, t->timeout);
    e->transfer = t;
    queue.push_back(e);
    ++USB_Bus().counts.asyncSubmitted;
    return 0;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer* t)
{
    const qint64 tNow = now();
    for (const TQueuedPtr& e : queue) {
        if (e->transfer != t)
            continue;
        if (e->executed && e->doneNs <= tNow)
            return LIBUSB_ERROR_NOT_FOUND;   // it has ended; its callback is still to come
        // Not started: it never reaches the chip. Under way: what it did on the chip stays done.
        e->executed = true;
        e->status = LIBUSB_TRANSFER_CANCELLED;
        e->doneNs = tNow;
        return 0;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    ctx = contextOf(ctx);
    if (!tv)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (completed && *completed)
        return 0;
    qint64 t = now();
    const qint64 limit = t + qint64(tv->tv_sec) * 1'000'000'000 + qint64(tv->tv_usec) * 1000;
    for (;;) {
        applyReplugs(t);
        runQueue(t);
        if (deliver(ctx, t) > 0 || (completed && *completed))
            return 0;
        const qint64 next = nextEvent(t);
        if (next <= t || next > limit) {
            if (limit > t)
                TIM_Clock().sleepUntilNs(limit);
            runQueue(now());
            deliver(ctx, now());
            return 0;
        }
        TIM_Clock().sleepUntilNs(next);
        t = now();
    }
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    timeval tv{60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) { return libusb_handle_events_completed(ctx, nullptr); }

} // extern "C"
