// Choosing the bridge driver: on the command line, in the settings or by the automatic choice,
// shown by ports, env and the update decision; a D2XX library that is missing is named as such
// instead of the device.
#include "usbfixture.h"

#include "cli/climulti.h"
#include "cli/clireport.h"
#include "usLib/D2XXUnit/backends.h"

using DriverChoice = UsbSim;

TEST_F(DriverChoice, TheCommandLineOrTheSettingChoosesTheDriver)
{
    plugDevice();
    const TCliRun automatic = USB_RunQrsflash({"ports"});
    EXPECT_TRUE(automatic.printed("bridge driver: libftdi1 ")) << automatic.all();
    EXPECT_TRUE(automatic.printed("(automatic choice)"));

    const TCliRun asked = USB_RunQrsflash({"ports", "--driver", "vendor"});
    EXPECT_EQ(asked.out.value(1), "USB:[FT4XK2QA] QRS-480V {/dev/ttyUSB0}");
    EXPECT_TRUE(asked.printed("bridge driver: vendor 00010430 (chosen)")) << asked.all();

    setOption("Interface", "BridgeDriver", "vendor");
    const TCliRun dry = USB_RunQrsflash({"update", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.all();
    EXPECT_TRUE(dry.printed("DRIVER=<vendor>")) << dry.all();
    EXPECT_TRUE(USB_RunQrsflash({"update", "--dry-run", "--driver=libftdi1"}).printed("DRIVER=<libftdi1>"));
    EXPECT_TRUE(port().driverBound());
    EXPECT_EQ(USB_OpenHandles(), 0);

    const TCliRun wrong = USB_RunQrsflash({"ports", "--driver", "ftd2xx"});
    EXPECT_EQ(wrong.code, CLI_EXIT_USAGE);
    EXPECT_TRUE(wrong.printed("--driver needs one of: auto libftdi1 vendor")) << wrong.all();
}

TEST_F(DriverChoice, AMissingVendorLibraryIsNamedNotTheDevice)
{
    plugDevice();
    // The vendor backend as it is where its library is not installed.
    FTDI_RegisterBackend(FTDI_MakeVendorBackend(QStringLiteral("libftd2xx-not-installed.so")), true);
    const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
    EXPECT_EQ(id.code, CLI_EXIT_NODEVICE);
    EXPECT_TRUE(id.printed("the D2XX library (libftd2xx-not-installed.so) was not found (looked for in the program "
                           "folder, along LD_LIBRARY_PATH and in the system library folders)")) << id.all();
    EXPECT_FALSE(id.printed("is the device plugged in?"));
    const TCliRun ports = USB_RunQrsflash({"ports"});
    EXPECT_TRUE(ports.printed("bridge driver: vendor missing: the D2XX library")) << ports.all();
    // Chosen again, the built-in drivers reach the device.
    EXPECT_EQ(USB_RunQrsflash({"identify", "--driver", "libftdi1"}).code, 0);
}

TEST_F(DriverChoice, EveryChildOfAllTakesTheParentsDriver)
{
    struct Case {
        QStringList args;
        QString setting;
        QStringList child;
    } cases[] = {
        {{"update", "--all", "--driver", "vendor", "--dry-run"}, "auto", {"update", "--dry-run", "--driver", "vendor"}},
        {{"export", "--driver=libftdi1", "--all"}, "vendor", {"export", "--driver", "libftdi1"}},
        {{"identify", "--all", "--device=FT1", "--log", "x"}, "vendor", {"identify", "--driver", "vendor"}},
        {{"identify", "--all"}, "auto", {"identify", "--driver", "auto"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        setOption("Interface", "BridgeDriver", c.setting);
        TCLI_LINK_ARGS link;
        QStringList rest;
        ASSERT_TRUE(CLILINK_ParseArgs(c.args, link, rest));
        ASSERT_TRUE(CLILINK_Begin(link));
        EXPECT_EQ(CLIMULTI_ChildArgs(c.args, link), c.child);
    }
    // Simulated devices take no bridge driver.
    TCLI_LINK_ARGS sim;
    sim.simulate = true;
    EXPECT_EQ(CLIMULTI_ChildArgs({"identify", "--all", "--simulate=a.json"}, sim), QStringList{"identify"});
}
