// The stand-in bus: its sockets, the kernel's view of them (sys/ and dev/ trees) and the clock
// both library faces (libusbstandin.cpp, d2xxstandin.cpp) price their transfers on.
#include "usbbus.h"
#include "utLib/clock.h"

#include <QDir>
#include <QFile>

namespace {

qint64 now() { return TIM_Clock().nowNs(); }

void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8() + '\n');
}

} // namespace

// --- the bus ---

TUsbBus& USB_Bus()
{
    static TUsbBus bus;
    return bus;
}

TUsbPort& TUsbBus::plug(const TUsbChip::TEeprom& image, TSimTarget* target, std::function<void(qint64)> powerUp)
{
    sockets.push_back(std::make_unique<TUsbPort>(image));
    TUsbPort& p = *sockets.back();
    p.socket = int(sockets.size());
    p.chip.setTarget(target);
    p.chip.onPowerUp = std::move(powerUp);
    p.plug();
    return p;
}

void TUsbBus::reset()
{
    if (onReset)
        onReset();
    for (auto& p : sockets) {
        if (p->plugged())
            p->unplug();
    }
    for (auto& p : sockets)
        retired.push_back(std::move(p));
    sockets.clear();
    foreign.clear();
    costs = TUsbCosts();
    counts = TUsbCounts();
    nextAddress = 2;
    writeSystemTree();
    root.clear();
}

void TUsbBus::setSystemRoot(const QString& folder)
{
    root = folder;
    writeSystemTree();
}

void TUsbBus::addForeignTty(const QString& name, quint16 vendor, quint16 product, const QString& serial)
{
    foreign.push_back({name, vendor, product, serial});
    writeSystemTree();
}

void TUsbBus::writeSystemTree()
{
    if (root.isEmpty())
        return;
    QDir(root + QStringLiteral("/sys")).removeRecursively();
    QDir(root + QStringLiteral("/dev")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/sys/class/tty"));
    QDir().mkpath(root + QStringLiteral("/dev"));
    auto usbDevice = [&](const QString& name, int devnum, quint16 vendor, quint16 product, const QString& serial,
                         const QString& productText, const QString& tty) {
        const QString dir = root + QStringLiteral("/sys/devices/usb1/") + name;
        QDir().mkpath(dir);
        writeFile(dir + QStringLiteral("/idVendor"), QStringLiteral("%1").arg(vendor, 4, 16, QLatin1Char('0')));
        writeFile(dir + QStringLiteral("/idProduct"), QStringLiteral("%1").arg(product, 4, 16, QLatin1Char('0')));
        writeFile(dir + QStringLiteral("/busnum"), QString::number(TUsbBus::BusNumber));
        writeFile(dir + QStringLiteral("/devnum"), QString::number(devnum));
        if (!serial.isEmpty())
            writeFile(dir + QStringLiteral("/serial"), serial);
        writeFile(dir + QStringLiteral("/product"), productText);
        if (tty.isEmpty())
            return;
        const QString port = dir + QLatin1Char('/') + name + QStringLiteral(":1.0/") + tty;
        QDir().mkpath(port);
        QDir().mkpath(root + QStringLiteral("/sys/class/tty/") + tty);
        QFile::link(port, root + QStringLiteral("/sys/class/tty/") + tty + QStringLiteral("/device"));
        writeFile(root + QStringLiteral("/dev/") + tty, QString());
    };
    for (const auto& p : sockets) {
        if (!p->plugged())
            continue;
        const TUsbChip::TIdentity& id = p->chip.identity();
        usbDevice(QStringLiteral("1-%1").arg(p->socket), p->address(), id.vendor, id.product,
                  QString::fromLatin1(id.serial), QString::fromLatin1(id.description), p->tty());
    }
    for (size_t i = 0; i < foreign.size(); ++i) {
        const TForeignTty& f = foreign[i];
        usbDevice(QStringLiteral("1-%1").arg(100 + i), 200 + int(i), f.vendor, f.product, f.serial, QString(), f.name);
    }
}

// --- one socket ---

void TUsbPort::unplug(qint64 replugAfterMs)
{
    isPlugged = false;
    bound = false;
    ttyName.clear();
    foreignClaim = false;
    claimedBy = nullptr;
    replugAtNs = replugAfterMs >= 0 ? now() + replugAfterMs * 1'000'000 : -1;
    USB_Bus().writeSystemTree();
}

void TUsbPort::plug()
{
    isPlugged = true;
    enumerateOnBus();
}

void TUsbPort::enumerateOnBus()
{
    addr = USB_Bus().nextAddress++;
    ++gen;
    replugAtNs = -1;
    claimedBy = nullptr;
    pipeFreeNs = now();
    chip.enumerate(now());
    bind();
}

void TUsbPort::bind()
{
    // The kernel gives the first free number.
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("ttyUSB%1").arg(n);
        bool taken = false;
        for (const auto& other : USB_Bus().ports())
            taken = taken || (other.get() != this && other->tty() == name);
        if (!taken) {
            ttyName = name;
            break;
        }
    }
    bound = true;
    USB_Bus().writeSystemTree();
}

void TUsbPort::unbind()
{
    bound = false;
    ttyName.clear();
    USB_Bus().writeSystemTree();
}

void TUsbPort::holdElsewhere(bool held)
{
    foreignClaim = held;
    if (held && bound)
        unbind();
    else if (!held && !bound && isPlugged)
        bind();
}

TClock& USB_Clock() { return TIM_Clock(); }
