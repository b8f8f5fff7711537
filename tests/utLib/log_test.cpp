#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "qtprint.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Decodes the file by hand so that Qt cannot hide a missing byte order mark or a stray line end. A
// file that cannot be opened returns no lines and leaves the flag untouched, so callers start it
// as false.
QStringList readLog(const QString& path, bool* wellFormed = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    bool ok = bytes.startsWith("\xFF\xFE") && bytes.size() % 2 == 0;
    QString text;
    // Starts behind the two mark bytes and puts the low byte first. The quint8 casts stop bytes
    // from 0x80 up from being sign-extended into the other half.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    ok = ok && text.endsWith(QStringLiteral("\r\n"));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The final line end leaves an empty item after the split, which is not a line.
    lines.removeLast();
    for (const QString& l : lines)
        ok = ok && !l.contains(u'\r') && !l.contains(u'\n');
    if (wellFormed)
        *wellFormed = ok;
    return lines;
}

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        LOG_Reset();
        path = dir.filePath(QStringLiteral("_protocol_.log"));
        LOG_SetFile(path);
    }
    // Runs before the members are destroyed, so the logger is reset while the folder and the
    // virtual clock still exist. The date is released here too, even if an assertion ended the
    // test early.
    void TearDown() override
    {
        LOG_Reset();
        FMT_SetNow(nullptr);
    }
    QStringList lines() const { return readLog(path); }

    TScopedVirtualClock clock;
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(Log, FileIsUtf16WithFirstLineAndBareLines)
{
    LOG_Write(QStringLiteral("SYS_Initialize()"));
    LOG_Write(QStringLiteral("Grüße ¦ 温度"));
    bool wellFormed = false;
    EXPECT_EQ(readLog(path, &wellFormed),
              (QStringList{"FileType=<LogFile>", "SYS_Initialize()", QStringLiteral("Grüße ¦ 温度")}));
    EXPECT_TRUE(wellFormed);
}

TEST_F(Log, PrefixFieldsInOrder)
{
    FMT_SetNow([] { return QDateTime(QDate(2023, 11, 5), QTime(9, 7, 3, 45)); });
    // The flags are elapsed ticks, date stamp and time since the previous line, in that order.
    LOG_SetOptions({true, true, true});
    LOG_Create();
    clock.clock.advanceMs(0x1234);
    LOG_Write(QStringLiteral("one"));
    LOG_Write(QStringLiteral("two"));          // same tick: "...."
    // 70000 ms is more than FFFF, so the difference field stops there, while the elapsed count
    // goes on to 0x1234 + 70000 = 0x123A4.
    clock.clock.advanceMs(70000);
    LOG_Write(QStringLiteral("three"));        // limited to FFFF
    LOG_SetOptions({true, false, false});
    LOG_Write(QStringLiteral("ticks"));
    LOG_SetOptions({false, false, true});
    clock.clock.advanceMs(5);
    LOG_Write(QStringLiteral("delta"));
    LOG_SetOptions({false, true, false});
    // The stamp of the call is added to the one from the options, so the date appears twice.
    LOG_WriteStamped(QStringLiteral("stamped"));
    EXPECT_EQ(lines(), (QStringList{
        "FileType=<LogFile>",
        "2023-11-05_09:07:03.045.00001234 1234 one",
        "2023-11-05_09:07:03.045.00001234 .... two",
        "2023-11-05_09:07:03.045.000123A4 FFFF three",
        "000123A4 ticks",
        "0005 delta",
        "2023-11-05_09:07:03.045 2023-11-05_09:07:03.045 stamped",
    }));
}

TEST_F(Log, VanishedFileStartsAgainWithResetElapsedCount)
{
    LOG_SetOptions({true, false, false});
    LOG_Create();
    clock.clock.advanceMs(5000);
    LOG_Write(QStringLiteral("before"));
    QFile::remove(path);
    clock.clock.advanceMs(10);
    LOG_Write(QStringLiteral("after"));
    EXPECT_EQ(lines(), (QStringList{"FileType=<LogFile>", "00000000 after"}));
    LOG_Create();  // "Zap log file"
    EXPECT_EQ(lines(), QStringList{"FileType=<LogFile>"});

    // Emptied in an editor or by a rotation: the mark and the first line come back.
    LOG_Write(QStringLiteral("kept"));
    ASSERT_TRUE(QFile::resize(path, 0));
    LOG_Write(QStringLiteral("after emptying"));
    bool wellFormed = false;
    EXPECT_EQ(readLog(path, &wellFormed), (QStringList{"FileType=<LogFile>", "00000000 after emptying"}));
    EXPECT_TRUE(wellFormed);
}

