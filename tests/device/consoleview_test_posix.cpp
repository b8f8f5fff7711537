// The console view on a real terminal: a pseudo-terminal stands in for it.
#include "cli/consoleview.h"
#include <gtest/gtest.h>
#include <cstdio>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

TEST(ConsoleView, BarOnATerminalMakesWayForLogLinesAndEndsItsLine)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::FILE* f = fdopen(slave, "w");
    ASSERT_NE(f, nullptr);
    {
        TConsoleView v(f);
        ASSERT_TRUE(v.progressOnTerminal());
        const QString bar = QStringLiteral("PB_Flash");
        v.setProp(bar, TViewProp::ProgressMax, 4);
        v.setProp(bar, TViewProp::ProgressPos, 1);
        v.setProp(bar, TViewProp::ProgressPos, 1);   // unchanged: not drawn again
        v.memoAdd(QStringLiteral("MMO_FirmLog"), QStringLiteral("row 1"));
        v.setProp(bar, TViewProp::ProgressPos, 4);
        v.setProp(bar, TViewProp::ProgressPos, 4);   // already finished
        v.memoAdd(QStringLiteral("MMO_FirmLog"), QStringLiteral("done"));
    }
    std::fclose(f);
    QByteArray got;
    char buf[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        got.append(buf, int(n));
    ::close(master);
    const QString b1 = TConsoleView::progressText(0, 4, 1);
    const QString b4 = TConsoleView::progressText(0, 4, 4);
    EXPECT_EQ(QString::fromLocal8Bit(got), QStringLiteral("\r") + b1 + QStringLiteral("\r\x1b[Krow 1\n\r") + b1
                                              + QStringLiteral("\r") + b4 + QStringLiteral("\ndone\n"));
}
