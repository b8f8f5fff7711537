// --all over two provisioned bridges through the real drivers: this program's bus holds both
// chips for the listing, and each copy --all starts serves one of them (TUsbBench).
#include "usbfixture.h"

#include "sim/simbackend.h"
#include "utLib/env.h"

#include <QDir>

namespace {

class UsbAll : public UsbSim {
protected:
    // Plugs the provisioned bridge and its device for each serial and keeps the device's state
    // in the bench for the copy that will work on it.
    void plugBench(const QStringList& serials)
    {
        SIM_RegisterAllKeys();
        for (int i = 0; i < serials.size(); ++i) {
            TSimState s;
            for (const QString& a : {QStringLiteral("bridge.serial=") + serials[i], QStringLiteral("app.serial=10%1").arg(i + 1)})
                ASSERT_TRUE(s.apply(a));
            ASSERT_TRUE(s.save(bench.stateFile(serials[i])));
            devices.push_back(SIM_BuildDevice(s));
            TSimDevice* d = devices.back().get();
            USB_Bus().plug(TUsbChip::deviceImage(serials[i]), d, [d](qint64 t) { d->reset(t); });
        }
    }
    // The device as its copy left it.
    std::unique_ptr<TSimDevice> benchDevice(const QString& serial)
    {
        TSimState s;
        EXPECT_TRUE(s.load(bench.stateFile(serial)));
        return SIM_BuildDevice(s);
    }
    int standInOpens()
    {
        const auto opens = reinterpret_cast<int (*)()>(USB_StandInSymbol("QRS_D2xxStandInOpens"));
        return opens ? opens() : 0;
    }

    TUsbBench bench{dir.path()};
    std::vector<std::unique_ptr<TSimDevice>> devices;
};

} // namespace

TEST_F(UsbAll, IdentifiesAndUpdatesEveryProvisionedBridge)
{
    const QStringList serials{QStringLiteral("FT000001"), QStringLiteral("FT000002")};
    plugBench(serials);
    // A factory-fresh bridge is not one of the device's.
    USB_Bus().plug(TUsbChip::factoryImage(QStringLiteral("FT000009")));

    const int opens = standInOpens();
    const TCliRun id = USB_RunQrsflash({"identify", "--all"});
    EXPECT_EQ(id.code, 0) << id.all();
    for (const char* text : {"FT000001", "000101", "FT000002", "000102", "G10.31"})
        EXPECT_TRUE(id.printed(text)) << text << "\n" << id.all();
    EXPECT_FALSE(id.printed("FT000009")) << id.all();
    // The listing looked at the bridges without opening one.
    EXPECT_EQ(standInOpens(), opens);

    const TCliRun up = USB_RunQrsflash({"update", "--all"});
    EXPECT_EQ(up.code, 0) << up.all();
    EXPECT_TRUE(up.printed("G10.31 -> G10.32")) << up.all();
    EXPECT_TRUE(up.printed("LIVE")) << up.all();
    for (const QString& serial : serials) {
        SCOPED_TRACE(serial.toStdString());
        const std::unique_ptr<TSimDevice> after = benchDevice(serial);
        dev = after.get();
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        EXPECT_TRUE(QFile::exists(QDir(ENV_TempFolder()).filePath(QStringLiteral("all_%1/_protocol_.log").arg(serial))));
    }
    dev = nullptr;
}
