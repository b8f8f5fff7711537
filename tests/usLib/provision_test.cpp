// Bridge EEPROM provisioning against the simulated bridge: what is written, what is refused,
// serial-number rules, value forms, the read-back, and the template reader.
#include "linkfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QString Bar = QString(QChar(0x00A6));
const QString K = QStringLiteral("ROOT:FT_EEPROM:");

QString line(const QString& key, const QString& value) { return K + key + Bar + value; }

class Provision : public LinkFixture {
protected:
    const QString dev = QStringLiteral("FT4XK2QA");

    void SetUp() override
    {
        LinkFixture::SetUp();
        useImage(SIMBRIDGE_FactoryImage(dev));
        setLogLevel(SER_LOG_EEPROM);
    }

    qint32 run(const QStringList& data, bool sim = false, bool forceSN = false, bool cycle = false)
    {
        log.clear();
        return serDeFlowerUsbController(dev, data, sim, forceSN, cycle);
    }

    QStringList writes() const { return log.filter(QRegularExpression(QStringLiteral("^WRITE: "))); }
};

} // namespace

TEST_F(Provision, EmptyListOnAFreshBridgeWritesNothing)
{
    const TSimEeprom before = bridge->eeprom;
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(bridge->eeprom, before);
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("bytesWritten=0")));
    EXPECT_FALSE(bridge->isOpen());
}

TEST_F(Provision, TheDevicesOwnBridgeIsRefusedWhateverTheLevel)
{
    useImage(SIMBRIDGE_DeviceImage(dev));
    setLogLevel(0);
    const TSimEeprom before = bridge->eeprom;
    EXPECT_EQ(run({line(QStringLiteral("USB_Config_Descriptor:MaxPower"), QStringLiteral("100"))}), -1);
    EXPECT_EQ(bridge->eeprom, before);
    EXPECT_EQ(log, QStringList{QStringLiteral("Better not write to device <FT4XK2QA> called \"QRS-480V\"")});
}

TEST_F(Provision, PortThatDoesNotOpen)
{
    log.clear();
    EXPECT_EQ(serDeFlowerUsbController(QStringLiteral("NOSUCH"), {}, false, false, false), -2);
    EXPECT_EQ(serGetPortType(), SER_PORT_NONE);
}

TEST_F(Provision, SettingsThatChangeNothingWriteNothing)
{
    // Strings as read, no generated serial, and a bcdUSB (which never touches the release number).
    const QStringList data = {
        QStringLiteral("ROOT:xml:version") + Bar + QStringLiteral("1.0"),
        line(QStringLiteral("USB_String_Descriptors:SerialNumber_AutoGenerate"), QStringLiteral("false")),
        line(QStringLiteral("USB_Device_Descriptor:bcdUSB"), QStringLiteral("USB 1.1")),
        line(QStringLiteral("USB_Device_Descriptor:VID_PID"), QStringLiteral("0")),
        line(QStringLiteral("USB_Device_Descriptor:idProduct"), QStringLiteral("0x1234")),
        line(QStringLiteral("Hardware_Specific:Port_A:Driver:VCP"), QStringLiteral("1")),
        QStringLiteral("ROOT:Unknown:Key") + Bar + QStringLiteral("x"),
    };
    EXPECT_EQ(run(data), 0);
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Entry ignored <ROOT:Unknown:Key") + Bar + QStringLiteral("x>")));
}

