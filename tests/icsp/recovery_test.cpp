// Recovery through the in-circuit programmer, end to end on the virtual clock: a device whose
// boot loader and application are erased gets both back; the simulated controller checks every
// instruction and the flash model is the oracle.
#include "fwfixture.h"

#include "myProg/firmware/flush.h"
#include "myProg/firmware/icsp.h"
#include "myProg/firmware/update.h"
#include "sim/simhex.h"
#include "sim/simbackend.h"
#include "sim/simbridge.h"
#include "sim/simpic.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fil.h"

#include <QRegularExpression>

namespace {

TSimPic* picOf(TSimDevice* dev) { return dynamic_cast<TSimPic*>(dev->programmingPort()); }

// Executive memory as the built-in executive image describes it.
QVector<quint32> executiveWords()
{
    QStringList lines;
    FIL_LoadResource(QLatin1String(ICSP_ExecutiveName), &lines);
    TSimHexImage image;
    EXPECT_TRUE(SIMHEX_Read(lines, image));
    QVector<quint32> words;
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += 2)
        words << image.word(a);
    return words;
}

QVector<quint32> executiveMemory(const TSimDevice& dev)
{
    QVector<quint32> words;
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += 2)
        words << dev.flash.read(a);
    return words;
}

struct TRunCase {
    const char* what;
    QStringList settings;
    QString useExecutive;
    QString mode;
    bool executiveWritten;
};

class IcspRecovery : public FwSim {};

TEST_F(IcspRecovery, ErasedDeviceGetsBootLoaderAndApplicationBack)
{
    const TRunCase cases[] = {
        {"no executive: PRIME writes it", {"firmware=blank", "executive=0"}, "1", "PRIME", true},
        {"latches keep their data", {"firmware=blank", "executive=0", "pic.latches=keep"}, "1", "PRIME", true},
        {"executive present: RECOVERY", {"firmware=blank", "executive=1"}, "1", "RECOVERY", false},
        {"damaged executive is replaced", {"firmware=blank", "executive=2"}, "1", "PRIME", true},
        {"executive switched off", {"firmware=blank", "executive=0"}, "0", "PRIME", false},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.settings);
        setOption("Flash", "UseExecutive", c.useExecutive);
        const QVector<quint32> before = executiveMemory(*dev);

        EXPECT_TRUE(UPD_Run());

        const QStringList m = memo();
        EXPECT_TRUE(m.contains("MODE=<" + c.mode + ">")) << m.join('\n').toStdString();
        EXPECT_TRUE(m.contains("result:OK"));
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        EXPECT_EQ(deviceVersion(), "G10.32");
        EXPECT_EQ(executiveMemory(*dev), c.executiveWritten ? executiveWords() : before);
        EXPECT_TRUE(picOf(dev)->violations().isEmpty()) << picOf(dev)->violations().join('\n').toStdString();
        if (c.mode == "RECOVERY") {
            EXPECT_GT(picOf(dev)->executiveCommands(), 8);
        } else {
            EXPECT_EQ(picOf(dev)->executiveCommands(), 0);
        }
    }
}

TEST_F(IcspRecovery, FailuresStopBeforeTheBootLoaderAndRestartTheDevice)
{
    struct TFailCase {
        const char* what;
        QStringList settings;
        QString error;
        bool modeLine;
    } cases[] = {
        {"no controller", {"firmware=blank", "pic.chip=0"}, "ERROR(101)=<NO DEVICE 0xFFFF/0xFFFF>", false},
        {"unknown controller", {"firmware=blank", "pic.devid=1836", "pic.devrev=3004"}, "ERROR(101)=<NO DEVICE 0x1836/0x3004>", false},
        {"erase never completes", {"firmware=blank", "executive=0", "pic.wrstuck=1"}, "ERROR(601)=<EICSP BULK ERASE>", true},
        {"executive never answers", {"firmware=blank", "executive=1", "pic.wrstuck=1"}, "ERROR(601)=<EICSP BULK ERASE>", true},
    };
    for (const TFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.settings);
        EXPECT_FALSE(UPD_Run());
        const QStringList m = memo();
        EXPECT_TRUE(m.contains(c.error)) << m.join('\n').toStdString();
        EXPECT_TRUE(m.contains("result:FAIL"));
        EXPECT_FALSE(m.contains("flushyStartMsg=<410417>"));
        bool mode = false;
        for (const QString& l : m)
            mode = mode || l.startsWith("MODE=<");
        EXPECT_EQ(mode, c.modeLine);
        // The restart pulse released the controller.
        EXPECT_FALSE(dev->programmingPort()->holdsController());
    }
}

