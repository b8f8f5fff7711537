// Pulling the cable through the real bridge backend: supervision shows "no device" and finds
// the bridge again; an update or export ends with a clear error, never hangs or claims success,
// and the next run works.
#include "usbfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "sim/simboot.h"
#include "sim/simflash.h"
#include "usLib/serobj.h"

#include <QFile>

namespace {

class UsbUnplug : public UsbSim {
protected:
    QString caption(const char* c) const { return view.prop(QLatin1String(c), TViewProp::Caption).toString(); }
    bool deviceUp(qint64 withinMs)
    {
        SUP_RunFor(withinMs, [] { return devWatch.cur == 1; });
        return devWatch.cur == 1;
    }
    // Pulls the cable once, the first time pull() says so before a transfer; back after backMs.
    void pullWhen(std::function<bool()> pull, qint64 backMs)
    {
        pulled = false;
        port().beforeTransfer = [this, pull, backMs](TUsbPort& p) {
            if (!pulled && pull()) {
                pulled = true;
                p.unplug(backMs);
            }
        };
    }
    bool pulled = false;
};

} // namespace

TEST_F(UsbUnplug, DuringSupervisionTheDeviceIsGoneAndFoundAgain)
{
    // Pulled between ticks, and in the middle of a keep-alive exchange.
    for (const int afterTransfers : {0, 3}) {
        SCOPED_TRACE(afterTransfers);
        TearDown();
        SetUp();
        plugDevice();
        LINK_ResetState();
        SUP_Initialize();
        ASSERT_TRUE(deviceUp(3000));
        EXPECT_EQ(caption("LB_Device"), "FT4XK2QA");
        const int address = port().address();

        if (afterTransfers == 0) {
            port().unplug();
        } else {
            const qint64 at = USB_Bus().counts.bulkOut + afterTransfers;
            pullWhen([at] { return USB_Bus().counts.bulkOut >= at; }, -1);
        }
        SUP_RunFor(1000);
        EXPECT_TRUE(pulled || afterTransfers == 0);
        EXPECT_EQ(linkWatch.cur, 0);
        EXPECT_EQ(caption("LB_Device"), "no device");

        port().plug();
        ASSERT_TRUE(deviceUp(3000));
        EXPECT_EQ(caption("LB_Device"), "FT4XK2QA");
        EXPECT_NE(port().address(), address);   // enumerated anew
        LINK_Close();
        EXPECT_TRUE(port().driverBound());
    }
}

TEST_F(UsbUnplug, PulledDuringALongOperationEndsWithAnErrorAndTheNextRunWorks)
{
    const QString file = dir.filePath(QStringLiteral("set.txt"));
    struct Case {
        const char* name;
        QStringList settings;
        QStringList command;
        std::function<bool()> when;
        QString failure;   // the run's own failure line
        QString success;   // what it would print had it worked
        QString todo;      // an update's: what to do once the cable is back
    } cases[] = {
        {"LIVE update, the flash service rewriting the boot loader", {}, {"update"},
         [this] { return UI_Busy && dev->run() == TSimDevice::Run::Application && dev->flash.read(0x000800) == TSimFlash::Erased; },
         "RESULT ERROR", "RESULT SUCCESS", "to do: plug the cable in again, then keep it powered and update it"},
        {"LIVE update, boot loader erasing", {}, {"update"},
         [this] { return dev->run() == TSimDevice::Run::BootLoader && dev->flash.read(0x001000) == TSimFlash::Erased; },
         "RESULT ERROR", "RESULT SUCCESS", "to do: plug the cable in again, then run the update again (it programs through the boot loader)"},
        {"LIVE update, boot loader rows", {}, {"update"},
         [this] { return dev->run() == TSimDevice::Run::BootLoader && boot->rowsWritten() >= 5; },
         "RESULT ERROR", "RESULT SUCCESS", "to do: plug the cable in again, then run the update again (it programs through the boot loader)"},
        {"in-circuit programming, entering", {"boot.service=0"}, {"update"},
         [this] { return UI_Busy && port().chip.bitMode() == 0x20 && USB_Bus().counts.control > 20; },
         "result:FAIL", "result:OK", "to do: plug the cable in again, then "},
        {"in-circuit programming, after the bulk erase", {"boot.service=0"}, {"update"},
         [this] { return UI_Busy && port().chip.bitMode() == 0x20 && dev->flash.read(0x001000) == TSimFlash::Erased; },
         "result:FAIL", "result:OK", "to do: plug the cable in again, then keep it connected and run the update again"},
        {"export", {}, {"export", "--output", file},
         [from = std::make_shared<qint64>(-1)] {
             // Some frames into the export, which starts once the device is identified.
             if (*from < 0 && devWatch.cur == 1)
                 *from = USB_Bus().counts.bulkOut;
             if (*from < 0)
                 return false;
             return USB_Bus().counts.bulkOut >= *from + 5;
         }, "result:FAIL", "result:OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        plugDevice(c.settings);
        pullWhen(c.when, 2000);
        const qint64 t0 = clock.clock.nowNs();
        const TCliRun r = USB_RunQrsflash(c.command);
        EXPECT_TRUE(pulled);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.printed(c.failure)) << r.all();
        EXPECT_FALSE(r.printed(c.success));
        EXPECT_LT(clock.clock.nowNs() - t0, 120'000'000'000) << "the run waited on and on";
        if (!c.todo.isEmpty()) {
            // Named as what happened, with the driver's words, what the device holds and what to do.
            EXPECT_TRUE(r.printed("ERROR(711)=<BRIDGE LOST>")) << r.all();
            EXPECT_TRUE(r.printed("bridge lost: driver status")) << r.all();
            EXPECT_TRUE(r.printed("device state: ")) << r.all();
            EXPECT_TRUE(r.printed(c.todo)) << r.all();
        }

        // What an export had read stays in its file (reported as failed); the next run starts anew.
        QFile::remove(file);
        port().beforeTransfer = nullptr;
        clock.clock.advanceMs(3000);   // plugged in again meanwhile
        const TCliRun again = USB_RunQrsflash(c.command);
        EXPECT_EQ(again.code, 0) << again.all();
        if (c.command.first() == "update") {
            EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        }
        EXPECT_TRUE(port().driverBound());
        EXPECT_EQ(USB_OpenHandles(), 0);
    }
}
