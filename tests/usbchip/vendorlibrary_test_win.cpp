// On Windows the automatic choice is the vendor's D2XX library, loaded from the program's folder:
// here the stand-in, never a library installed on the system.
#include "usbfixture.h"

#include "cli/clireport.h"
#include "utLib/osfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <cwchar>
#include <functional>
#include <string>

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

namespace {

// The bus driver's entry of a bridge, with the COM port the serial driver gave it, for as long
// as it is kept.
class TBusDriverEntry {
public:
    TBusDriverEntry(const wchar_t* id, const wchar_t* port) : key(std::wstring(Bus) + L"\\" + id)
    {
        const std::wstring parameters = key + L"\\0000\\Device Parameters";
        made = RegSetKeyValueW(HKEY_LOCAL_MACHINE, parameters.c_str(), L"PortName", REG_SZ, port,
                               DWORD((wcslen(port) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~TBusDriverEntry() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    bool made = false;

private:
    static constexpr const wchar_t* Bus = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
    std::wstring key;
};

} // namespace

TEST_F(UsbSim, ABridgeThatWillNotOpenIsNamedWithItsHolder)
{
    // A serial of its own: the registry is shared by every test in the Wine prefix.
    plugDevice({"bridge.serial=FTHELD01"});
    const TBusDriverEntry entry(L"VID_0403+PID_6015+FTHELD01A", L"COM7");
    ASSERT_TRUE(entry.made);
    EXPECT_EQ(USB_RunQrsflash({"ports"}).out.value(1), "USB:[FTHELD01] QRS-480V {COM7}");
    // The COM name is a second name of the bridge: the search takes it without being told.
    const TCliRun free = USB_RunQrsflash({"identify"});
    EXPECT_EQ(free.code, 0) << free.all();
    EXPECT_TRUE(free.printed("BRIDGE=<FTHELD01>")) << free.all();

    TFileLock mark;
    struct Case {
        const char* name;
        std::function<void(bool)> set;
        const char* verdict;
    } cases[] = {
        {"another qrsflash or the window",
         [&](bool on) {
             port().holdElsewhere(on);
             on ? (void)mark.take(markFile(QStringLiteral("FTHELD01"))) : mark.release();
         },
         "USB:[FTHELD01] QRS-480V: in use by another qrsflash or the Varnoluxe window"},
        {"a terminal has the COM port open", [&](bool on) { port().serialPortInUse = on; },
         "USB:[FTHELD01] QRS-480V: held through its COM port COM7 by the serial (VCP) driver, or by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        const TCliRun ports = USB_RunQrsflash({"ports"});
        EXPECT_FALSE(ports.out.value(1).startsWith("USB:")) << ports.all();
        EXPECT_TRUE(ports.printed(QStringLiteral("left out ") + c.verdict)) << ports.all();
        const TCliRun id = USB_RunQrsflash({"identify", "--timeout", "500"});
        EXPECT_EQ(id.code, CLI_EXIT_NODEVICE) << id.all();
        EXPECT_TRUE(id.printed(c.verdict)) << id.all();
        c.set(false);
        const TCliRun again = USB_RunQrsflash({"identify", "--device", "FTHELD01"});
        EXPECT_EQ(again.code, 0) << again.all();
    }
}
