// The console view of qrsflash.
#include "cli/consoleview.h"

#include <gtest/gtest.h>
#include <cstdio>

TEST(ConsoleView, PrintsFirmwareLogLinesAndProgressLinesOffTerminal)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        TConsoleView v(f);
        EXPECT_FALSE(v.progressOnTerminal());
        v.memoAdd(QStringLiteral("MMO_FirmLog"), QStringLiteral("start:2024-03-15"));
        v.memoAdd(QStringLiteral("MMO_Other"), QStringLiteral("not shown"));
        v.setProp(QStringLiteral("PB_Flash"), TViewProp::ProgressMax, 10);
        v.setProp(QStringLiteral("PB_Flash"), TViewProp::ProgressPos, 5);
        v.setProp(QStringLiteral("LB_DevVer"), TViewProp::Caption, QStringLiteral("G10.32"));
        v.memoAdd(QStringLiteral("MMO_FirmLog"), QStringLiteral("Ämter °C"));
        EXPECT_EQ(v.prop(QStringLiteral("LB_DevVer"), TViewProp::Caption).toString(), QStringLiteral("G10.32"));
        EXPECT_EQ(v.memo(QStringLiteral("MMO_Other")), QStringList{QStringLiteral("not shown")});
    }
    std::rewind(f);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(QString::fromLocal8Bit(buf, qsizetype(n)), QStringLiteral("start:2024-03-15\nprogress: 50%\nÄmter °C\n"));
}

TEST(ConsoleView, OffTerminalAProgressLineAtEveryTenthAndAgainForANewRun)
{
    QStringList lines;
    QList<int> reported;
    QStringList left;
    TConsoleView v(nullptr, {[&](const QString& l) { lines << l; }, [&](int p, const QString& t) {
                                 reported << p;
                                 left << t;
                             }});
    EXPECT_FALSE(v.progressOnTerminal());
    const QString bar = QStringLiteral("PB_Flash");
    v.setProp(bar, TViewProp::ProgressMax, 1000);
    for (int pos : {0, 1, 99, 100, 101, 250, 999, 1000, 1000}) {
        if (pos == 250)
            v.setProp(bar, TViewProp::Caption, QStringLiteral("about 4 s left"));   // the time left goes with the report
        v.setProp(bar, TViewProp::ProgressPos, pos);
    }
    v.setProp(bar, TViewProp::ProgressPos, 0);   // the next run's bar
    v.setProp(bar, TViewProp::ProgressPos, 50);
    v.memoAdd(QStringLiteral("MMO_FirmLog"), QStringLiteral("line"));
    EXPECT_EQ(reported, (QList<int>{0, 10, 25, 99, 100, 0}));
    EXPECT_EQ(left.mid(1, 3), (QStringList{QString(), "about 4 s left", "about 4 s left"}));
    EXPECT_EQ(lines, QStringList{QStringLiteral("line")});
}

TEST(ConsoleView, ProgressTextAndDefaultAnswers)
{
    EXPECT_EQ(TConsoleView::progressText(0, 10, 5, 10), QStringLiteral("[#####.....]  50%"));
    EXPECT_EQ(TConsoleView::progressText(0, 10, 99, 10), QStringLiteral("[##########] 100%"));
    EXPECT_EQ(TConsoleView::progressText(0, 0, 3, 4), QStringLiteral("[....]   0%"));

    const struct { int bit; int result; } cases[] = {{0, 6}, {1, 7}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};
    for (const auto& c : cases) {
        TDialogRequest r;
        r.defaultButton = c.bit;
        EXPECT_EQ(TConsoleView::defaultResult(r), c.result) << c.bit;
    }
    TConsoleView v(nullptr);
    TDialogRequest ask;
    ask.buttons = 0x3;
    ask.defaultButton = 1;
    EXPECT_EQ(v.messageDialog(ask), 7);
    EXPECT_EQ(v.dialogs.size(), 1);
}