TEST_F(IcspRecovery, RealChipWithoutAnExecutiveFileIsProgrammedWithoutOne)
{
    start({"firmware=blank", "executive=0"});
    SIM_Bridge()->passesForHardware = true;   // the stand-in is not offered
    const QVector<quint32> before = executiveMemory(*dev);
    EXPECT_TRUE(UPD_Run());
    const QStringList m = memo();
    const QString note = "executive=<none>: no file " + ENV_WorkFolder() + QLatin1String(ICSP_ExecutiveName)
                         + ", programming without the executive";
    EXPECT_TRUE(m.contains(note)) << m.join('\n').toStdString();
    EXPECT_TRUE(logged(note));
    EXPECT_TRUE(m.contains("MODE=<PRIME>"));
    EXPECT_TRUE(m.contains("result:OK"));
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
    EXPECT_EQ(executiveMemory(*dev), before);
}

TEST_F(IcspRecovery, PulledCableEndsTheRunWithTheLinkError)
{
    struct TPullCase {
        const char* what;
        QStringList settings;
        double at;          // share of the pin transfers of a whole healthy run
        bool rowsWritten;   // the reset vector (the last row) went in before the cable went
    } cases[] = {
        {"PRIME, programming entry", {"firmware=blank", "executive=0"}, 0.00005, false},
        {"PRIME, rows", {"firmware=blank", "executive=0"}, 0.5, false},
        {"RECOVERY, rows", {"firmware=blank", "executive=1"}, 0.5, false},
        {"RECOVERY, fuses", {"firmware=blank", "executive=1"}, 0.998, true},
    };
    for (const TPullCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.settings);
        ASSERT_TRUE(UPD_Run());
        const int healthy = SIM_Bridge()->pinTransfers;

        TearDown();
        SetUp();
        start(c.settings + QStringList{QStringLiteral("bridge.fault.pullAfterPins=%1").arg(int(healthy * c.at))});
        EXPECT_FALSE(UPD_Run());
        const QStringList m = memo();
        QStringList errors;
        for (const QString& l : m)
            if (l.startsWith("ERROR("))
                errors << l;
        ASSERT_EQ(errors.size(), 1) << m.join('\n').toStdString();
        // The gone bridge is the error, whichever pin call found it; the driver's words before it.
        EXPECT_EQ(errors[0], "ERROR(711)=<BRIDGE LOST>");
        EXPECT_EQ(m.filter(QRegularExpression("^bridge lost: driver status [1-9]")).size(), 1) << m.join('\n').toStdString();
        EXPECT_TRUE(picCfg().err.cod == 501 || picCfg().err.cod == 502) << picCfg().err.cod;
        EXPECT_TRUE(m.contains("result:FAIL"));
        EXPECT_EQ(dev->resetVectorTarget() == 0x000800, c.rowsWritten);
        // The run stopped there: the boot loader was not asked for after the programming (a
        // blank device is asked once before it, whether a boot loader answers).
        const QStringList asked = m.filter(QRegularExpression("^flushyStartMsg="));
        EXPECT_EQ(asked.size(), 1) << m.join('\n').toStdString();
        EXPECT_EQ(m.indexOf(asked.value(0)) + 1, m.indexOf("no boot loader answered the restart"));
    }
}

TEST_F(IcspRecovery, RowFailureStillWritesTheOtherRowsAndTheConfiguration)
{
    start({"firmware=blank", "executive=1", "pic.fault.progp=000900"});
    EXPECT_FALSE(UPD_Run());
    const QStringList m = memo();
    EXPECT_TRUE(m.contains("MODE=<RECOVERY>"));
    EXPECT_TRUE(m.contains("ERROR(602)=<EICSP PROG 0x000900>")) << m.join('\n').toStdString();
    EXPECT_TRUE(m.contains("result:FAIL"));
    // Row 8 came after the failing row 9, row 0 last; the fuses were written as well.
    EXPECT_EQ(dev->resetVectorTarget(), 0x000800);
    EXPECT_NE(dev->flash.read(0x000800), TSimFlash::Erased);
    EXPECT_EQ(dev->flash.read(0x000900), TSimFlash::Erased);
    TSimHexImage image;
    ASSERT_TRUE(SIMHEX_Read(FW_BuiltInLines(), image));
    for (quint32 i = 0; i < 8; ++i)
        EXPECT_EQ(dev->flash.read(0xF80004 + 2 * i) & 0xFF, image.word(0xF80004 + 2 * i) & 0xFF) << i;
}

