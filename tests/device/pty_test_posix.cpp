// The serial-port path once for real: the simulated device served on a pseudo-terminal in a
// thread of its own, the tool opening the terminal as a port on the real clock.
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/link.h"
#include "sim/simapp.h"
#include "sim/simapp_pty.h"
#include "sim/simboot.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/log.h"

#include <gtest/gtest.h>
#include <thread>

TEST(PtyServer, ToolReadsTheIdentityThroughTheTerminal)
{
    TSimDevice dev;
    QStringList image;
    ASSERT_TRUE(SIMBOOT_FirmwareLines(QStringLiteral("G10.32"), image));
    ASSERT_TRUE(SIMBOOT_LoadImage(dev.flash, image));
    auto app = std::make_unique<TSimApp>();
    app->identity.serial = 4711;
    dev.setApplication(std::move(app));
    TSimPtyServer server(dev);
    QString error;
    ASSERT_TRUE(server.open(&error)) << error.toStdString();
    dev.runApplication(TIM_Clock().nowNs());
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });

    LOG_Reset();
    serResetUnit();
    DEV_ResetProtocol();
    LINK_ResetState();
    EXPECT_TRUE(LINK_Open(server.path()));
    EXPECT_EQ(serGetPortType(), SER_PORT_COM);
    EXPECT_EQ(linkState.lastDevice, server.path());

    // A loaded machine may miss a deadline now and then; the content must be right.
    TDEVICE_INFO info;
    for (int attempt = 0; attempt < 5 && (devLastError != DEV_OK || info.vers.isEmpty()); ++attempt)
        info = DEV_ReadInfo();
    EXPECT_EQ(devLastError, DEV_OK);
    EXPECT_EQ(info.serial, 4711u);
    EXPECT_EQ(info.vers, QStringLiteral("G10.32"));
    EXPECT_EQ(info.sid.size(), 28);

    LINK_Close();
    EXPECT_FALSE(serValid());
    stop = true;
    serving.join();
    EXPECT_GT(server.bytesIn, 0);
}
