// The in-circuit paths through the real bridge backend: the boot loader they write runs. Through
// libftdi1 the pin calls of a programming step go out as asynchronous control transfers on
// libftdi's own handle; the vendor's library has no such queue, so there each is one waited call.
#include "usbfixture.h"

#include "myProg/firmware/update.h"
#include "sim/simpic.h"

TEST_F(UsbSim, InCircuitPathsWriteABootLoaderThatRuns)
{
    struct TCase {
        const char* mode;
        QStringList settings;
    } const cases[] = {
        {"RECOVERY", {"firmware=blank", "executive=1"}},
        {"PRIME", {"firmware=blank", "executive=0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        plugDevice(c.settings);
        connect();
        setOption("Flash", "UseExecutive", "1");
        const TUsbCounts before = USB_Bus().counts;

        UPD_Run();

        // What the in-circuit path writes is the boot loader and the reset vector into it: the
        // boot loader then starts and announces itself.
        const QStringList m = memo();
        EXPECT_TRUE(m.contains(QStringLiteral("MODE=<%1>").arg(QLatin1String(c.mode)))) << m.join('\n').toStdString();
        EXPECT_TRUE(m.contains("flushyStartMsg=<410417>")) << m.join('\n').toStdString();
        const auto* pic = dynamic_cast<TSimPic*>(dev->programmingPort());
        ASSERT_NE(pic, nullptr);
        EXPECT_TRUE(pic->violations().isEmpty()) << pic->violations().join('\n').toStdString();
        // Nearly every control transfer of the run was a queued pin call (the rest: the link's
        // own requests and the restart pulse).
        const qint64 control = USB_Bus().counts.control - before.control;
        const qint64 queued = USB_Bus().counts.asyncSubmitted - before.asyncSubmitted;
        // The vendor's library sends no pin state that is already set.
        if (USB_OnVendorLibrary()) {
            EXPECT_GT(control, 60'000);
            EXPECT_EQ(queued, 0);
        } else {
            EXPECT_GT(control, 60'000);
            EXPECT_GT(queued, control * 97 / 100);
        }
    }
}
