// Finding the bridge on Linux, where the kernel's serial driver also offers it as a tty.
#include "usbfixture.h"

#include "usLib/serobj.h"
#include "usLib/usbaccess.h"
#include "utLib/osfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Runs the ports and identify commands against a simulated USB bus and checks exit codes, printed
// lines and the state of the port afterwards. A bus test first plugs bridges, adds foreign ttys or
// puts a port into a state that blocks opening, and only then runs the command. Whether the
// kernel's serial driver is bound again counts as part of the result. The last test needs no bus:
// it hands a filled TUSB_ACCESS straight to USL_AccessAdvice().
TEST_F(UsbSim, TheBridgeIsFoundThoughTheKernelOffersItAsATty)
{
    plugDevice();
    USB_Bus().addForeignTty(QStringLiteral("ttyUSB1"), 0x10C4, 0xEA60, QStringLiteral("0001"));
    // The expected lists below spell out the tty names, so the bridge must have ttyUSB0 before
    // they mean anything.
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
    // Here the foreign adapter has the tty name the bridge has in the test above, so a search that
    // went by name instead of USB identity would take it for the bridge.
    USB_Bus().addForeignTty(QStringLiteral("ttyUSB0"), 0x10C4, 0xEA60, QStringLiteral("0001"));
    const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
    EXPECT_NE(id.code, 0);
    EXPECT_TRUE(id.printed("no device found")) << id.all();
    EXPECT_EQ(USB_RunQrsflash({"ports"}).out, (QStringList{"NONE", "/dev/ttyUSB0"}));
}

TEST_F(UsbSim, ABridgeThatCannotBeOpenedIsNotListed)
{
    // Another process of this program: it has the chip open and keeps the bridge's mark.
    TFileLock mark;
    // The mark belongs to one serial number, so this must be the serial of the bridge that
    // plugDevice() puts on the bus.
    const QString markFile = UsbSim::markFile(QStringLiteral("FT4XK2QA"));
    struct Case {
        const char* name;
        std::function<void(TUsbPort&, bool)> set;
        const char* verdict;   // what the diagnosis says about it
        bool libusbTakesIt;    // libftdi1 detaches the serial driver and has the bridge all the same
    } cases[] = {
        {"held by another program", [](TUsbPort& p, bool on) { p.holdElsewhere(on); },
         "USB:[FT4XK2QA] QRS-480V: held by another program (close it and try again)", false},
        {"no permission (udev rule missing)", [](TUsbPort& p, bool on) { p.accessDenied = on; },
         "no permission to open it", false},
        {"held by another qrsflash or the window",
         [&](TUsbPort& p, bool on) {
             p.holdElsewhere(on);
             // Both arms of a conditional must be void here, hence the cast of what take()
             // returns.
             on ? (void)mark.take(markFile) : mark.release();
         },
         "USB:[FT4XK2QA] QRS-480V: in use by another qrsflash or the Varnoluxe window: let it finish", false},
        {"a terminal has the serial driver's port open", [](TUsbPort& p, bool on) { p.serialPortInUse = on; },
         "USB:[FT4XK2QA] QRS-480V: held by the kernel's serial driver (ftdi_sio), which offers it as /dev/ttyUSB0: "
         "close the program that has /dev/ttyUSB0 open", true},
    };
    // The table above could be built before there is a device because its functions get the port
    // as an argument when they are called.
    plugDevice();
    // This program marks the bridge while it has it open, and only then.
    connect();
    // A temporary lock probes the mark: it must fail while connect() has the bridge open, and the
    // same attempt must succeed after serClose().
    EXPECT_FALSE(TFileLock().take(markFile));
    serClose();
    EXPECT_TRUE(TFileLock().take(markFile));
    // Each case is switched on, tried and switched off again. The plain identify at the end proves
    // that the bridge recovers and that nothing carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(port(), true);
        const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
        // On the vendor's library the serial driver case is expected to fail like the other three,
        // so it goes through the branch below.
        if (c.libusbTakesIt && !USB_OnVendorLibrary()) {
            EXPECT_EQ(id.code, 0) << id.all();
        } else {
            const TCliRun ports = USB_RunQrsflash({"ports"});
            // value(1) gives an empty string when NONE is the only line, so the check holds
            // whether or not something else is listed.
            EXPECT_EQ(ports.out.value(1).startsWith("USB:"), false);
            EXPECT_TRUE(ports.printed("left out ")) << ports.all();
            EXPECT_TRUE(ports.printed(c.verdict)) << ports.all();
            EXPECT_NE(id.code, 0);
            // A refused bridge must yield no device data at all, not a partial answer followed by
            // an error.
            EXPECT_FALSE(id.printed("VER=<")) << id.all();
            EXPECT_TRUE(id.printed(c.verdict)) << id.all();
        }
        c.set(port(), false);
        EXPECT_EQ(USB_RunQrsflash({"identify"}).code, 0);
        EXPECT_TRUE(port().driverBound());
    }
}

