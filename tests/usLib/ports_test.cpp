// Port discovery over a driver with several bridges: acceptance by description and filter,
// bridges held by another program, one entry per bridge that has a serial port, the caller's
// preferred name, and the index/name translations.
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct TFakeDevice {
    QByteArray description;
    QByteArray serial;
    qint32 com = -1;
    bool busy = false;
};

// A driver that only lists.
class TListingBackend final : public TD2xxBackend {
public:
    std::vector<TFakeDevice> devices;
    int enumerations = 0;

    QString name() const override { return QStringLiteral("listing"); }
    FT_STATUS deviceCount(int& n) override
    {
        ++enumerations;
        n = int(devices.size());
        return FT_OK;
    }
    FT_STATUS deviceString(int i, quint32 what, QByteArray& text) override
    {
        text = what == FT_OPEN_BY_DESCRIPTION ? devices[i].description : devices[i].serial;
        return FT_OK;
    }
    FT_STATUS comPortNumber(int i, qint32& n) override { n = i >= 0 ? devices[i].com : -1; return FT_OK; }
    FT_STATUS open(int i) override { return devices[i].busy ? FT_DEVICE_NOT_OPENED : FT_OK; }
    FT_STATUS openBySerial(const QByteArray&) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS close() override { return FT_OK; }
    bool isOpen() const override { return false; }
    FT_STATUS setBaudRate(quint32) override { return FT_OK; }
    FT_STATUS setDataCharacteristics(quint8, quint8, quint8) override { return FT_OK; }
    FT_STATUS setFlowControl(quint16, quint8, quint8) override { return FT_OK; }
    FT_STATUS setTimeouts(quint32, quint32) override { return FT_OK; }
    FT_STATUS setLatencyTimer(quint8) override { return FT_OK; }
    FT_STATUS write(const char*, quint32, quint32&) override { return FT_OK; }
    FT_STATUS read(char*, quint32, quint32&) override { return FT_OK; }
    FT_STATUS queueStatus(quint32&) override { return FT_OK; }
    bool waitRx(qint64) override { return false; }
    FT_STATUS purge(quint32) override { return FT_OK; }
    FT_STATUS cyclePort() override { return FT_OK; }
    FT_STATUS setRts(bool) override { return FT_OK; }
    FT_STATUS setDtr(bool) override { return FT_OK; }
    FT_STATUS modemStatus(quint32&) override { return FT_OK; }
    FT_STATUS setBitMode(quint8, quint8) override { return FT_OK; }
    FT_STATUS getBitMode(quint8&) override { return FT_OK; }
    FT_STATUS readEE(quint32, quint16&) override { return FT_OK; }
    FT_STATUS writeEE(quint32, quint16) override { return FT_OK; }
};

class Ports : public ::testing::Test {
protected:
    std::shared_ptr<TListingBackend> driver = std::make_shared<TListingBackend>();
    QStringList serialPorts;

    void SetUp() override
    {
        serResetUnit();
        FTDI_ResetUnit();
        FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend>(driver), true);
        FTDI_Initialize();
        serSetSerialDeviceLister([this] { return serialPorts; });
    }
    void TearDown() override
    {
        serSetSerialDeviceLister({});
        FTDI_ResetBackends();
        FTDI_Initialize();
        FTDI_ResetUnit();
    }

    QStringList query(qint32 filter, const QString& devID = {}, const QString& custID = {})
    {
        QStringList list{QStringLiteral("stale")};
        serQueryPorts(list, devID, filter, custID);
        return list;
    }
};

struct TFilterCase {
    const char* description;
    qint32 filter;
    const char* custID;
    bool accepted;
};

const TFilterCase FilterCases[] = {
    {"FT230X Basic UART", 0x402, "", true},
    {"FT230X Basic UART", 0x400, "", false},   // a known name is not "unnamed"
    {"Some Adapter", 0x400, "", true},
    {"Some Adapter", 0x3FE, "", false},
    {"FT230X Basic UART corvel", 0x002, "", false},   // the later name decides
    {"FT230X Basic UART corvel", 0x004, "", true},
    {"QRS-480V", 0x7FE, "", true},
    {"RM CANview-USB", 0x080, "", true},
    {"rm canview-usb", 0x07E, "", false},
    {"ACME box", 0x200, "acme", true},
    {"ACME box", 0x200, "", false},
    {"FT232R USB UART", 0x008, "", true},
};

} // namespace

class PortFilters : public Ports, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(PortFilters, AcceptanceByDescription)
{
    const TFilterCase& c = GetParam();
    driver->devices = {{c.description, "FT12AB34"}};
    const QStringList expected = c.accepted
        ? QStringList{QStringLiteral("NONE"), QStringLiteral("USB:[FT12AB34] ") + QString::fromLatin1(c.description)}
        : QStringList{QStringLiteral("NONE")};
    EXPECT_EQ(query(c.filter, {}, QString::fromLatin1(c.custID)), expected);
}

