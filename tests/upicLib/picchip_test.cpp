// Identification, standard ICSP programming and the executive commands against the simulated
// PIC24EP512GP806, which checks the host's instruction sequences and timing.
#include "picbench.h"
#include "utLib/render/render.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

void startIcsp()
{
    picClearError();
    picHoldInReset();
    TIM_WaitMillis(100);
}

QByteArray packedRow(quint32 seed, int bytes = 384)
{
    QByteArray row;
    for (int i = 0; i < bytes; ++i)
        row.append(char((seed * 31 + quint32(i) * 7) & 0xFF));
    return row;
}

// The instruction words a packed row describes.
QVector<quint32> unpack(const QByteArray& packed)
{
    QVector<quint32> words;
    for (int i = 0; i + 5 < packed.size(); i += 6) {
        auto b = [&](int k) { return quint32(quint8(packed[i + k])); };
        words << (b(0) | b(1) << 8 | b(2) << 16) << (b(4) | b(5) << 8 | b(3) << 16);
    }
    return words;
}

QVector<quint32> flashRow(const TSimFlash& flash, quint32 addr, int n = 128)
{
    QVector<quint32> words;
    for (int i = 0; i < n; ++i)
        words << flash.read(addr + quint32(2 * i));
    return words;
}

struct TIdCase {
    const char* what;
    bool chip;
    quint32 devId, revision;
    QString name;
    qint32 family;
    quint32 error;
    QString errorText;
};

TEST(PicIdentify, NamesTheChipOrReportsWhatAnswered)
{
    const TIdCase cases[] = {
        {"A4 silicon", true, 0x183D, 0x3004, QStringLiteral("PIC24EP512GP806(A4)"), 1, 0, QString()},
        {"unlisted revision", true, 0x183D, 0x1234, QStringLiteral("PIC24EP512GP806(0x1234)"), 1, 0, QString()},
        {"other family's ID", true, 0x067F, 0x4002, QStringLiteral("PIC24HJ128GP504(B1)"), 1, 0, QString()},
        {"unknown ID", true, 0x1836, 0x3005, QStringLiteral("DEVID:0x1836"), 1, 101, QStringLiteral("NO DEVICE 0x1836/0x3005")},
        {"no chip", false, 0x183D, 0x4002, QStringLiteral("DEVID:0xFFFF"), 2, 101, QStringLiteral("NO DEVICE 0xFFFF/0xFFFF")},
    };
    for (const TIdCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSimPicConfig cfg;
        cfg.chipPresent = c.chip;
        cfg.deviceId = c.devId;
        cfg.revision = c.revision;
        TPicChipBench b(cfg);
        startIcsp();
        const TPIC_IDENT id = picIdentify(true);
        EXPECT_EQ(id.name, c.name);
        EXPECT_EQ(picCfg().curChip.name, c.name);
        EXPECT_EQ(picCfg().family, c.family);
        EXPECT_EQ(picCfg().err.cod, c.error);
        EXPECT_EQ(picCfg().err.msg, c.errorText);
        EXPECT_EQ(id.execPresent, c.chip && c.error == 0);
        EXPECT_EQ(id.config.size(), c.error ? 0 : 8);
        // The family-2 attempt speaks another instruction set than this controller's.
        if (c.family == 1) {
            EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
        }
    }
}

TEST(PicIdentify, PgdHeldLowReadsZeroUnderBothFamilies)
{
    TPinRecorder pins;
    pins.levels = [] { return quint8(0x0B); };
    TPicBench bench(&pins);
    startIcsp();
    const TPIC_IDENT id = picIdentify(false);
    EXPECT_EQ(id.name, QStringLiteral("DEVID:0x0000"));
    EXPECT_EQ(picCfg().family, PIC_FAMILY_H);
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("NO DEVICE 0x0000/0x0000"));
    EXPECT_EQ(picCfg().curChip.devID, 0u);
}

TEST(PicIdentify, ReadsExecutiveVersionAndConfiguration)
{
    TPicChipBench b;
    b.dev.flash.program(0xF80004, 0xFFFFCF);
    b.dev.flash.program(0xF80010, 0xFFFF03);
    startIcsp();
    const TPIC_IDENT id = picIdentify(true);
    EXPECT_TRUE(id.execPresent);
    EXPECT_EQ(id.execVersion, QStringLiteral("3.1"));
    EXPECT_EQ(id.config.toHex().toUpper(), QByteArray("CFFFFFFFFFFF03FF"));
    EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
}