TEST_F(UsbSim, OfTwoBridgesTheSearchTakesTheModelsOwn)
{
    // A factory-fresh bridge first on the bus, the device's own behind it.
    USB_Bus().plug(TUsbChip::factoryImage(QStringLiteral("FT000002")));
    // Plugged second, the device's own bridge becomes ttyUSB1. A search that settled for the first
    // bridge would take the factory-fresh one and fail the version check below.
    plugDevice();
    const TCliRun ports = USB_RunQrsflash({"ports"});
    EXPECT_EQ(ports.out, (QStringList{"NONE", "USB:[FT000002] FT230X Basic UART {/dev/ttyUSB0}",
                                      "USB:[FT4XK2QA] QRS-480V {/dev/ttyUSB1}"}));
    const TCliRun id = USB_RunQrsflash({"identify"});
    EXPECT_EQ(id.code, 0) << id.all();
    EXPECT_TRUE(id.printed("VER=<G10.31>"));
    // Both ports are checked, as the search must leave the bridge it did not choose with its
    // serial driver too.
    for (const auto& p : USB_Bus().ports())
        EXPECT_TRUE(p->driverBound());
}

// A bridge this user may not open is named as such, with the fix, not taken for a missing or a
// busy one.
TEST_F(UsbSim, NoPermissionSaysWhatToInstallOrJoin)
{
    const QString system = dir.filePath(QStringLiteral("system"));
    // Makes an empty file at the given absolute path below the test's own system folder. The
    // folders come first because QFile::open() does not create them.
    const auto place = [&](const QString& file) {
        QDir().mkpath(QFileInfo(system + file).path());
        QFile f(system + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    plugDevice();
    port().accessDenied = true;

    const TCliRun noRule = USB_RunQrsflash({"identify", "--timeout", "500"});
    EXPECT_EQ(noRule.code, 3);
    EXPECT_TRUE(noRule.printed("USB bridge /dev/bus/usb/001/002: no permission to open it: the bridge's udev rule 60-qrs480v-bridge.rules is not installed; "
                               "install it with: sudo install -m 0644 ")) << noRule.all();
    EXPECT_TRUE(noRule.printed("sudo udevadm trigger --action=add --subsystem-match=usb --attr-match=idVendor=0403"));
    EXPECT_FALSE(noRule.printed("plugged in")) << noRule.all();
    EXPECT_FALSE(noRule.printed("held by another program")) << noRule.all();

    // Only the presence of the rule file changes between the two runs: it is empty, and access is
    // still denied. The advice must move from installing the rule to plugging the device in again.
    place(QStringLiteral("/usr/lib/udev/rules.d/60-qrs480v-bridge.rules"));
    const TCliRun notApplied = USB_RunQrsflash({"identify", "--timeout", "500"});
    EXPECT_EQ(notApplied.code, 3);
    EXPECT_TRUE(notApplied.printed("the udev rule 60-qrs480v-bridge.rules is installed, but /dev/bus/usb/"))
        << notApplied.all();
    EXPECT_TRUE(notApplied.printed("unplug the device and plug it in again"));

}

TEST(UsbAccess, TheAdviceNamesTheGroupAndTheUser)
{
    // Filled by hand, so the wording can be checked without a real device file, group or user.
    TUSB_ACCESS a;
    a.deviceFile = QStringLiteral("/dev/bus/usb/001/004");
    a.ruleInstalled = true;
    a.fileGroup = QStringLiteral("plugdev");
    a.user = QStringLiteral("tech");
    EXPECT_EQ(USL_AccessAdvice(a), QStringLiteral("no permission to open it: /dev/bus/usb/001/004 belongs to group "
                                                  "plugdev, which tech is not in; add the user with: sudo usermod "
                                                  "-aG plugdev tech (then log out and in again)"));
    // The group and user stay set from above, so this also shows that a missing rule decides the
    // advice before group membership does.
    a.ruleInstalled = false;
    a.ruleSource = QStringLiteral("/src/resources/udev/60-qrs480v-bridge.rules");
    EXPECT_TRUE(USL_AccessAdvice(a).contains(
        QStringLiteral("sudo install -m 0644 /src/resources/udev/60-qrs480v-bridge.rules /etc/udev/rules.d/ && "
                       "sudo udevadm control --reload-rules && sudo udevadm trigger")));
}
