#include "usbfixture.h"

#include "cli/clicommand.h"
#include "cli/clireport.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "usLib/uslsysfs.h"
#include "utLib/clock.h"

#include <QTemporaryFile>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

void TLoopTarget::send(const QByteArray& bytes) { host->uartTransmit(bytes, TIM_Clock().nowNs()); }

void UsbSim::SetUp()
{
    FwSim::SetUp();
    USB_Bus().reset();
    // The kernel's view of the bus (ttys of the serial driver) as this bus makes it.
    USB_Bus().setSystemRoot(dir.filePath(QStringLiteral("system")));
    USL_SetSystemRoot(dir.filePath(QStringLiteral("system")));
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
    explicit TCapture(std::FILE* stream) : stream(stream), fd(fileno(stream))
    {
        std::fflush(stream);
        file.open();
        saved = dup(fd);
        dup2(file.handle(), fd);
    }
    QStringList lines()
    {
        std::fflush(stream);
        dup2(saved, fd);
        close(saved);
        file.seek(0);
        QStringList l = QString::fromLocal8Bit(file.readAll()).split(u'\n');
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

private:
    std::FILE* stream;
    int fd;
    int saved = -1;
    QTemporaryFile file;
};

} // namespace

TCliRun USB_RunQrsflash(const QStringList& args)
{
    TCliRun r;
    TCapture out(stdout), err(stderr);
    // Each run stands for a process of its own: no failure reason of an earlier command holds.
    CLI_ResetReport();
    for (const TCliCommand& c : CLI_Commands()) {
        if (args.value(0) == QLatin1String(c.name))
            r.code = c.run(args.mid(1));
    }
    r.out = out.lines();
    r.err = err.lines();
    return r;
}

bool USB_OnVendorLibrary() { return qEnvironmentVariable("QRS_BRIDGE_DRIVER") == QLatin1String("vendor"); }

void* USB_StandInLibrary()
{
    // The handle dlopen gives for a library already loaded (the program's own load keeps it).
    void* lib = dlopen(QRS_D2XX_STANDIN_DIR "/libftd2xx.so", RTLD_LAZY | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib;
}

int USB_OpenHandles()
{
    int n = USB_Bus().openHandles();
    if (void* lib = USB_StandInLibrary()) {
        if (auto count = reinterpret_cast<int (*)()>(dlsym(lib, "QRS_D2xxStandInOpenHandles")))
            n += count();
    }
    return n;
}
