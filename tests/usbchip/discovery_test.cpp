// Finding the bridge on Linux, where the kernel's serial driver also offers it as a tty.
#include "usbfixture.h"

TEST_F(UsbSim, TheBridgeIsFoundThoughTheKernelOffersItAsATty)
{
    plugDevice();
    USB_Bus().addForeignTty(QStringLiteral("ttyUSB1"), 0x10C4, 0xEA60, QStringLiteral("0001"));
    ASSERT_EQ(port().tty(), "ttyUSB0");

    const TCliRun ports = USB_RunQrsflash({"ports"});
    EXPECT_EQ(ports.code, 0);
    // The bridge once, with its tty; the other adapter's tty as a serial port of its own.
    EXPECT_EQ(ports.out, (QStringList{"NONE", "USB:[FT4XK2QA] QRS-480V {/dev/ttyUSB0}", "/dev/ttyUSB1"}));

    const TCliRun id = USB_RunQrsflash({"identify"});
    EXPECT_EQ(id.code, 0) << id.all();
    EXPECT_TRUE(id.printed("SER=<000042>"));
    EXPECT_EQ(port().tty(), "ttyUSB0");   // the serial driver has it back
}

TEST_F(UsbSim, ATtyOfAnotherAdapterIsNoBridge)
{
    USB_Bus().addForeignTty(QStringLiteral("ttyUSB0"), 0x10C4, 0xEA60, QStringLiteral("0001"));
    const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
    EXPECT_NE(id.code, 0);
    EXPECT_TRUE(id.printed("no device found")) << id.all();
    EXPECT_EQ(USB_RunQrsflash({"ports"}).out, (QStringList{"NONE", "/dev/ttyUSB0"}));
}

TEST_F(UsbSim, ABridgeThatCannotBeOpenedIsNotListed)
{
    struct Case {
        const char* name;
        std::function<void(TUsbPort&, bool)> set;
        const char* verdict;   // what the diagnosis says about it
    } cases[] = {
        {"held by another program", [](TUsbPort& p, bool on) { p.holdElsewhere(on); },
         "USB:[FT4XK2QA] QRS-480V: held by another program"},
        {"no permission (udev rule missing)", [](TUsbPort& p, bool on) { p.accessDenied = on; },
         "USB bridge 1 of 1: on the bus, but its serial number and description cannot be read: no permission"},
    };
    plugDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(port(), true);
        EXPECT_EQ(USB_RunQrsflash({"ports"}).out.value(1).startsWith("USB:"), false);
        const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
        EXPECT_NE(id.code, 0);
        EXPECT_FALSE(id.printed("VER=<")) << id.all();
        EXPECT_TRUE(id.printed(c.verdict)) << id.all();
        c.set(port(), false);
        EXPECT_EQ(USB_RunQrsflash({"identify"}).code, 0);
        EXPECT_TRUE(port().driverBound());
    }
}

TEST_F(UsbSim, OfTwoBridgesTheSearchTakesTheModelsOwn)
{
    // A factory-fresh bridge first on the bus, the device's own behind it.
    USB_Bus().plug(TUsbChip::factoryImage(QStringLiteral("FT000002")));
    plugDevice();
    const TCliRun ports = USB_RunQrsflash({"ports"});
    EXPECT_EQ(ports.out, (QStringList{"NONE", "USB:[FT000002] FT230X Basic UART {/dev/ttyUSB0}",
                                      "USB:[FT4XK2QA] QRS-480V {/dev/ttyUSB1}"}));
    const TCliRun id = USB_RunQrsflash({"identify"});
    EXPECT_EQ(id.code, 0) << id.all();
    EXPECT_TRUE(id.printed("VER=<G10.31>"));
    for (const auto& p : USB_Bus().ports())
        EXPECT_TRUE(p->driverBound());
}