INSTANTIATE_TEST_SUITE_P(Filters, PortFilters, ::testing::ValuesIn(FilterCases));

TEST_F(Ports, NothingAttached)
{
    EXPECT_EQ(query(0x7FE), QStringList{QStringLiteral("NONE")});
    EXPECT_EQ(query(0x7FE, QStringLiteral("USB:[X1] QRS-480V")),
              (QStringList{QStringLiteral("NONE"), QStringLiteral("USB:[X1] QRS-480V")}));
}

TEST_F(Ports, BusyBridgesAreSkippedAndEachBridgeIsListedOnce)
{
    serialPorts = {QStringLiteral("COM3"), QStringLiteral("COM7"), QStringLiteral("COM3")};
    driver->devices = {
        {"QRS-480V", "FT000001", 7, false},
        {"QRS-480V", "FT000002", -1, true},   // open in another program
        {"", "FT000003", 300, false},          // no description, COM number out of range
    };
    const QStringList expected = {
        QStringLiteral("NONE"),
        QStringLiteral("COM3"),
        QStringLiteral("USB:[FT000001] QRS-480V {COM7}"),
        QStringLiteral("USB:[FT000003]"),
    };
    driver->enumerations = 0;
    EXPECT_EQ(query(0x7FF, QStringLiteral("com3")), expected + QStringList{QStringLiteral("com3")});
    EXPECT_EQ(driver->enumerations, 1);   // one bus enumeration per discovery, not one per call
    // The preferred name is appended only when not already listed (exact comparison).
    EXPECT_EQ(query(0x7FF, QStringLiteral("COM3")), expected);
    // Without bit 0x001 no serial port appears.
    EXPECT_EQ(query(0x7FE).size(), 3);
}

TEST_F(Ports, DiscoveryTurnsTheDriverErrorBoxOff)
{
    EXPECT_TRUE(FTDI_ReportOn());
    query(0x001);
    EXPECT_TRUE(FTDI_ReportOn());
    query(0x7FE);
    EXPECT_FALSE(FTDI_ReportOn());
}

TEST_F(Ports, DiscoveryLogLines)
{
    QStringList log;
    serSetLogEcho([&](const QString& l) { log << l; });
    driver->devices = {{"QRS-480V", "A"}, {"Foo", "B"}};
    setLogLevel(SER_LOG_PORTS);
    query(0x3FE);
    setLogLevel(0);
    serSetLogEcho({});
    EXPECT_EQ(log, (QStringList{QStringLiteral("USL::deviceFilter=1022"), QStringLiteral("USL::devDesc=<QRS-480V>-<False>"),
                                QStringLiteral("USL::devDesc=<Foo>-<False>")}));
}

TEST(PortNames, IndexAndNameTranslation)
{
    const QStringList list = {QStringLiteral("NONE"), QStringLiteral("USB:[FT12ab34] QRS-480V {/dev/ttyUSB0}"),
                              QStringLiteral("/dev/ttyUSB1")};
    EXPECT_EQ(serInterfaceNameToIndex(QStringLiteral("usb:[ft12AB34] qrs-480v {/DEV/TTYUSB0}"), list), 1);
    EXPECT_EQ(serInterfaceNameToIndex(QStringLiteral("USB:[FT12AB34]"), list), -1);
    EXPECT_EQ(serIndexToInterfaceName(1, list), QStringLiteral("USB:[FT12AB34] QRS-480V {/DEV/TTYUSB0}"));
    EXPECT_EQ(serIndexToInterfaceName(-1, list), QString());
    EXPECT_EQ(serIndexToInterfaceName(3, list), QString());
    // A device path keeps its case: it names a file.
    EXPECT_EQ(serIndexToInterfaceName(2, list), QStringLiteral("/dev/ttyUSB1"));
}

TEST(MissingDriver, NoEntriesAndOpensFail)
{
    auto vendor = FTDI_MakeVendorBackend();
    if (vendor->present())
        GTEST_SKIP() << "the vendor's driver library is installed here";
    serResetUnit();
    FTDI_ResetUnit();
    FTDI_RegisterBackend(std::move(vendor), true);
    EXPECT_FALSE(FTDI_DATA.present);
    EXPECT_EQ(FTDI_GetDriverInfo(), QString());
    QStringList list;
    serQueryPorts(list, {}, SER_FilterSystem, {});
    EXPECT_EQ(list, QStringList{QStringLiteral("NONE")});
    EXPECT_FALSE(serOpen(QStringLiteral("FT12AB34"), 0, 500000, 8, 1, 0, 250, 1, 1));
    FTDI_ResetBackends();
    FTDI_ResetUnit();
}