TEST_F(Provision, DeviceTemplateWritesTheExpectedWords)
{
    const QStringList data = {
        line(QStringLiteral("USB_Device_Descriptor:VID_PID"), QStringLiteral("2")),
        line(QStringLiteral("USB_Device_Descriptor:idVendor"), QStringLiteral("$1B2C")),
        line(QStringLiteral("USB_Device_Descriptor:idProduct"), QStringLiteral("0XABCD")),
        line(QStringLiteral("USB_Device_Descriptor:bcdUSB"), QStringLiteral("USB 2.0")),
        line(QStringLiteral("Hardware_Specific:Port_A:Driver:D2XX"), QStringLiteral("True")),
        line(QStringLiteral("Hardware_Specific:RS485_Echo_Suppress"), QStringLiteral("TRUE")),
        line(QStringLiteral("USB_Config_Descriptor:bmAttributes:SelfPowered"), QStringLiteral("true")),
        line(QStringLiteral("USB_Config_Descriptor:MaxPower"), QStringLiteral("+ 15 1")),   // 151 mA
        line(QStringLiteral("Hardware_Specific:Invert_RS232_Signals:RI"), QStringLiteral("1")),
        line(QStringLiteral("Hardware_Specific:IO_Pins:CBUS:Drive"), QStringLiteral("12MA")),
        line(QStringLiteral("Hardware_Specific:IO_Pins:DBUS:Schmitt"), QStringLiteral("True")),
        line(QStringLiteral("Hardware_Specific:CBUS_Signals:C0"), QStringLiteral("gpio")),
        line(QStringLiteral("Hardware_Specific:CBUS_Signals:C1"), QStringLiteral("8")),   // a number is no option name
        line(QStringLiteral("Hardware_Specific:CBUS_Signals:C2"), QStringLiteral("GpIO")),
        line(QStringLiteral("Hardware_Specific:CBUS_Signals:C3"), QStringLiteral("KeepAwake#")),
        line(QStringLiteral("Hardware_Specific:CBUS_Signals:C6"), QStringLiteral("Clk6MHz")),
        line(QStringLiteral("USB_String_Descriptors:Manufacturer"), QStringLiteral("Calvestrin")),
        line(QStringLiteral("USB_String_Descriptors:Product_Description"), QStringLiteral("QRS-480V")),
        line(QStringLiteral("USB_String_Descriptors:SerialNumberPrefix"), QStringLiteral("QX")),
    };
    const TSimEeprom before = bridge->eeprom;
    const qint32 n = run(data);
    const TSimEeprom& e = bridge->eeprom;
    EXPECT_EQ(e[0], 0x0008);   // driver bit cleared, echo suppression set
    EXPECT_EQ(e[1], 0x1B2C);
    EXPECT_EQ(e[2], 0xABCD);
    EXPECT_EQ(e[3], 0x1000);   // the device release number stays the factory's
    EXPECT_EQ(e[4], 0x4BC0);   // 151 / 2 = 75, self powered
    EXPECT_EQ(e[5], 0x8008);
    EXPECT_EQ(e[6], 0x0028);
    EXPECT_EQ(e[13], 0x0008);
    EXPECT_EQ(e[14], 0x1508);
    EXPECT_EQ(e[16], 0x000C);
    EXPECT_EQ(SIMBRIDGE_String(e, 7), QStringLiteral("Calvestrin"));
    EXPECT_EQ(SIMBRIDGE_String(e, 8), QStringLiteral("QRS-480V"));
    const QString serial = SIMBRIDGE_String(e, 9);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^QX[0-9A-Y]{5}$")).match(serial).hasMatch()) << serial.toStdString();
    EXPECT_EQ(e[127], SIMBRIDGE_Checksum(e));

    int changed = 0;
    for (int i = 0; i < FT_EepromWords; ++i)
        changed += e[i] != before[i];
    EXPECT_EQ(n, changed);
    EXPECT_EQ(writes().size(), changed);
    EXPECT_TRUE(log.contains(QStringLiteral("WRITE: 0x0002:6015 ABCD sim=False")));
    EXPECT_TRUE(log.contains(QStringLiteral("bytesWritten=%1").arg(2 * changed)));

    // The new strings show once the bridge enumerates again; a second run is refused.
    bridge->enumerate();
    EXPECT_EQ(bridge->description(), QStringLiteral("QRS-480V"));
    log.clear();
    EXPECT_EQ(serDeFlowerUsbController(serial, data, false, false, false), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Better not write to device <%1> called \"QRS-480V\"").arg(serial)));
}

