// The frame exchange against a scripted controller behind the simulated bridge.
#include "simlink.h"

#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Chunk = TScriptedFirmware::Chunk;
// A good answer to request 0x16. Reply codes are the request code with bit 0x20 flipped: 0x16
// becomes 0x36, 0x10 becomes 0x30 and 0x2E becomes 0x0E.
const QByteArray Ok = replyFrame(0x36, QByteArray::fromHex("0102"));

// Works on its own copy, so Ok stays intact for the other cases, and the frame keeps its length
// with one byte changed.
QByteArray withByte(QByteArray f, int index, quint8 value)
{
    f[index] = char(value);
    return f;
}

struct Case {
    const char* name;
    QList<Chunk> reply;
    qint32 code;
};

} // namespace

TEST_F(SimLink, ExchangeResultCodes)
{
    connect();
    // 295 data bytes and 5 of framing make 300. At 5 ms each the body may take 1500 ms, so a chunk
    // at 1400 passes though it is far beyond 500 ms. The 7 bytes of Ok allow just 35 ms, so a body
    // at 60 is late.
    const QByteArray long300 = replyFrame(0x36, QByteArray(295, '\x33'));
    const Case cases[] = {
        {"accepted", {{Ok}}, DEV_OK},
        {"bytes before the start in the first chunk are dropped", {{QByteArray::fromHex("0000") + Ok}}, DEV_OK},
        // Once the buffer holds data every byte stays: the frame is then one byte short of its end.
        {"stray byte after the header stays in", {{Ok.left(3)}, {QByteArray::fromHex("00") + Ok.mid(3), 5}}, DEV_ERR_END},
        {"announced length 0", {{QByteArray::fromHex("F5003600F8")}}, DEV_ERR_LENGTH},
        {"only two bytes", {{QByteArray::fromHex("F507")}}, DEV_ERR_LENGTH},
        {"nothing", {}, DEV_ERR_NOREPLY},
        {"reply after the deadline", {{Ok, 600}}, DEV_ERR_NOREPLY},
        {"wrong end byte", {{withByte(Ok, Ok.size() - 1, 0xF7)}}, DEV_ERR_END},
        {"request code not inverted", {{replyFrame(0x16, QByteArray::fromHex("0102"))}}, DEV_ERR_COMMAND},
        {"checksum", {{withByte(Ok, Ok.size() - 2, quint8(Ok[Ok.size() - 2]) + 1)}}, DEV_ERR_CHECKSUM},
        // 5 ms per announced byte from the header on, replacing the 500 ms, longer or shorter.
        {"slow body of a long reply", {{long300.left(3), 10}, {long300.mid(3), 1400}}, DEV_OK},
        {"body later than 5 ms per byte", {{Ok.left(3), 10}, {Ok.mid(3), 60}}, DEV_ERR_LENGTH},
    };
    for (const Case& c : cases) {
        TScriptedFirmware* fw = runScript();
        fw->script.append(c.reply);
        clock.clock.advanceMs(1000);   // let any late byte of the previous case arrive
        const QByteArray data = DEV_Request(0x16, 0x0200);
        EXPECT_EQ(devLastError, c.code) << c.name;
        // The size of the last chunk tells the long reply from Ok. back() needs a chunk to exist;
        // the case without any expects an error and so never gets here.
        if (c.code == DEV_OK)
            EXPECT_EQ(data.size(), c.reply.back().bytes.size() > 100 ? 295 : 2) << c.name;
        else
            EXPECT_TRUE(data.isEmpty()) << c.name;
    }
}

