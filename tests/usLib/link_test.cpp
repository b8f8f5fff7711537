// The link object over a driver port: port kinds by name, open/close rules, line settings,
// the CBUS hold of the makers' devices, and the link-log formats.
#include "linkfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One port name with the state an open must leave behind. The log field has three cases: null
// skips the log check, an empty string demands a log without any line, and other text must be the
// single "open(" line.
struct TNameCase {
    const char* name;
    bool opens;
    qint32 type;
    bool holdsPins;      // CBUS driven to 0xF0 on open
    const char* logLine; // unstamped, empty: no line at all
};

// COM0 and COM257 are refused as port numbers, and FT99 is a serial number the bridge does not
// have. The canview row also contains "corvel" but gets its own port type and no pin hold, so that
// match must win over the maker's name. A bracket left unclosed still leads to the serial number.
const TNameCase NameCases[] = {
    {"NONE", false, SER_PORT_NONE, false, ""},
    {"", false, SER_PORT_NONE, false, ""},
    {"COM0", false, SER_PORT_NONE, false, "open(COM0)=<FALSE>"},
    {"COM257", false, SER_PORT_NONE, false, "open(COM257)=<FALSE>"},
    {"COMX", false, SER_PORT_NONE, false, "open(COMX)=<FALSE>"},
    {"FT12AB34", true, SER_PORT_USB, false, "open(FT12AB34:500000,8,1,0,250,1,1)=<TRUE>"},
    {"USB:[FT12AB34] corvel {COM7}", true, SER_PORT_USB, true, "open(USB:[FT12AB34] corvel {COM7}:500000,8,1,0,250,1,1)=<TRUE>"},
    {"USB:[FT12AB34] Brisa Tester", true, SER_PORT_USB, true, nullptr},
    {"USB:[FT12AB34] rm canview-usb corvel", true, SER_PORT_RMCAN, false, nullptr},
    {"USB:[FT99] corvel", false, SER_PORT_NONE, false, "open(USB:[FT99] corvel)=<FALSE>"},
    {"[FT12AB34", true, SER_PORT_USB, false, nullptr},
};

} // namespace

class LinkNames : public LinkFixture, public ::testing::WithParamInterface<TNameCase> {};

// Runs once per table row: it opens the name, compares link, bridge and log with the row, then
// closes and looks at the last pin value the target saw.
TEST_P(LinkNames, PortKindSerialAndPinHold)
{
    const TNameCase& c = GetParam();
    setLogLevel(SER_LOG_CTRL);
    // Raising the level writes a LOG_START line of its own; unless it is dropped, the rows that
    // expect an empty log would fail.
    log.clear();
    EXPECT_EQ(openLink(QString::fromUtf8(c.name)), c.opens);
    EXPECT_EQ(serGetPortType(), c.type);
    EXPECT_EQ(serValid(), c.opens);
    EXPECT_EQ(bridge->isOpen(), c.opens);
    EXPECT_EQ(serGetCurrentDevice(), c.opens ? QString::fromUtf8(c.name) : QString());
    EXPECT_EQ(bridge->inBitBang(), c.holdsPins);
    EXPECT_EQ(serCfg.CBus, c.holdsPins ? 0xF0 : 0x00);
    if (c.logLine) {
        // Other control lines may be logged during an open, so just those beginning with "open("
        // are compared.
        const QStringList lines = unstamped().filter(QRegularExpression(QStringLiteral("^open\\(")));
        if (*c.logLine)
            EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.logLine)});
        else
            EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
    }

    // Closing holds the pins again for the makers' names only.
    target.cbus.clear();
    // 0xF5 differs from the hold value 0xF0, so the last value at the target tells whether the
    // close wrote the pins again.
    serSetCBus(0xF5);
    serClose();
    // Three outcomes: a holding name ends on 0xF0, another open port stays at 0xF5, and a failed
    // open never reaches the target, which gives -1.
    EXPECT_EQ(target.cbus.isEmpty() ? -1 : int(target.cbus.last()), c.holdsPins ? 0xF0 : (c.type == SER_PORT_NONE ? -1 : 0xF5));
    EXPECT_FALSE(bridge->isOpen());
    EXPECT_EQ(serGetPortType(), SER_PORT_NONE);
}

INSTANTIATE_TEST_SUITE_P(Names, LinkNames, ::testing::ValuesIn(NameCases));