// Every key that sets a field of a word, one at a time on a factory-fresh bridge: the field takes
// the value and no other word but the checksum changes.
TEST_F(Provision, EveryFieldKeyReachesItsOwnBits)
{
    struct Case {
        const char* key;
        const char* value;
        int word;
        quint16 mask;
        quint16 bits;   // the field after the line, in place
    };
    const Case cases[] = {
        {"Hardware_Specific:Port_A:Driver:D2XX", "False", 0, 0x0080, 0x0080},
        {"Hardware_Specific:Port_A:Driver:D2XX", "True", 0, 0x0080, 0x0000},
        {"Hardware_Specific:Port_A:Driver:VCP", "0", 0, 0x0080, 0x0000},
        {"Hardware_Specific:Battery_Charge_Detect:Enable", "True", 0, 0x0001, 0x0001},
        {"Hardware_Specific:Battery_Charge_Detect:Power_Enable", "True", 0, 0x0002, 0x0002},
        {"Hardware_Specific:Battery_Charge_Detect:Deactivate_Sleep", "True", 0, 0x0004, 0x0004},
        {"Hardware_Specific:RS485_Echo_Suppress", "True", 0, 0x0008, 0x0008},
        {"USB_Config_Descriptor:bmAttributes:RemoteWakeupEnabled", "true", 4, 0x0020, 0x0020},
        {"USB_Config_Descriptor:bmAttributes:RemoteWakeupEnabled", "false", 4, 0x0020, 0x0000},
        {"USB_Config_Descriptor:bmAttributes:SelfPowered", "True", 4, 0x0040, 0x0040},
        {"USB_Config_Descriptor:bmAttributes:BusPowered", "False", 4, 0x0040, 0x0040},
        {"USB_Config_Descriptor:MaxPower", "-20", 4, 0xFF00, 0x0000},
        {"USB_Config_Descriptor:MaxPower", "600", 4, 0xFF00, 0xFF00},
        {"USB_Config_Descriptor:IOpullDown", "True", 5, 0x0004, 0x0004},
        {"USB_String_Descriptors:SerialNumber_Enabled", "False", 5, 0x0008, 0x0000},
        {"Hardware_Specific:Invert_RS232_Signals:TXD", "True", 5, 0x0100, 0x0100},
        {"Hardware_Specific:Invert_RS232_Signals:RXD", "True", 5, 0x0200, 0x0200},
        {"Hardware_Specific:Invert_RS232_Signals:RTS", "True", 5, 0x0400, 0x0400},
        {"Hardware_Specific:Invert_RS232_Signals:CTS", "True", 5, 0x0800, 0x0800},
        {"Hardware_Specific:Invert_RS232_Signals:DTR", "True", 5, 0x1000, 0x1000},
        {"Hardware_Specific:Invert_RS232_Signals:DSR", "True", 5, 0x2000, 0x2000},
        {"Hardware_Specific:Invert_RS232_Signals:DCD", "True", 5, 0x4000, 0x4000},
        {"Hardware_Specific:Invert_RS232_Signals:RI", "True", 5, 0x8000, 0x8000},
        {"Hardware_Specific:IO_Pins:DBUS:Drive", "16mA", 6, 0x0003, 0x0003},
        {"Hardware_Specific:IO_Pins:DBUS:Drive", "2mA", 6, 0x0003, 0x0000},   // not an option: 0
        {"Hardware_Specific:IO_Pins:DBUS:SlowSlew", "True", 6, 0x0004, 0x0004},
        {"Hardware_Specific:IO_Pins:DBUS:Schmitt", "True", 6, 0x0008, 0x0008},
        {"Hardware_Specific:IO_Pins:CBUS:Drive", "8mA", 6, 0x0030, 0x0010},
        {"Hardware_Specific:IO_Pins:CBUS:SlowSlew", "True", 6, 0x0040, 0x0040},
        {"Hardware_Specific:IO_Pins:CBUS:Schmitt", "True", 6, 0x0080, 0x0080},
        {"Hardware_Specific:CBUS_Signals:C0", "TxDen", 13, 0x00FF, 0x0009},
        {"Hardware_Specific:CBUS_Signals:C1", "Sleep#", 13, 0xFF00, 0x0500},
        {"Hardware_Specific:CBUS_Signals:C2", "Clk24MHz", 14, 0x00FF, 0x000A},
        {"Hardware_Specific:CBUS_Signals:C3", "TimeStamp", 14, 0xFF00, 0x1400},
        {"Hardware_Specific:CBUS_Signals:C4", "BitBang_RD#", 15, 0x00FF, 0x0013},
        {"Hardware_Specific:CBUS_Signals:C5", "VBUS_Sense", 15, 0xFF00, 0x1100},
        {"Hardware_Specific:CBUS_Signals:C6", "I2C_TxE#", 16, 0x00FF, 0x000F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        useImage(SIMBRIDGE_FactoryImage(dev));
        const TSimEeprom before = bridge->eeprom;
        ASSERT_GE(run({line(QStringLiteral("USB_String_Descriptors:SerialNumber_AutoGenerate"), QStringLiteral("False")),
                       line(QString::fromLatin1(c.key), QString::fromLatin1(c.value))}),
                  0);
        const TSimEeprom& e = bridge->eeprom;
        EXPECT_EQ(e[c.word] & c.mask, c.bits);
        EXPECT_EQ(e[c.word] & ~c.mask, before[c.word] & ~c.mask);
        for (int i = 0; i < FT_EepromWords - 1; ++i)
            if (i != c.word)
                EXPECT_EQ(e[i], before[i]) << "word " << i;
    }
}

TEST_F(Provision, SerialNumberRules)
{
    const QStringList one = {line(QStringLiteral("Hardware_Specific:IO_Pins:DBUS:SlowSlew"), QStringLiteral("0"))};
    const QRegularExpression generated(QStringLiteral("^FT[0-9A-Y]{5}$"));
    struct { const char* serial; bool forceSN; bool kept; } cases[] = {
        {"FT1234A", false, true},
        {"FT1234AB", false, false},
        {"FT1234A", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        useImage(SIMBRIDGE_FactoryImage(QString::fromLatin1(c.serial)));
        log.clear();
        EXPECT_GE(serDeFlowerUsbController(QStringLiteral("USB:[") + QString::fromLatin1(c.serial) + QStringLiteral("] FT230X Basic UART"),
                                           one, false, c.forceSN, false), 0) << c.serial;
        const QString now = SIMBRIDGE_String(bridge->eeprom, 9);
        if (c.kept)
            EXPECT_EQ(now, QString::fromLatin1(c.serial));
        else
            EXPECT_TRUE(generated.match(now).hasMatch() && now != QString::fromLatin1(c.serial)) << c.serial << " -> " << now.toStdString();
    }
}

// Bridges without a serial number each get their own, drawn at random; the dry run shows the
// pattern, since it cannot know what the real run draws.
TEST_F(Provision, GeneratedSerialsDifferAndTheDryRunShowsThePattern)
{
    const QStringList one = {line(QStringLiteral("Hardware_Specific:IO_Pins:DBUS:SlowSlew"), QStringLiteral("0"))};
    const QString bare = QStringLiteral("USB:[] FT230X Basic UART");
    useImage(SIMBRIDGE_FactoryImage(QString()));
    TSER_PROVISION_REPORT dry;
    serDeFlowerUsbController(bare, one, true, false, false, &dry);
    EXPECT_EQ(dry.newSerial, QStringLiteral("FT?????"));
    QSet<QString> drawn;
    for (int i = 0; i < 4; ++i) {
        useImage(SIMBRIDGE_FactoryImage(QString()));
        EXPECT_GT(serDeFlowerUsbController(bare, one, false, false, false), 0);
        drawn.insert(SIMBRIDGE_String(bridge->eeprom, 9));
    }
    EXPECT_EQ(drawn.size(), 4) << drawn.values().join(u' ').toStdString();
}

TEST_F(Provision, StringsThatReachTheChecksumAreRefused)
{
    const TSimEeprom before = bridge->eeprom;
    setLogLevel(0);
    // 3 headers + 45 characters would end on the checksum word.
    const QStringList data = {
        line(QStringLiteral("USB_String_Descriptors:Manufacturer"), QString(24, QLatin1Char('M'))),
        line(QStringLiteral("USB_String_Descriptors:Product_Description"), QString(14, QLatin1Char('D'))),
    };
    EXPECT_EQ(run(data), -1);
    EXPECT_EQ(bridge->eeprom, before);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("do not fit"))) << log[0].toStdString();

    // 44 characters fit exactly.
    const QStringList fits = {
        line(QStringLiteral("USB_String_Descriptors:Manufacturer"), QString(23, QLatin1Char('M'))),
        line(QStringLiteral("USB_String_Descriptors:Product_Description"), QString(14, QLatin1Char('D'))),
    };
    EXPECT_GT(run(fits), 0);
    EXPECT_EQ(SIMBRIDGE_String(bridge->eeprom, 7), QString(23, QLatin1Char('M')));
    EXPECT_EQ(bridge->eeprom[127], SIMBRIDGE_Checksum(bridge->eeprom));
}

