// The window program as a process: a command line with AutoQuit set ends it right after start-up;
// without parameters, or with AutoQuit off, it keeps running its supervision until it is told to
// end. The copy runs in a folder of its own, off screen, on the simulated device, with its own
// single-instance socket so it never meets a copy someone else is running.
#include "utLib/osconsole.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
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

// A copy of the program in a folder of its own, and its environment: off screen, its home, its
// temporary files and its single-instance socket in that folder.
QString copyProgram(const QTemporaryDir& dir)
{
    const QString program = dir.filePath(QFileInfo(QStringLiteral(VARNOLUXE_PROGRAM)).fileName());
    return QFile::copy(QStringLiteral(VARNOLUXE_PROGRAM), program) ? program : QString();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QProcessEnvironment programEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    return env;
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
        const QString program = copyProgram(dir);
        ASSERT_FALSE(program.isEmpty());
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Varnoluxe.ini")),
                              QByteArray("[Config]\r\nAutoQuit=") + c.autoQuit + "\r\n"));

        QProcessEnvironment env = programEnvironment(dir);
        env.insert(QStringLiteral("VARNOLUXE_SIMULATOR"), QStringLiteral("1"));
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
            // A request to stop (TERM; the stop request event on Windows, where a program without
            // a console gets no signal) ends it through the quit request, as the window's close does.
            EXPECT_TRUE(OSC_AskToStop(run));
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

// Set-up mistakes a newcomer makes with the window program: each gets its own words and status,
// never Qt's abort or a quiet start on other devices.
TEST(Program, SetUpMistakesAreSaidPlainly)
{
    struct Case {
        const char* name;
        QStringList args;
        QStringList env;   // NAME=value; NAME= removes it
        int exitCode;
        const char* words;
    };
    const Case cases[] = {
        {"--help", {QStringLiteral("--help")}, {}, 0, "Usage: Varnoluxe [--help]"},
#ifndef Q_OS_WIN   // Windows always has its desktop
        {"no display", {}, {QStringLiteral("QT_QPA_PLATFORM="), QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=")},
         1, "no display to open the window on"},
#endif
        {"simulator state not JSON", {}, {QStringLiteral("VARNOLUXE_SIMULATOR=bad.json")}, 1,
         "the simulated device cannot start: simulator state <bad.json> is not valid JSON"},
        {"simulator state cannot be made", {}, {QStringLiteral("VARNOLUXE_SIMULATOR=no/such/dir/s.json")}, 1,
         "the simulated device cannot start: cannot write simulator state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString program = copyProgram(dir);
        ASSERT_FALSE(program.isEmpty());
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("bad.json")), "not json"));

        QProcessEnvironment env = programEnvironment(dir);
        env.remove(QStringLiteral("VARNOLUXE_SIMULATOR"));
        for (const QString& e : c.env) {
            const QString name = e.section(u'=', 0, 0), value = e.section(u'=', 1);
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        run.start(program, c.args);
        ASSERT_TRUE(run.waitForStarted(guardMs));
        if (!run.waitForFinished(guardMs)) {
            run.kill();
            run.waitForFinished(guardMs);
            ADD_FAILURE() << "still running";
            continue;
        }
        const QString said = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.words))) << said.toStdString();
    }
}

// A session without a runtime folder, on a machine without a sound device: a normal start, a
// second start that makes the first one play its sound, and the end leave nothing of Qt's
// platform or sound set-up on standard error; the missing sound device is said once in the log.
TEST(Program, NoRuntimeFolderAndNoSoundDeviceLeaveStandardErrorQuiet)
{
    QTemporaryDir dir;
    const QString program = copyProgram(dir);
    ASSERT_FALSE(program.isEmpty());
    QProcessEnvironment env = programEnvironment(dir);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("VARNOLUXE_SIMULATOR"), QStringLiteral("1"));
    const auto start = [&](QProcess& run) {
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir.path());
        run.start(program, {});
        return run.waitForStarted(guardMs);
    };
    const QString logFile = dir.filePath(QStringLiteral("Temp/_protocol_.log"));
    QProcess first, second;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(waitForFirstTick(first, logFile));
    ASSERT_TRUE(start(second));
    EXPECT_TRUE(second.waitForFinished(guardMs));
    const bool soundDevice = !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System).isEmpty();
    if (!soundDevice) {
        for (int waited = 0; waited < guardMs && !logText(logFile).contains(QStringLiteral("no sound device")); waited += 100)
            first.waitForFinished(100);
        EXPECT_EQ(logText(logFile).count(QStringLiteral("no sound device: the system beep stands in for the sounds")), 1);
    }
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(guardMs));
    const QString said = QString::fromLocal8Bit(first.readAllStandardError() + second.readAllStandardError());
    for (const char* word : {"XDG_RUNTIME_DIR", "QStandardPaths", "PulseAudio", "pa_context", "ALSA"})
        EXPECT_FALSE(said.contains(QLatin1String(word))) << word << ": " << said.toStdString();
    // The runtime folder the program gave itself is the user's alone.
    const QStringList runtime = QDir(dir.path()).entryList({QStringLiteral("runtime-*")}, QDir::Dirs);
    ASSERT_EQ(runtime.size(), 1);
    EXPECT_EQ(QFile::permissions(dir.filePath(runtime.first())) & 0x0077, 0);
}
