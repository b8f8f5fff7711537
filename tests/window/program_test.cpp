// The window program as a process: a command line with AutoQuit set ends it right after start-up;
// without parameters, or with AutoQuit off, it keeps running its supervision until it is told to
// end. The copy runs in a folder of its own, off screen, on the simulated device, with its own
// single-instance socket so it never meets a copy someone else is running.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// Guards against a hang only; a healthy run takes a second or two.
constexpr int guardMs = 60000;

QString logText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

// Waits until the log shows the link opened by the first supervision tick (about a second after
// start), or the program ends, or the guard runs out.
bool waitForFirstTick(QProcess& program, const QString& logFile)
{
    for (int waited = 0; waited < guardMs; waited += 100) {
        if (logText(logFile).contains(QStringLiteral("PortType=")))
            return true;
        if (program.waitForFinished(100))
            return false;
    }
    return false;
}
} // namespace

TEST(Program, AutoQuitEndsOnlyARunWithParameters)
{
    struct Case {
        const char* name;
        QStringList args;
        const char* autoQuit;
        bool ends;
    };
    const Case cases[] = {
        {"parameters, AutoQuit on", {QStringLiteral("job.txt"), QStringLiteral("-x")}, "1", true},
        {"parameters, AutoQuit off", {QStringLiteral("job.txt")}, "0", false},
        {"no parameters, AutoQuit on", {}, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("Varnoluxe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARNOLUXE_PROGRAM), program));
        QFile ini(dir.filePath(QStringLiteral("Varnoluxe.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Config]\r\nAutoQuit=") + c.autoQuit + "\r\n");
        ini.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VARNOLUXE_SIMULATOR"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(program, c.args);
        ASSERT_TRUE(run.waitForStarted(guardMs));

        if (c.ends) {
            EXPECT_TRUE(run.waitForFinished(guardMs)) << "still running";
        } else {
            EXPECT_TRUE(waitForFirstTick(run, dir.filePath(QStringLiteral("Temp/_protocol_.log"))));
            EXPECT_EQ(run.state(), QProcess::Running);
            run.terminate();   // TERM ends it through the quit request, as the window's close does
            EXPECT_TRUE(run.waitForFinished(guardMs));
        }
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished(guardMs);
        }
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
    }
}