TEST_F(Provision, BadBooleanEndsTheRunBeforeAnyWrite)
{
    const TSimEeprom before = bridge->eeprom;
    EXPECT_EQ(run({line(QStringLiteral("USB_Config_Descriptor:MaxPower"), QStringLiteral("100")),
                   line(QStringLiteral("USB_Config_Descriptor:IOpullDown"), QStringLiteral("maybe"))}),
              -1);
    EXPECT_EQ(bridge->eeprom, before);
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(Provision, DryRunAndReadBackDifferences)
{
    const QStringList data = {line(QStringLiteral("USB_Config_Descriptor:MaxPower"), QStringLiteral("500")),
                              line(QStringLiteral("USB_String_Descriptors:SerialNumber_AutoGenerate"), QStringLiteral("False"))};
    const TSimEeprom before = bridge->eeprom;
    // A dry run writes nothing, so every needed change shows as a difference.
    EXPECT_EQ(run(data, true), -1);
    EXPECT_EQ(bridge->eeprom, before);
    TSimEeprom after = before;
    after[4] = 0xFA80;
    auto hex4 = [](quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    EXPECT_EQ(writes(), (QStringList{QStringLiteral("WRITE: 0x0004:2D80 FA80 sim=True"),
                                     QStringLiteral("WRITE: 0x007F:%1 %2 sim=True")
                                         .arg(hex4(before[127]), hex4(SIMBRIDGE_Checksum(after)))}));
    EXPECT_TRUE(log.contains(QStringLiteral("difference @0x0004 write:0xFA80 read:0x2D80")));

    // A locked EEPROM takes the writes and keeps its words: the read-back tells.
    bridge->eepromLocked = true;
    EXPECT_EQ(run(data), -1);
    EXPECT_EQ(bridge->eeprom, before);
    EXPECT_EQ(log.filter(QStringLiteral("difference @0x")).size(), 2);
}

TEST_F(Provision, DumpsAndCycle)
{
    EXPECT_EQ(run({}, false, false, true), 0);
    EXPECT_EQ(bridge->cycles, 1);
    for (const char* title : {"orgData", "newData", "cmpData"}) {
        const int at = int(log.indexOf(QString::fromLatin1(title)));
        ASSERT_GT(at, 0) << title;
        EXPECT_TRUE(log[at - 1].isEmpty());
        ASSERT_GT(log.size(), at + 16);
        // Word 0 of the factory image is 0x0080 and word 1 0x0403, high byte first.
        EXPECT_TRUE(log[at + 1].startsWith(QStringLiteral("0000: 00 80 04 03 60 15 10 00 "))) << log[at + 1].toStdString();
        EXPECT_TRUE(log[at + 16].startsWith(QStringLiteral("00F0: "))) << log[at + 16].toStdString();
    }
    // The string area from byte 0xA0 shows as characters too.
    const int org = int(log.indexOf(QStringLiteral("orgData")));
    EXPECT_EQ(log[org + 11], QStringLiteral("00A0: 03 0A 00 46 00 54 00 44 00 49 03 24 00 46 00 54 ...F.T.D.I.$.F.T"));
}

TEST(EepromTemplate, KeyValueAndXmlForms)
{
    QTemporaryDir dir;
    const QString Bar = QString(QChar(0x00A6));
    const QString kv = dir.filePath(QStringLiteral("t.txt"));
    {
        QFile f(kv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Latin-1, as the vendor's tools write it, with CR LF and a blank line.
        f.write("ROOT:FT_EEPROM:USB_Config_Descriptor:MaxPower\xA6" "100\r\n\r\nROOT:xml:version\xA6" "1.0\r\n");
    }
    QStringList lines;
    ASSERT_TRUE(serReadEepromTemplate(kv, lines));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ROOT:FT_EEPROM:USB_Config_Descriptor:MaxPower") + Bar + QStringLiteral("100"),
                                  QStringLiteral("ROOT:xml:version") + Bar + QStringLiteral("1.0")}));

    const QString xml = dir.filePath(QStringLiteral("t.xml"));
    {
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FT_EEPROM>\n <USB_Device_Descriptor>\n"
                "  <VID_PID>0</VID_PID>\n  <idVendor>0403</idVendor>\n </USB_Device_Descriptor>\n"
                " <USB_String_Descriptors><Product_Description>QRS-480V</Product_Description></USB_String_Descriptors>\n"
                "</FT_EEPROM>\n");
    }
    ASSERT_TRUE(serReadEepromTemplate(xml, lines));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("ROOT:xml:version") + Bar + QStringLiteral("1.0"),
                         QStringLiteral("ROOT:xml:encoding") + Bar + QStringLiteral("utf-8"),
                         QStringLiteral("ROOT:FT_EEPROM:USB_Device_Descriptor:VID_PID") + Bar + QStringLiteral("0"),
                         QStringLiteral("ROOT:FT_EEPROM:USB_Device_Descriptor:idVendor") + Bar + QStringLiteral("0403"),
                         QStringLiteral("ROOT:FT_EEPROM:USB_String_Descriptors:Product_Description") + Bar + QStringLiteral("QRS-480V"),
                     }));

    QString error;
    {
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<FT_EEPROM><a></FT_EEPROM>");
    }
    EXPECT_FALSE(serReadEepromTemplate(xml, lines, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("XML")));
    EXPECT_FALSE(serReadEepromTemplate(dir.filePath(QStringLiteral("missing")), lines, &error));
}

