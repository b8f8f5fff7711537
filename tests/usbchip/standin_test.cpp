// The stand-in itself: that the system libftdi1 really runs over it, and that the chip answers
// libftdi1's calls as the silicon does.
#include "usbfixture.h"

#include "myProg/device/devinfo.h"
#include "usLib/serobj.h"

#include <QProcess>

#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>

TEST(UsbStandIn, EveryLibusbCallOfLibftdiLandsInThisProgram)
{
    Dl_info lib{}, self{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&ftdi_new), &lib));
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&USB_Bus), &self));
    ASSERT_STRNE(lib.dli_fname, self.dli_fname) << "libftdi1 must be the system's shared library";
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), QString::fromLocal8Bit(lib.dli_fname)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    int checked = 0;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QByteArray name = line.trimmed().split(' ').last().split('@').first();
        if (!name.startsWith("libusb_"))
            continue;
        void* sym = dlsym(RTLD_DEFAULT, name.constData());
        Dl_info where{};
        ASSERT_TRUE(sym && dladdr(sym, &where)) << name.constData();
        EXPECT_STREQ(where.dli_fname, self.dli_fname) << name.constData() << " would reach the system libusb";
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST_F(UsbSim, IdentifyThroughLibftdi)
{
    plugDevice();
    connect();
    EXPECT_EQ(serGetPortType(), 2);
    const TDEVICE_INFO info = DEV_ReadInfo();
    EXPECT_EQ(info.vers, "G10.31");
}