// The old port is closed before the new name is tried, so a failed second open leaves no link at
// all rather than the first one.
TEST_F(LinkFixture, OpenWhileOpenClosesFirstEvenWhenTheNewOpenFails)
{
    setLogLevel(SER_LOG_CTRL);
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    log.clear();
    EXPECT_FALSE(openLink(QStringLiteral("FT99")));
    EXPECT_FALSE(bridge->isOpen());
    EXPECT_EQ(serGetCurrentDevice(), QString());
    // The opens passed 500000, so 9600 can only come from the reset.
    EXPECT_EQ(serCfg.baud, 9600);   // the reset step's defaults
    EXPECT_TRUE(serCfg.RTS);
    EXPECT_FALSE(serCfg.DTR);
    EXPECT_EQ(unstamped(), (QStringList{QStringLiteral("close(FT12AB34/2)"), QStringLiteral("open(FT99)=<FALSE>")}));
}

TEST_F(LinkFixture, LineSettingsOnADriverPort)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34"), 1, 0));
    EXPECT_EQ(bridge->baudRate(), 500000u);
    EXPECT_TRUE(bridge->rtsLevel());
    EXPECT_FALSE(bridge->dtrLevel());

    // Stop code 0 is one stop bit on a driver port; two only above 1.
    serSetDCB(-1, 7, 0, 2, -1, -1);
    EXPECT_EQ(bridge->stopBits(), FT_STOP_BITS_1);
    EXPECT_EQ(bridge->dataBits(), 7);
    EXPECT_EQ(bridge->parity(), 2);
    EXPECT_EQ(bridge->baudRate(), 500000u);   // -1 keeps the rate
    EXPECT_EQ(serCfg.baud, -1);               // stored as passed
    // Each -1 leaves that setting alone, so the 7 data bits of the previous call must survive
    // while the stop code 2 takes effect.
    serSetDCB(-1, -1, 2, -1, -1, -1);
    EXPECT_EQ(bridge->stopBits(), FT_STOP_BITS_2);
    EXPECT_EQ(bridge->dataBits(), 7);         // kept

    serChangeBaud(115200);
    EXPECT_EQ(bridge->baudRate(), 115200u);
    // Changing the rate leaves the stored codes as the last serSetDCB passed them: -1, 2 and -1.
    // The bridge keeps the real settings behind them, 7 data bits and two stop bits.
    EXPECT_EQ(serCfg.data, -1);
    EXPECT_EQ(serCfg.stop, 2);
    EXPECT_EQ(serCfg.paty, -1);
    EXPECT_EQ(bridge->dataBits(), 7);
    EXPECT_EQ(bridge->stopBits(), FT_STOP_BITS_2);
    EXPECT_TRUE(serGetRTS());
    EXPECT_FALSE(serGetDTR());
    EXPECT_TRUE(bridge->rtsLevel());
    EXPECT_FALSE(bridge->dtrLevel());
}

TEST_F(LinkFixture, DriverPortQueriesAndClosedLink)
{
    // Without an open port the calls must return neutral results, not fail: no flags, zero bits, a
    // refused transmit and an empty receive.
    const TSerHsk closed = serGetHsk();
    EXPECT_FALSE(closed.cts || closed.dsr || closed.rng || closed.dcd);
    EXPECT_EQ(closed.bits, 0u);
    EXPECT_FALSE(serTx(QByteArray("x")));
    EXPECT_TRUE(serRx(4).isEmpty());
    EXPECT_EQ(serGetPortName(), QStringLiteral("NONE"));

    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    EXPECT_EQ(serGetPortName(), QStringLiteral("USB"));
    EXPECT_EQ(serGetTxBytes(), -1);
    bridge->modemInputs = 0x31;   // CTS, DSR
    // 0x31 has the CTS bit 0x10 and the DSR bit 0x20 set, while 0x40 for ring and 0x80 for carrier
    // are clear. The same byte returns as the low half of bits, 0x6031.
    const TSerHsk h = serGetHsk();
    EXPECT_TRUE(h.cts);
    EXPECT_TRUE(h.dsr);
    EXPECT_FALSE(h.rng);
    EXPECT_FALSE(h.dcd);
    EXPECT_EQ(h.bits, 0x6031u);

    // An empty transmit succeeds without touching the driver; the first real one turns the
    // driver's error box off for good.
    EXPECT_TRUE(FTDI_ReportOn());
    EXPECT_TRUE(serTx(QByteArray()));
    EXPECT_TRUE(FTDI_ReportOn());
    EXPECT_TRUE(serTx(QByteArray("\x01", 1)));
    EXPECT_FALSE(FTDI_ReportOn());
}