// The provisioning and the simulated bridge each have their own checksum and string code; a
// known image pins both to the chip's own rules, so neither can pass by agreeing with the other.
TEST(EepromLayout, ChecksumAndStringPointers)
{
    const struct {
        const char* side;
        quint16 (*checksum)(const TFT_EEPROM&);
        QString (*string)(const TFT_EEPROM&, int);
    } sides[] = {{"provisioning", FT_EepromChecksum, FT_EepromString},
                 {"simulated bridge", SIMBRIDGE_Checksum, SIMBRIDGE_String}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        TFT_EEPROM img{};
        for (int i = 0; i < FT_EepromWords; ++i)
            img[i] = quint16(i * 0x0101);
        EXPECT_EQ(side.checksum(img), 0xE4E4);
        img[20] ^= 0xFFFF;   // outside both summed areas
        EXPECT_EQ(side.checksum(img), 0xE4E4);

        img[80] = 0x0306;
        img[81] = u'Q';
        img[82] = u'X';
        img[7] = quint16(160 | (6 << 8));   // byte address of word 80, header and two characters
        EXPECT_EQ(side.string(img, 7), QStringLiteral("QX"));
        img[7] = quint16(250 | (12 << 8));  // would run past the last word
        EXPECT_EQ(side.string(img, 7), QString());
        img[7] = quint16(160 | (1 << 8));   // shorter than its own header
        EXPECT_EQ(side.string(img, 7), QString());
    }
}

