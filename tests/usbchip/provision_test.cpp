// Provisioning a factory-fresh bridge through the driver in use, judged by the chip (which
// decodes its EEPROM on its own) and, where libftdi1 is there (Linux), by its own EEPROM decoder.
#include "usbfixture.h"

#if __has_include(<ftdi.h>)
#include <ftdi.h>
#define QRS_LIBFTDI_DECODER 1
#endif

namespace {

#ifdef QRS_LIBFTDI_DECODER

// libftdi1's reading of the bridge's EEPROM, on a context of its own.
struct TLibftdiEeprom {
    int decoded = -99;
    int cbus[4] = {-1, -1, -1, -1};
    QByteArray manufacturer, description, serial;
};

TLibftdiEeprom readWithLibftdi()
{
    TLibftdiEeprom r;
    ftdi_context* f = ftdi_new();
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(f, &list, 0, 0) == 1 && ftdi_usb_open_dev(f, list->dev) == 0) {
        if (ftdi_read_eeprom(f) == 0) {
            r.decoded = ftdi_eeprom_decode(f, 0);
            for (int i = 0; i < 4; ++i)
                ftdi_get_eeprom_value(f, ftdi_eeprom_value(CBUS_FUNCTION_0 + i), &r.cbus[i]);
            char m[64] = {}, d[64] = {}, s[64] = {};
            ftdi_eeprom_get_strings(f, m, sizeof m, d, sizeof d, s, sizeof s);
            r.manufacturer = m;
            r.description = d;
            r.serial = s;
        }
        ftdi_usb_close(f);
    }
    ftdi_list_free(&list);
    ftdi_free(f);
    return r;
}
#endif

} // namespace

TEST_F(UsbSim, ProvisioningAFreshBridgeWritesAnEepromTheDecodersAccept)
{
    plugDevice({}, true);
    const QString tpl = writeFile(QStringLiteral("template.txt"), {
        QStringLiteral("ROOT:FT_EEPROM:USB_String_Descriptors:Manufacturer\u00A6Calvestrin"),
        QStringLiteral("ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description\u00A6QRS-480V"),
        QStringLiteral("ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C0\u00A6GpIO"),
        QStringLiteral("ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C1\u00A6GpIO"),
        QStringLiteral("ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C2\u00A6GpIO"),
        QStringLiteral("ROOT:FT_EEPROM:Hardware_Specific:CBUS_Signals:C3\u00A6GpIO"),
    });
    ASSERT_TRUE(USB_RunQrsflash({"ports"}).out.value(1).startsWith("USB:[FT4XK2QA] FT230X Basic UART"));
    const int addressBefore = port().address();

    const TCliRun r = USB_RunQrsflash({"provision", tpl, "--cycle"});
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.printed("WRITE: 0x000D:0201 0808 sim=False"));

    // The cycle re-enumerated the chip with its new EEPROM, checksum accepted by the chip.
    EXPECT_NE(port().address(), addressBefore);
    const TUsbChip::TIdentity& id = port().chip.identity();
    EXPECT_TRUE(id.eepromValid);
    EXPECT_EQ(id.description, "QRS-480V");
    EXPECT_EQ(id.cbus, (std::array<quint8, 4>{8, 8, 8, 8}));
    EXPECT_TRUE(port().driverBound());
    EXPECT_EQ(USB_OpenHandles(), 0);

#ifdef QRS_LIBFTDI_DECODER
    const TLibftdiEeprom e = readWithLibftdi();
    EXPECT_EQ(e.decoded, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e.cbus[i], CBUSX_IOMODE) << "CBUS" << i;
    EXPECT_EQ(e.manufacturer, "Calvestrin");
    EXPECT_EQ(e.description, "QRS-480V");
    EXPECT_EQ(e.serial, id.serial);   // a new one: the factory's had eight characters
    EXPECT_EQ(e.serial.size(), 7);
#endif
    EXPECT_EQ(id.serial.size(), 7);   // a new one: the factory's had eight characters

    // The bridge is the device's own now: found by the search, and its pins move.
    EXPECT_EQ(USB_RunQrsflash({"identify"}).code, 0);
    EXPECT_NE(USB_RunQrsflash({"provision", tpl}).code, 0);   // no longer factory-fresh
}
