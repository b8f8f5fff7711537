// The program's own flows through its real bridge backend and the unmodified system libftdi1,
// against the FT230X at the USB level with the simulated device behind it; the same cases for the
// latency timers a technician may set.
#include "usbfixture.h"

#include "sim/simparams.h"

namespace {

class UsbFlows : public UsbSim, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        UsbSim::SetUp();
        setOption("Interface", "UsbLatency", QString::number(GetParam()));
    }
    // After every command the serial driver has the bridge again and nothing holds it.
    void expectReleased()
    {
        EXPECT_TRUE(port().driverBound());
        EXPECT_EQ(USB_OpenHandles(), 0);
    }
};

} // namespace

TEST_P(UsbFlows, IdentifyAHundredTimesInARow)
{
    plugDevice();
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        const TCliRun r = USB_RunQrsflash({"identify"});
        if (r.code != 0 || !r.printed("VER=<G10.31>")) {
            ADD_FAILURE() << "run " << i << ": " << r.all();
            if (++failures > 3)
                break;
        }
        expectReleased();
    }
}

TEST_P(UsbFlows, UpdatesLeaveTheImageInFlash)
{
    struct Case {
        QStringList settings;
        QString mode;
    } cases[] = {
        {{}, "MODE=<LIVE>"},
        {{"boot.service=0", "executive=0"}, "MODE=<PRIME>"},
        {{"boot.service=0"}, "MODE=<RECOVERY>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        TearDown();
        SetUp();
        plugDevice(c.settings);
        const TCliRun r = USB_RunQrsflash({"update"});
        EXPECT_EQ(r.code, 0) << r.all();
        EXPECT_TRUE(r.printed(c.mode));
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        expectReleased();
        const TCliRun after = USB_RunQrsflash({"identify"});
        EXPECT_TRUE(after.printed("VER=<G10.32>"));
    }
}

TEST_P(UsbFlows, ExportAndImportRoundTrip)
{
    plugDevice();
    TSimParam& setting = *SIMPARAMS_Of(*dev)->find(1002);
    setting.raw = QByteArray::fromHex("03");
    const QString file = dir.filePath(QStringLiteral("round.txt"));
    const TCliRun ex = USB_RunQrsflash({"export", "--output", file});
    ASSERT_EQ(ex.code, 0) << ex.all();
    EXPECT_TRUE(ex.printed(file));
    expectReleased();

    setting.raw = QByteArray::fromHex("09");
    const TCliRun im = USB_RunQrsflash({"import", "--setup", file});
    EXPECT_EQ(im.code, 0) << im.all();
    EXPECT_EQ(setting.raw, QByteArray::fromHex("03"));
    expectReleased();
}

INSTANTIATE_TEST_SUITE_P(Latency, UsbFlows, ::testing::Values(1, 2, 16),
                         [](const auto& info) { return "Ms" + std::to_string(info.param); });
