// On Windows the automatic choice is the vendor's D2XX library, loaded from the program's folder:
// here the stand-in, never a library installed on the system.
#include "usbfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

TEST_F(UsbSim, TheAutomaticDriverIsTheVendorLibraryBesideTheProgram)
{
    plugDevice();
    const TCliRun ports = USB_RunQrsflash({"ports"});
    EXPECT_EQ(ports.out.value(1), "USB:[FT4XK2QA] QRS-480V") << ports.all();
    EXPECT_TRUE(ports.printed("bridge driver: vendor 00010430 (automatic choice)")) << ports.all();

    const auto lib = static_cast<HMODULE>(USB_StandInLibrary());
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(USB_StandInSymbol("QRS_D2xxStandIn"), nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(lib, path, MAX_PATH), 0u);
    EXPECT_EQ(QFileInfo(QString::fromWCharArray(path)).absolutePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}