TEST(PicIdentify, BlankExecutiveMemoryIsNotAnExecutive)
{
    TPicChipBench b({}, TSimPicConfig::ExecBlank);
    startIcsp();
    EXPECT_FALSE(picIdentify(false).execPresent);
    EXPECT_EQ(picCfg().err.cod, 0u);
}

class PicIcsp : public ::testing::TestWithParam<bool> {};

// Both behaviours of the write latches after a row write: the host must not depend on either.
TEST_P(PicIcsp, EraseRowsAndConfiguration)
{
    TSimPicConfig cfg;
    cfg.keepLatches = GetParam();
    TPicChipBench b(cfg);
    b.dev.flash.program(0x000400, 0x000000);   // old content the erase must remove
    startIcsp();
    picIdentify(false);
    ASSERT_EQ(picCfg().err.cod, 0u);

    ASSERT_TRUE(picBulkErase());
    EXPECT_EQ(b.dev.flash.read(0x000400), TSimFlash::Erased);

    const QByteArray full = packedRow(1);
    ASSERT_TRUE(picWriteRow(0x000800, full));
    EXPECT_EQ(flashRow(b.dev.flash, 0x000800), unpack(full));

    // A short row after a full one: the rest of the row must stay blank.
    const QByteArray part = packedRow(2, 24);
    ASSERT_TRUE(picWriteRow(0x000900, part));
    QVector<quint32> expected = unpack(part);
    expected.resize(128, TSimFlash::Erased);
    EXPECT_EQ(flashRow(b.dev.flash, 0x000900), expected);

    ASSERT_TRUE(picWriteConfig(0xF80004, QByteArray::fromHex("CF78")));
    EXPECT_EQ(b.dev.flash.read(0xF80004) & 0xFF, 0xCFu);
    EXPECT_EQ(b.dev.flash.read(0xF80006) & 0xFF, 0x78u);
    EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Latches, PicIcsp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Kept" : "Reset"; });

TEST(PicIcspErrors, ConfigurationRangeRules)
{
    TPicChipBench b;
    startIcsp();
    picIdentify(false);

    EXPECT_FALSE(picWriteConfig(0xF80005, QByteArray::fromHex("11")));
    EXPECT_EQ(picCfg().err.cod, 302u);
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("CONFIG WRITE EXTRA IGNORED <11>"));

    picClearError();
    EXPECT_FALSE(picWriteConfig(0xF80014, QByteArray::fromHex("1122")));
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("CONFIG WRITE EXTRA IGNORED <1122>"));

    picClearError();
    EXPECT_FALSE(picWriteConfig(0xF80012, QByteArray::fromHex("A1B2C3")));
    EXPECT_EQ(picCfg().err.msg, QStringLiteral("CONFIG WRITE EXTRA IGNORED <B2C3>"));
    EXPECT_EQ(b.dev.flash.read(0xF80012) & 0xFF, 0xA1u);
    EXPECT_EQ(b.dev.flash.read(0xF80005 & ~1u), TSimFlash::Erased);
}

TEST(PicIcspErrors, StuckWriteTimesOutNamingTheRow)
{
    TSimPicConfig cfg;
    cfg.wrStuck = true;
    TPicChipBench b(cfg);
    startIcsp();
    picIdentify(false);
    EXPECT_FALSE(picWriteRow(0x000400, packedRow(3)));
    EXPECT_EQ(picCfg().err.cod, 401u);
    EXPECT_TRUE(picCfg().err.msg.startsWith(QStringLiteral("TIMEOUT "))) << picCfg().err.msg.toStdString();
    EXPECT_TRUE(picCfg().err.msg.endsWith(QStringLiteral(" [WRITE_PAGE 000400]"))) << picCfg().err.msg.toStdString();
}

TEST(PicIcspErrors, EraseAfterEarlierErrorStillErasesButFails)
{
    TPicChipBench b;
    b.dev.flash.program(0x001000, 0x000000);
    startIcsp();
    picIdentify(false);
    picSetError(302, QStringLiteral("earlier"));
    EXPECT_FALSE(picBulkErase());
    EXPECT_EQ(b.dev.flash.read(0x001000), TSimFlash::Erased);
    EXPECT_EQ(picCfg().err.cod, 302u);
    EXPECT_GE(picCfg().err.cnt, 2u);
}