TEST_F(LinkFixture, LongTransmitGoesInDriverSizedPieces)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    QByteArray big(SER_DriverTransferMax + 100, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    EXPECT_TRUE(serTx(big));
    bridge->service(now() + 10'000'000'000LL);
    EXPECT_EQ(target.received, big);

    // A write time-out: the driver says OK for the one packet the bridge took.
    bridge->shortWriteAt = bridge->longWrites + 1;
    EXPECT_FALSE(serTx(QByteArray(200, 'r')));
    EXPECT_TRUE(serTx(QByteArray(200, 's')));
    bridge->service(now() + 10'000'000'000LL);
    EXPECT_EQ(target.received.mid(big.size()), QByteArray(64, 'r') + QByteArray(200, 's'));
}

TEST_F(LinkFixture, AFailedPinWriteLeavesThePinsAsTheyWereLastSet)
{
    // The next pin transfer fails (the cable goes with it): neither a single write nor one in a
    // queue becomes the state the directions, the restart pulse and the close start from.
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    ASSERT_EQ(serSetCBus(0x71), 0u);
    bridge->pullAfterPins = bridge->pinTransfers;
    EXPECT_NE(serSetCBus(0x35), 0u);
    EXPECT_EQ(serCfg.CBus, 0x71);
    quint8 pins = 0;
    EXPECT_NE(serGetCBus(pins), 0u);
    EXPECT_EQ(pins & 0xF0, 0x70);
    const TCbusOp ops[] = {{0x73, false}};
    int done = -1;
    EXPECT_NE(serQueueCBus(ops, 1, nullptr, done), 0u);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(serCfg.CBus, 0x71);
}

TEST_F(LinkFixture, LinkLogFormats)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34"), 1, 0));
    // The echo gives serRx its three bytes; once they are read, the next receive comes back empty.
    target.echo = true;
    setLogLevel(SER_LOG_TX | SER_LOG_RX | SER_LOG_CTRL | SER_LOG_LINES);
    serTx(QByteArray("\x01\xA2\xFF", 3));
    EXPECT_EQ(serRx(3), QByteArray("\x01\xA2\xFF", 3));
    EXPECT_TRUE(serRx(1).isEmpty());   // not logged without bit 0x10
    // Adding the flag raises the level from 0x0F to 0x1F, which logs an empty line and a second
    // LOG_START before the empty receive appears.
    setLogLevel(getLogLevel() | SER_LOG_RXEMPTY);
    serRx(1);
    serSetDTR(true);
    serGetHsk();
    // In the DCB line each handshake entry shows the value passed and then the state before the
    // call. DTR was just raised, so 0 is logged as "0/True", and "dtr=<False>" follows once it is
    // applied.
    serSetDCB(9600, -1, -1, -1, -1, 0);
    serSetTimeOut(100);
    serPurge();
    setLogLevel(0);

    const QStringList expected = {
        QString(),
        QStringLiteral("LOG_START(0x0000000F)"),
        QStringLiteral("tx(003)=<01 A2 FF>"),
        QStringLiteral("rx(003)=<01 A2 FF>"),
        QString(),
        QStringLiteral("LOG_START(0x0000001F)"),
        QStringLiteral("rx(000)=<>"),
        QStringLiteral("dtr=<True>"),
        QStringLiteral("hsk=<6001>"),
        QStringLiteral("DCB=<9600,-1,-1,-1,-1/True,0/True>"),
        QStringLiteral("rts=<True>"),
        QStringLiteral("dtr=<False>"),
        QStringLiteral("timeOut=<100>"),
        QStringLiteral("PURGE"),
        QStringLiteral("LOG_STOP"),
    };
    EXPECT_EQ(unstamped(), expected);
    // Every line but the empty one carries a tick stamp "seconds.milliseconds".
    const QRegularExpression stamp(QStringLiteral("^\\d+\\.\\d{3} \\S"));
    for (const QString& l : log) {
        if (!l.isEmpty()) {
            EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
        }
    }
}

TEST_F(LinkFixture, LogFileIsUtf16WithHeaderAndAppends)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("link.log"));
    setLogFileName(path);
    loggi(QStringLiteral("first"));
    loggi(QStringLiteral("zweite \u00A6"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    ASSERT_TRUE(raw.startsWith("\xFF\xFE"));
    // The two bytes of the byte order mark are skipped and the rest is halved into 16-bit units.
    // fromUtf16 reads them in the host's order, so this expects a little-endian machine.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    // The header stands once, ahead of the first line; the second loggi call only appends. Lines
    // end in CR LF.
    EXPECT_EQ(text, QStringLiteral("FileType=<LogFile>\r\nfirst\r\nzweite \u00A6\r\n"));

    setLogFileName(QString());
    loggi(QStringLiteral("nowhere"));   // no file: nothing happens
    EXPECT_EQ(QFile(path).size(), raw.size());
}

TEST_F(LinkFixture, SetLogFileNameClosesAnOpenPort)
{
    ASSERT_TRUE(openLink(QStringLiteral("FT12AB34")));
    // Even an empty name closes the port, so a caller has to set the log file before opening.
    setLogFileName(QString());
    EXPECT_FALSE(bridge->isOpen());
    EXPECT_TRUE(openLink(QStringLiteral("FT12AB34")));   // the bridge is free again
}
