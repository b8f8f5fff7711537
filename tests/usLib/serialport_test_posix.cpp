// The link over a platform serial port, exercised on a pseudo-terminal with a peer process:
// a byte stream both ways at 500000 baud settings, COMn naming, exclusivity, line settings.
#include "usLib/comport.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

// The master side of a fresh pty and the path of its slave.
struct TPty {
    int master = -1;
    QString slave;
    TPty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~TPty()
    {
        if (master >= 0)
            ::close(master);
    }
};

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override { serResetUnit(); }
    void TearDown() override
    {
        serResetUnit();
        serSetSerialDeviceLister({});
    }
};

} // namespace

TEST_F(SerialPort, PtyRoundTripWithAPeerProcess)
{
    TPty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    const QByteArray fromPeer = pattern(3000, 5), toPeer = pattern(2000, 11);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Peer: waits for the go byte, sends its stream, checks what comes back.
        ::alarm(20);
        char go = 0;
        if (::read(pty.master, &go, 1) != 1 || go != 'G')
            ::_exit(2);
        if (::write(pty.master, fromPeer.constData(), size_t(fromPeer.size())) != fromPeer.size())
            ::_exit(3);
        QByteArray got(toPeer.size(), '\0');
        qsizetype have = 0;
        while (have < got.size()) {
            const ssize_t n = ::read(pty.master, got.data() + have, size_t(got.size() - have));
            if (n <= 0)
                ::_exit(4);
            have += n;
        }
        ::_exit(got == toPeer ? 0 : 5);
    }

    ASSERT_TRUE(serOpen(pty.slave, 0, 500000, 8, 1, 0, 250, 1, 1));
    EXPECT_EQ(serGetPortType(), SER_PORT_COM);
    EXPECT_EQ(serGetPortName(), QStringLiteral("COM"));
    TComLine line;
    ASSERT_TRUE(COM_GetLine(serCfg.obj, line));
    EXPECT_EQ(line.baud, 500000);
    EXPECT_EQ(line.data, 8);
    EXPECT_EQ(line.stop, 1);
    EXPECT_EQ(line.parity, 0);

    ASSERT_TRUE(serTx(QByteArray("G")));
    QByteArray got;
    const qint64 giveUp = TIM_Clock().nowNs() + 10'000'000'000LL;
    while (got.size() < fromPeer.size() && TIM_Clock().nowNs() < giveUp) {
        if (serWaitRx(TIM_Clock().nowNs() + 1'000'000'000))
            got += serRx(qint32(fromPeer.size() - got.size()));
    }
    EXPECT_EQ(got, fromPeer);
    EXPECT_TRUE(serTx(toPeer));

    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    serClose();
    EXPECT_EQ(serCfg.obj, -1);
}

TEST_F(SerialPort, ComNameCountsTheSerialDevices)
{
    TPty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    serSetSerialDeviceLister([&] { return QStringList{QStringLiteral("/dev/nonexistent0"), QStringLiteral("/dev/nonexistent1"), pty.slave}; });
    EXPECT_TRUE(serOpen(QStringLiteral("com3"), 0, 500000, 8, 1, 0, 250, 1, 1));
    EXPECT_EQ(serGetCurrentDevice(), QStringLiteral("com3"));
    serClose();
    EXPECT_TRUE(serOpen(QStringLiteral("\\\\.\\COM3"), 0, 500000, 8, 1, 0, 250, 1, 1));   // the system's own name
    serClose();
    EXPECT_FALSE(serOpen(QStringLiteral("COM2"), 0, 500000, 8, 1, 0, 250, 1, 1));   // no such device
    EXPECT_FALSE(serOpen(QStringLiteral("COM4"), 0, 500000, 8, 1, 0, 250, 1, 1));   // beyond the list
}

TEST_F(SerialPort, OpenIsExclusive)
{
    TPty pty;
    ASSERT_TRUE(serOpen(pty.slave, 0, 500000, 8, 1, 0, 250, 1, 1));
    const TComHandle second = COM_Open(pty.slave);
    EXPECT_EQ(second, COM_NoPort);
    COM_Close(second);
    serClose();
    const TComHandle again = COM_Open(pty.slave);
    EXPECT_NE(again, COM_NoPort);
    COM_Close(again);
}

TEST_F(SerialPort, LineSettingsAndPtyLimits)
{
    TPty pty;
    ASSERT_TRUE(serOpen(pty.slave, 0, 500000, 8, 1, 0, 250, 1, 1));
    TComLine line;

    // Stop code 0 asks for one and a half; a terminal's nearest is two. (A pty keeps rate and
    // stop bits but forces 8 data bits without parity, so those are not visible here.)
    serSetDCB(-1, 7, 0, 3, -1, -1);
    ASSERT_TRUE(COM_GetLine(serCfg.obj, line));
    EXPECT_EQ(line.baud, 500000);
    EXPECT_EQ(line.stop, 2);
    serChangeBaud(115200);
    ASSERT_TRUE(COM_GetLine(serCfg.obj, line));
    EXPECT_EQ(line.baud, 115200);
    EXPECT_EQ(line.stop, 2);
    EXPECT_EQ(serCfg.data, 7);
    EXPECT_EQ(serCfg.paty, 3);
    serSetDCB(-1, -1, 1, -1, -1, -1);
    ASSERT_TRUE(COM_GetLine(serCfg.obj, line));
    EXPECT_EQ(line.stop, 1);

    // A pty has no modem lines: the levels are still remembered, the status reads 0.
    serSetRTS(false);
    EXPECT_FALSE(serGetRTS());
    EXPECT_EQ(serGetHsk().bits, 0u);

    EXPECT_TRUE(serTx(QByteArray()));
    EXPECT_EQ(serGetTxBytes(), 0);
    char buf[8];
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(::read(pty.master, buf, sizeof buf), -1);   // nothing was written

    serSetTimeOut(20);
    const qint64 t0 = TIM_Clock().nowNs();
    EXPECT_TRUE(serRx(4).isEmpty());
    EXPECT_GE(TIM_Clock().nowNs() - t0, 19'000'000);   // waited for the time-out, not spun out early
}
