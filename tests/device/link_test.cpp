// Choosing the bridge among the ports and opening the link.
#include "simlink.h"

#include "myProg/device/link.h"
#include "myProg/device/settings.h"
#include "sim/simbridge.h"
#include "usLib/serobj.h"

TEST_F(SimLink, TheModelsBridgeIsFoundWithoutAPreferredDevice)
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
    EXPECT_EQ(serGetPortType(), SER_PORT_USB);
    EXPECT_EQ(linkState.lastDevice, QStringLiteral("USB:[%1] QRS-480V").arg(bridge->serialNumber()));
    EXPECT_EQ(serCfg.baud, 500000);
    EXPECT_EQ(bridge->baudRate(), 500000u);
    EXPECT_EQ(bridge->latencyMs(), 2);   // the UsbLatency option's default
    EXPECT_EQ(countLog(QStringLiteral("PortType=2")), 1);
}

TEST_F(SimLink, ABridgeWithAComNameIsStillTheModelsBridge)
{
    bridge->comNumber = 7;
    LINK_Connect();
    ASSERT_TRUE(serValid());
    EXPECT_EQ(linkState.lastDevice, QStringLiteral("USB:[%1] QRS-480V {COM7}").arg(bridge->serialNumber()));
}

TEST(LinkSearch, TakesTheModelsBridgeOneWithoutAComNameFirst)
{
    const struct {
        QStringList ports;
        qint32 found;
    } cases[] = {
        {{"NONE", "COM3", "USB:[FT000001] QRS-480V"}, 2},
        {{"NONE", "USB:[FT000001] QRS-480V {COM7}", "USB:[FT000002] QRS-480V"}, 2},
        {{"NONE", "USB:[FT000001] QRS-480V {COM7}", "USB:[FT000002] QRS-480V {COM8}"}, 1},
        {{"NONE", "USB:[FT000001] QRS-480V {/dev/ttyUSB0}", "USB:[FT000002] QRS-480V"}, 1},
        {{"NONE", "usb:[ft000001] qrs - 480v"}, 1},
        {{"NONE", "USB:[FT000001] FT230X Basic UART {COM7}", "USB:[FT000002] QRS-480V2", "QRS-480V"}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LINK_FindModelBridge(c.ports), c.found) << c.ports.join(u'|').toStdString();
}

TEST_F(SimLink, ABridgeTheKernelAlsoOffersAsATtyIsStillTheModelsBridge)
{
    bridge->comPath = QStringLiteral("/dev/ttyUSB0");
    LINK_Connect();
    ASSERT_TRUE(serValid());
    EXPECT_EQ(linkState.lastDevice, QStringLiteral("USB:[%1] QRS-480V {/dev/ttyUSB0}").arg(bridge->serialNumber()));
}

TEST_F(SimLink, APreferredDeviceThatFailsIsForgotten)
{
    LINK_Prefer(QStringLiteral("USB:[NOSUCH01] QRS-480V"));
    LINK_Connect();
    EXPECT_FALSE(serValid());
    EXPECT_TRUE(linkState.lastDevice.isEmpty());
    LINK_Connect();   // the next attempt searches again
    EXPECT_TRUE(serValid());
}

TEST_F(SimLink, TheDeviceSettingIsThePreferredDeviceOfTheFirstAttempt)
{
    SYS_ResetSettings();
    SYS_Settings().preferredDevice = QStringLiteral("USB:[NOSUCH01] QRS-480V");
    LINK_Connect();
    EXPECT_FALSE(serValid());   // tried first, and forgotten
    SYS_Settings().preferredDevice.clear();
    SYS_ResetSettings();
}