TEST_F(Log, UnwritableOrDisabledLogGoesOnQuietly)
{
    QStringList tapped;
    // The tap sees lines independently of the file: an unopenable path and the placeholder still
    // deliver them, but an empty path switches logging off altogether. The lambda refers to a
    // local list, so it must not be called after the test body ends.
    LOG_SetTap([&](const QString& l) { tapped << l; });
    LOG_SetFile(dir.filePath(QStringLiteral("missing/folder/x.log")));
    LOG_Write(QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
    LOG_SetFile(QString());
    LOG_Write(QStringLiteral("disabled"));
    LOG_SetFile(QString::fromLatin1(LOG_Placeholder));
    LOG_Write(QStringLiteral("early"));
    EXPECT_FALSE(QFile::exists(QString::fromLatin1(LOG_Placeholder)));
    EXPECT_EQ(tapped, (QStringList{"lost", "early"}));
    LOG_SetFile(path);
    LOG_WriteRaw(QStringLiteral("12:00:00 TX 2E"));
    EXPECT_EQ(lines(), (QStringList{"FileType=<LogFile>", "12:00:00 TX 2E"}));
}

TEST_F(Log, ErrorRecordKeepsAndLogsTheFirstError)
{
    FMT_SetNow([] { return QDateTime(QDate(2023, 11, 5), QTime(9, 7, 3, 45)); });
    TERROR_OBJECT err;
    LOG_ErrSet(err, 17, QStringLiteral("no answer"));
    // Only the counter reacts to a second error. Code and message keep the first one, and no line
    // is logged for it.
    LOG_ErrSet(err, 18, QStringLiteral("second"));
    EXPECT_EQ(err.cnt, 2u);
    EXPECT_EQ(err.cod, 17u);
    EXPECT_EQ(LOG_ErrText(err), QStringLiteral("ERROR(17)-[no answer]"));
    LOG_ErrReset(err);
    EXPECT_EQ(err.cnt, 0u);
    EXPECT_EQ(LOG_ErrText(err), QString());
    LOG_ErrSet(err, 0, QStringLiteral("zero"));  // stored, logged as the bare stamp, still "no error"
    EXPECT_EQ(err.msg, QStringLiteral("zero"));
    EXPECT_EQ(err.cod, 0u);
    // A stored code of 0 does not block, so this error replaces it, though the counter has already
    // reached 2.
    LOG_ErrSet(err, 5, QStringLiteral("five"));
    EXPECT_EQ(err.cnt, 2u);
    EXPECT_EQ(lines(), (QStringList{"FileType=<LogFile>", "2023-11-05_09:07:03.045 ERROR(17)-[no answer]",
                                    "2023-11-05_09:07:03.045 ", "2023-11-05_09:07:03.045 ERROR(5)-[five]"}));
}

TEST_F(Log, TraceToggleFramesItsState)
{
    FMT_SetNow([] { return QDateTime(QDate(2023, 11, 5), QTime(9, 7, 3)); });
    EXPECT_FALSE(devTrace);
    LOG_ToggleTrace();
    EXPECT_TRUE(devTrace);
    // The last log file is reported only once tracing is off again; while it runs, the name is
    // empty.
    EXPECT_EQ(LOG_LastLogFile(), QString());
    LOG_ToggleTrace();
    EXPECT_FALSE(devTrace);
    EXPECT_EQ(LOG_LastLogFile(), path);
    const QString rule(100, u'-');
    EXPECT_EQ(lines(), (QStringList{"FileType=<LogFile>", rule, "2023-11-05_09:07:03: Logging=True", rule,
                                    rule, "2023-11-05_09:07:03: Logging=False", rule}));
}

TEST_F(Log, LinesFromTwoThreadsNeverInterleave)
{
    auto writer = [](QChar c) {
        for (int i = 0; i < 200; ++i)
            LOG_Write(QString(40, c));
    };
    std::thread a(writer, u'a'), b(writer, u'b');
    a.join();
    b.join();
    bool wellFormed = false;
    const QStringList all = readLog(path, &wellFormed);
    EXPECT_TRUE(wellFormed);
    // One header plus 200 lines from each thread. The order between threads is left open; each
    // line must consist of a single letter.
    ASSERT_EQ(all.size(), 401);
    for (const QString& l : all.mid(1))
        EXPECT_TRUE(l == QString(40, u'a') || l == QString(40, u'b')) << l.toStdString();
}