TEST_F(IcspRecovery, BootRowsAreTrimmedAndBlankRowsSkipped)
{
    start({"firmware=blank", "executive=0"});
    setOption("Flash", "Debug", "1");
    // Boot-loader row 8 holds 284 bytes of data and 100 bytes 0xFF; row 9 is blank; row 10 full.
    QByteArray image(int(HEX_ImageSize), HEX_Blank);
    auto put = [&](quint32 addr, quint32 word) {
        const quint32 i = 2 * addr;
        image[i] = char(word);
        image[i + 1] = char(word >> 8);
        image[i + 2] = char(word >> 16);
        image[i + 3] = 0;
    };
    for (quint32 k = 0; k < 128; ++k) {
        if (k < 94)
            put(0x800 + 2 * k, 0x010203 + k);
        else if (k == 94)
            put(0x800 + 2 * k, 0xFFFF00 + k);   // half of a packed pair: 284 bytes of data
        put(0xA00 + 2 * k, 0x0A0000 + k);
    }
    const TBOOT_INFO geo = FLUSH_DefaultInfo(2);
    ICSP_SetOptions({false, true});
    ICSP_Start();
    QByteArray config;
    ICSP_Identify(false, config);
    ICSP_Program(geo, image, {}, QByteArray(), false);

    QString row8, row10;
    bool row9 = false;
    for (const QString& l : memo()) {
        if (l.startsWith("prog 0x000800 "))
            row8 = l.mid(14);
        row9 = row9 || l.startsWith("prog 0x000900 ");
        if (l.startsWith("prog 0x000A00 "))
            row10 = l.mid(14);
    }
    EXPECT_EQ(row8.size(), 288 * 2);
    EXPECT_EQ(row10.size(), 384 * 2);
    EXPECT_FALSE(row9);
    EXPECT_TRUE(memo().contains("prog 0x000000 000804000000FFFFFFFFFFFF"));
    // The reset vector jumps into the boot loader; the trimmed row's tail stays blank.
    EXPECT_EQ(dev->resetVectorTarget(), 0x000800);
    EXPECT_EQ(dev->flash.read(0x800 + 2 * 93), 0x010203u + 93);
    EXPECT_EQ(dev->flash.read(0x800 + 2 * 95), TSimFlash::Erased);
    EXPECT_EQ(dev->flash.read(0x900), TSimFlash::Erased);
    EXPECT_EQ(dev->flash.read(0xA00 + 2 * 127), 0x0A0000u + 127);
    EXPECT_EQ(picCfg().err.cod, 0u);
}

TEST_F(IcspRecovery, EstimateCases)
{
    start({"firmware=blank"});
    struct {
        qint64 t, f, e;
        bool recovery;
        qint64 seconds;
        QString line;
    } cases[] = {
        {9173, 563012, 0, false, 540, "estimated duration:11min"},
        {9750, 563012, 0, true, 42, "estimated duration:3min"},
        {9173, 563012, 7856, false, 1920, "estimated duration:34min"},
        {1000, 563012, 0, false, 58, "estimated duration:3min"},
        {100, 563012, 0, false, 5, QString()},
    };
    for (const auto& c : cases) {
        view.memoClear("MMO_FirmLog");
        EXPECT_EQ(ICSP_Estimate(c.t, c.f, c.e, c.recovery), c.seconds);
        EXPECT_EQ(memo(), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        EXPECT_TRUE(logged(QStringLiteral("tt0=%1 tt1=%2 fs=%3 es=%4").arg(c.t).arg(c.seconds).arg(c.f).arg(c.e)));
    }
}

TEST_F(IcspRecovery, ExecutiveFileInProgramFolderWins)
{
    start({"firmware=blank", "executive=0"});
    // A file of the resource's name next to the program: here one that is too large.
    QStringList lines = {":020000040100F9"};
    for (int i = 0; i < 520; ++i)
        lines << QStringLiteral(":10%1000000000000000000000000000000000000").arg(quint16(i * 16), 4, 16, QLatin1Char('0')).toUpper();
    // Recompute checksums so the file loads and only the size decides.
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray b = QByteArray::fromHex(lines[i].mid(1, lines[i].size() - 3).toLatin1());
        quint8 sum = 0;
        for (char ch : b)
            sum = quint8(sum + quint8(ch));
        lines[i] = lines[i].left(lines[i].size() - 2) + QStringLiteral("%1").arg(quint8(-sum), 2, 16, QLatin1Char('0')).toUpper();
    }
    lines << ":00000001FF";
    writeFile(QLatin1String(ICSP_ExecutiveName), lines);
    EXPECT_FALSE(UPD_Run());
    EXPECT_TRUE(memo().contains("ERROR(809)=<EXECUTIVE failed>"));
    EXPECT_TRUE(logged("executive file=<"));
}

} // namespace
