#include "usbfixture.h"

#include "cli/clicommand.h"
#include "cli/clireport.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/bridgehold.h"
#include "usLib/serobj.h"
#include "usLib/uslsysfs.h"
#include "utLib/clock.h"

#include <QDir>

#include <cstdio>
#include <unistd.h>

void TLoopTarget::send(const QByteArray& bytes) { host->uartTransmit(bytes, TIM_Clock().nowNs()); }

void UsbSim::SetUp()
{
    FwSim::SetUp();
    USB_Bus().reset();
    // The kernel's view of the bus (ttys of the serial driver) as this bus makes it.
    USB_Bus().setSystemRoot(dir.filePath(QStringLiteral("system")));
    USL_SetSystemRoot(dir.filePath(QStringLiteral("system")));
    QDir().mkpath(dir.filePath(QStringLiteral("marks")));
    USL_SetBridgeMarkFolder(dir.filePath(QStringLiteral("marks")));
    FTDI_ChooseDriver(QStringLiteral("auto"));
    FTDI_ResetBackends();
    FTDI_Initialize();
}

void UsbSim::TearDown()
{
    FwSim::TearDown();
    FTDI_ResetBackends();
    USB_Bus().reset();
    USL_SetSystemRoot(QString());
    USL_SetBridgeMarkFolder(QString());
    device.reset();
    boot = nullptr;
    dev = nullptr;
}

void UsbSim::plugDevice(const QStringList& settings, bool fresh)
{
    SIM_RegisterAllKeys();
    state = TSimState();
    for (const QString& s : settings) {
        QString error;
        ASSERT_TRUE(state.apply(s, &error)) << s.toStdString() << ": " << error.toStdString();
    }
    device = SIM_BuildDevice(state);
    dev = device.get();
    boot = SIMBOOT_Of(*dev);
    const QString serial = state.value(QStringLiteral("bridge.serial"));
    TSimDevice* d = dev;
    USB_Bus().plug(fresh ? TUsbChip::factoryImage(serial) : TUsbChip::deviceImage(serial), d,
                   [d](qint64 t) { d->reset(t); });
}

void UsbSim::connect()
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
    clock.clock.advanceMs(100);   // the application starts up
    FW_Initialize();
}

namespace {

// Standard output or error into a file while a command runs.
class TCapture {
public:
    explicit TCapture(std::FILE* stream) : stream(stream), fd(fileno(stream)), file(std::tmpfile())
    {
        std::fflush(stream);
        saved = dup(fd);
        dup2(fileno(file), fd);
    }
    ~TCapture() { std::fclose(file); }
    QStringList lines()
    {
        std::fflush(stream);
        dup2(saved, fd);
        close(saved);
        std::rewind(file);
        QByteArray bytes;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
            bytes.append(buf, qsizetype(n));
        QStringList l = QString::fromLocal8Bit(bytes).remove(u'\r').split(u'\n');
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

private:
    std::FILE* stream;
    int fd;
    int saved = -1;
    std::FILE* file;
};

} // namespace

TCliRun USB_RunQrsflash(const QStringList& args)
{
    // Each run as a process of its own: no failure of an earlier run stands.
    CLI_ResetReport();
    TCliRun r;
    TCapture out(stdout), err(stderr);
    for (const TCliCommand& c : CLI_Commands()) {
        if (args.value(0) == QLatin1String(c.name))
            r.code = c.run(args.mid(1));
    }
    r.out = out.lines();
    r.err = err.lines();
    return r;
}

int USB_OpenHandles()
{
    int n = USB_Bus().openHandles();
    if (auto count = reinterpret_cast<int (*)()>(USB_StandInSymbol("QRS_D2xxStandInOpenHandles")))
        n += count();
    return n;
}