TEST(PicIcspErrors, FamilyTwoRowWriteIsRefusedWithoutTraffic)
{
    TPinRecorder pins;
    TPicBench bench(&pins);
    picCfg().family = PIC_FAMILY_H;
    const int before = int(pins.writes.size());
    EXPECT_FALSE(picWriteRow(0x000400, packedRow(4)));
    EXPECT_EQ(picCfg().err.cod, 407u);
    EXPECT_EQ(pins.writes.size(), before);
}

TEST(PicExecutive, CommandsAgainstTheSimulatedExecutive)
{
    TPicChipBench b;
    b.dev.flash.program(0x002000, 0x000000);
    startIcsp();
    picIdentify(false);
    picEnterEicsp();
    EXPECT_EQ(picQueryVersion(), QStringLiteral("V3.1"));
    EXPECT_TRUE(picExecBulkErase());
    EXPECT_EQ(b.dev.flash.read(0x002000), TSimFlash::Erased);

    const QByteArray row = packedRow(5);
    EXPECT_TRUE(picProgRow(0x000C00, row));
    EXPECT_EQ(flashRow(b.dev.flash, 0x000C00), unpack(row));
    EXPECT_TRUE(picProgConfig(0xF8000E, 0xD3));
    EXPECT_EQ(b.dev.flash.read(0xF8000E) & 0xFF, 0xD3u);
    EXPECT_EQ(picCfg().err.cod, 0u);

    // Programming over programmed cells cannot give the new value: the executive says so.
    EXPECT_FALSE(picProgRow(0x000C00, packedRow(6)));
    EXPECT_EQ(b.pic.executiveCommands(), 5);
    EXPECT_EQ(picCfg().err.cod, 902u);   // the refused row's answer
}

TEST(PicExecutive, AnswerClockedTooEarlyIsGarbage)
{
    TPicChipBench b;
    startIcsp();
    picIdentify(false);
    picEnterEicsp();
    // The bulk erase takes far longer than the turn-around the host waits here.
    const QByteArray r = picExecCommand(0x7, QByteArray(), 0);
    EXPECT_NE(r.left(2), QByteArray::fromHex("0017"));
    EXPECT_NE(picCfg().err.cod, 0u);
}

