#include "usbfixture.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"

void UsbSim::SetUp()
{
    FwSim::SetUp();
    USB_Bus().reset();
    FTDI_ResetBackends();
    FTDI_Initialize();
}

void UsbSim::TearDown()
{
    FwSim::TearDown();
    FTDI_ResetBackends();
    USB_Bus().reset();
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