// Both sides lay the three strings out the same way, so what the simulated bridge reads back is
// what the provisioning wrote.
TEST(EepromLayout, StringsLaidOutAlikeOnBothSides)
{
    TFT_EEPROM ours{}, sim{};
    ours.fill(0xBEEF);
    sim.fill(0xBEEF);
    ASSERT_TRUE(FT_EepromPutStrings(ours, QStringLiteral("Calvestrin"), QStringLiteral("QRS-480V"), QStringLiteral("QRS00017")));
    SIMBRIDGE_PutStrings(sim, QStringLiteral("Calvestrin"), QStringLiteral("QRS-480V"), QStringLiteral("QRS00017"));
    EXPECT_EQ(ours, sim);
    EXPECT_EQ(SIMBRIDGE_String(ours, 9), QStringLiteral("QRS00017"));

    // Too long for the area: the simulator cuts, never reaching the checksum word.
    TFT_EEPROM full{};
    full[127] = 0x1234;
    SIMBRIDGE_PutStrings(full, QString(30, u'M'), QString(30, u'D'), QString(30, u'S'));
    EXPECT_EQ(full[127], 0x1234);
    EXPECT_EQ(SIMBRIDGE_String(full, 7), QString(30, u'M'));
    EXPECT_EQ(SIMBRIDGE_String(full, 8), QString(14, u'D'));
    EXPECT_EQ(SIMBRIDGE_String(full, 9), QString());
}