TEST(PicExecutive, ReadyOnPgdEndsTheWaitTheCommandTimeBoundsIt)
{
    // Each command is answered once the executive shows ready, long before its fixed time; an
    // executive that stays busy is waited for exactly that time and its answer is refused.
    struct TCase {
        const char* what;
        bool stuck;
        int opcode;
        int waitMs;
        qint64 minMs, maxMs;
        bool passes;
    } const cases[] = {
        {"bulk erase", false, 0x7, 8000, 120, 121, true},
        {"query version", false, 0xB, 2, 0, 1, true},
        {"bulk erase, executive stays busy", true, 0x7, 8000, 8000, 8001, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSimPicConfig cfg;
        cfg.wrStuck = c.stuck;
        TPicChipBench b(cfg);
        b.bench.bridge->roundTripNs = 0;   // the executive's time alone, not the pin traffic's
        b.bench.bridge->queuedNs = 0;
        startIcsp();
        picIdentify(false);
        picEnterEicsp();
        const qint64 t0 = TIM_Clock().nowNs();
        const QByteArray r = picExecCommand(c.opcode, QByteArray(), c.waitMs);
        const qint64 ms = (TIM_Clock().nowNs() - t0) / 1'000'000;
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        EXPECT_EQ(r.size() >= 2 && quint8(r[1]) == (0x10 | c.opcode), c.passes);
        EXPECT_EQ(picOk(), c.passes);
        EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join(QLatin1Char('\n')).toStdString();
    }
}

// Every step of an in-circuit run, once with each pin call sent and waited for on its own and
// once with the queued pin engine: the bridge must see the same writes and reads in the same
// order, reads finding the same levels; the queue only removes the waiting between them.
TEST(PicPinEngine, QueuedCallsPutTheSameSequenceOnTheWire)
{
    struct TRun {
        QVector<quint32> wire;   // value, read flag and levels found, per pin transfer
        int queued = 0;
        QByteArray flashRow;
    };
    auto run = [](bool queue) {
        TRun r;
        TPicChipBench b;
        // Without a price on the transfers both runs see the controller at the same times, so
        // even the number of completion polls must agree.
        b.bench.bridge->roundTripNs = 0;
        b.bench.bridge->queuedNs = 0;
        b.bench.bridge->pinWatch = [&r](const TCbusOp& op, quint8 levels, bool queued) {
            r.wire << (quint32(op.value) | (op.read ? 0x100u : 0u) | quint32(levels) << 16);
            r.queued += queued ? 1 : 0;
        };
        picCfg().pinQueue = queue;
        startIcsp();
        picIdentify(false);
        EXPECT_TRUE(picBulkErase());
        EXPECT_TRUE(picWriteRow(0x000800, packedRow(1)));
        EXPECT_TRUE(picVerifyRow(0x000800, packedRow(1, 48), false));
        EXPECT_TRUE(picWriteConfig(0xF80004, QByteArray::fromHex("CF")));
        EXPECT_TRUE(picVerifyConfig(0xF80004, QByteArray::fromHex("CF"), false));
        picEnterEicsp();
        EXPECT_EQ(picQueryVersion(), QStringLiteral("V3.1"));
        EXPECT_TRUE(picProgRow(0x000C00, packedRow(2)));
        EXPECT_TRUE(picVerifyRow(0x000C00, packedRow(2), true));
        EXPECT_TRUE(picProgConfig(0xF80006, 0x78));
        EXPECT_TRUE(picVerifyConfig(0xF80006, QByteArray::fromHex("78"), true));
        EXPECT_TRUE(picOk()) << picCfg().err.msg.toStdString();
        EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
        b.bench.bridge->pinWatch = {};
        return r;
    };
    const TRun one = run(false), queued = run(true);
    EXPECT_EQ(one.queued, 0);
    ASSERT_GT(one.wire.size(), 60'000);
    EXPECT_GT(queued.queued, queued.wire.size() * 99 / 100);
    ASSERT_EQ(queued.wire.size(), one.wire.size());
    for (int i = 0; i < one.wire.size(); ++i)
        ASSERT_EQ(queued.wire[i], one.wire[i]) << "pin transfer " << i;
}

// Neighbouring rows written through the executive are proven by one CRC over them all; a word
// that changed afterwards is still named with its row.
TEST(PicExecutiveProof, RunOfRowsProvenByOneCrcAndAWrongWordNamed)
{
    TPicChipBench b;
    startIcsp();
    picIdentify(false);
    picEnterEicsp();
    ASSERT_TRUE(picExecBulkErase());
    QByteArray rows;
    for (quint32 r = 0; r < 3; ++r) {
        ASSERT_TRUE(picProgRow(0x000800 + r * 0x100, packedRow(r + 1)));
        rows += packedRow(r + 1);
    }
    const int before = b.pic.executiveCommands();
    EXPECT_TRUE(picVerifyRows(0x000800, rows, 3));
    EXPECT_EQ(b.pic.executiveCommands() - before, 1);

    const quint32 word = b.dev.flash.read(0x000910);
    ASSERT_NE(word, 0u);
    b.dev.flash.program(0x000910, word & (word - 1));   // its lowest bit set cleared
    EXPECT_FALSE(picVerifyRows(0x000800, rows, 3));
    EXPECT_EQ(picCfg().err.cod, 603u);
    EXPECT_TRUE(picCfg().err.msg.startsWith(QStringLiteral("VERIFY ROW 0x000900 AT 0x000910"))) << picCfg().err.msg.toStdString();
    EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
}

TEST(PicConfigMap, DrawsRowsAndBitCells)
{
    picResetUnit();
    picCfg().curChip = picChip(PIC_CHIP_PIC24EP512GP806);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("_READC.bmp"));
    EXPECT_TRUE(picDrawConfigMap(QByteArray(), file));
    QImage image(file);
    ASSERT_EQ(image.size(), QSize(1000, 500));
    // FGS: bits 7..6 unimplemented (silver), bit 1 (GSS) implemented (white).
    EXPECT_EQ(image.pixelColor(300 + 87 / 2, 20), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixelColor(300 + 6 * 87 + 80, 20), QColor(Qt::white));
    // Rows past the layout's eight registers have no implemented bits.
    EXPECT_EQ(image.pixelColor(300 + 6 * 87 + 80, 480), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_TRUE(picDrawConfigMap(QByteArray(), dir.filePath(QStringLiteral("map.JPEG"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("map.JPEG"))));
}

} // namespace