TEST_F(SimLink, LateReplyIsDiscardedByTheNextExchange)
{
    // A developer set-up (the project file next to the program) also logs what was discarded.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("prog"));
    // Opening for writing creates the empty file, and the temporary QFile closes it again at the
    // end of the statement.
    QFile(dir.filePath(QStringLiteral("prog/CMakeLists.txt"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("prog/Tool"))).open(QIODevice::WriteOnly);
    TENV_PROBE_INPUT in;
    in.programFile = dir.filePath(QStringLiteral("prog/Tool"));
    in.localAppData = dir.filePath(QStringLiteral("local"));
    in.roamingAppData = dir.filePath(QStringLiteral("roaming"));
    ENV_Reset();
    ASSERT_TRUE(ENV_Probe(in));
    ASSERT_TRUE(ENV_Devl());
    LOG_SetTap([this](const QString& line) { log.append(line); });

    connect();
    TScriptedFirmware* fw = runScript();
    // 700 ms lies beyond the default wait of 500 ms, so this reply misses its own exchange. Both
    // replies are well formed and carry the same code, so the second exchange would return "old"
    // if it did not drop the waiting bytes first.
    fw->script.append({{replyFrame(0x36, "old"), 700}});
    fw->script.append({{replyFrame(0x36, "new"), 2}});
    DEV_Request(0x16, 0x0200);
    EXPECT_EQ(devLastError, DEV_ERR_NOREPLY);
    clock.clock.advanceMs(400);   // the late reply is waiting now
    EXPECT_EQ(DEV_Request(0x16, 0x0200), QByteArray("new"));
    EXPECT_EQ(devLastError, DEV_OK);
    EXPECT_EQ(countLog(QStringLiteral("ROTZ: ") + FMT_BytesToHex(replyFrame(0x36, "old"))), 1);
    // Ends the developer set-up made above, so that it does not carry over into later tests.
    ENV_Reset();
}

// A read that got no reply is repeated at once; a late reply to the first request answers the
// repeat, and the repeat's own reply is dropped before it can meet the next request.
TEST_F(SimLink, ReadRepeatsAtOnceAndLeavesNoReplyForTheNextRequest)
{
    connect();
    const QByteArray first = replyFrame(0x36, "first"), second = replyFrame(0x36, "second");
    struct ReadCase {
        const char* name;
        QList<QList<Chunk>> script;
        QByteArray want;
        qint64 ms;   // until the read returns
    };
    const ReadCase cases[] = {
        {"silent: two time-outs", {{}, {}}, {}, 1000},
        {"first request lost: the repeat's reply, then a wait for one more", {{}, {{second, 5}}}, "second", 1005},
        {"late reply to the first answers the repeat", {{{first, 600}}, {{second, 300}}}, "first", 800},
        {"a slow device every time", {{{first, 600}}, {{second, 600}}}, "first", 1100},
    };
    for (const ReadCase& c : cases) {
        TScriptedFirmware* fw = runScript();
        fw->script = c.script;
        fw->script.append({{replyFrame(0x36, "next"), 2}});
        clock.clock.advanceMs(1000);
        const qint64 t0 = nowMs();
        EXPECT_EQ(DEV_RequestRead(0x16, 0x0200), c.want) << c.name;
        EXPECT_NEAR(double(nowMs() - t0), double(c.ms), 3.0) << c.name;
        // The next request gets its own reply, whatever the device still had on its way.
        if (!c.want.isEmpty()) {
            EXPECT_EQ(DEV_Request(0x16, 0x0200), QByteArray("next")) << c.name;
        }
    }
}

TEST_F(SimLink, SendOnlyAndTheOneShotTimeout)
{
    connect();
    TScriptedFirmware* fw = runScript();
    qint64 t0 = nowMs();
    DEV_SetNextTimeout(DEV_SendOnly);
    EXPECT_TRUE(DEV_Request(0x10, 0x0705).isEmpty());
    EXPECT_EQ(devLastError, DEV_OK);
    EXPECT_LT(nowMs() - t0, 50);
    EXPECT_EQ(devNextTimeout, 0);

    // The next exchange waits the default again.
    t0 = nowMs();
    DEV_Request(0x2E, 0);
    EXPECT_EQ(devLastError, DEV_ERR_NOREPLY);
    EXPECT_GE(nowMs() - t0, 500);
    EXPECT_LT(nowMs() - t0, 600);

    // A flash operation's longer wait applies once.
    fw->script.append({{replyFrame(0x30, QByteArray::fromHex("0100")), 2000}});
    DEV_SetNextTimeout(2500);
    EXPECT_EQ(DEV_Request(0x10, 0x0703, BIN_MakeLE(4, 0x800)), QByteArray::fromHex("0100"));
    EXPECT_EQ(devLastError, DEV_OK);
    EXPECT_EQ(fw->requests, 3);

    // A request's own wait wins over a pending one-shot, which it uses up.
    fw->script.append({{replyFrame(0x30, QByteArray::fromHex("0100")), 2000}});
    DEV_SetNextTimeout(100);
    EXPECT_EQ(DEV_Request(0x10, 0x0703, BIN_MakeLE(4, 0x800), DEV_FlashTimeoutMs), QByteArray::fromHex("0100"));
    EXPECT_EQ(devNextTimeout, 0);
    t0 = nowMs();
    DEV_Request(0x2E, 0);
    EXPECT_GE(nowMs() - t0, 500);
}

TEST_F(SimLink, TraceAndFailureLines)
{
    connect();
    TScriptedFirmware* fw = runScript();
    // The two data bytes follow the command directly, which makes a frame of 7 bytes. The trace
    // shows the frame under rx and the data alone under rl.
    fw->script.append({{replyFrame(0x0E, QByteArray::fromHex("0000"))}});
    devTrace = true;
    DEV_Request(0x2E, 0);
    ASSERT_EQ(devLastError, DEV_OK);
    EXPECT_EQ(countLog(QStringLiteral(" tx:(007) F5072E0000DEF8")), 1);
    EXPECT_EQ(countLog(QStringLiteral(" rx:(007) F5070E0000")), 1);
    EXPECT_EQ(countLog(QStringLiteral(" rl:(002) 0000")), 1);
    EXPECT_EQ(countLog(QStringLiteral("ETX: ")), 0);

    // A failure leaves its two lines even with the trace off.
    devTrace = false;
    log.clear();
    DEV_Request(0x2E, 0);
    ASSERT_EQ(devLastError, DEV_ERR_NOREPLY);
    EXPECT_EQ(countLog(QStringLiteral(" ERROR: ")), 0);
    // Two lines and no more: the request that was sent, then the bytes received, of which there
    // are none here. The ERROR line with the code comes only when the trace is on, as the last
    // part checks.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(QStringLiteral("ETX: ")) && log[0].contains(QStringLiteral(" tx:(007) F5072E0000DEF8")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("ERX: ")) && log[1].endsWith(QStringLiteral(" rx:(000) ")));

    devTrace = true;
    log.clear();
    DEV_Request(0x2E, 0);
    EXPECT_EQ(countLog(QStringLiteral(" ERROR: 1")), 1);
    devTrace = false;
}
