// Requests to stop that come from outside: a program that passes one on to a child it started
// reaches the child's stop handler, which lets the child stop at a point of its own choosing.
#include "utLib/osconsole.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> stopSeen{false};
void onStop() { stopSeen = true; }

constexpr const char* ChildRole = "QRS_STOP_TEST_CHILD";

// The child: says it is ready, waits for the request, tells what it saw.
void runAsChild()
{
    OSC_SetStopHandler(onStop);
    std::puts("ready");
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    while (!stopSeen && waited.elapsed() < 60000)
        QThread::msleep(20);
    OSC_ClearStopHandler();
    std::printf("%s %s\n", stopSeen ? "stopped" : "never-asked", OSC_StopReachedChildren() ? "group" : "alone");
    std::fflush(stdout);
}

} // namespace

TEST(OsConsole, StopPassedOnReachesTheChildAlone)
{
    if (qEnvironmentVariableIsSet(ChildRole)) {
        runAsChild();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(ChildRole), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OsConsole.StopPassedOnReachesTheChildAlone")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray out;
    while (!out.contains("ready") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();
    EXPECT_TRUE(OSC_AskToStop(child));
    ASSERT_TRUE(child.waitForFinished(60000));
    out += child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("stopped alone")) << out.constData();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
}
