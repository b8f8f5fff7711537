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
#include "utLib/fmt.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// Null if the device's programming port is not the simulated controller, so use it only where one
// is connected.
TSimPic* picOf(TSimDevice* dev) { return dynamic_cast<TSimPic*>(dev->programmingPort()); }

// Executive memory as the built-in executive image describes it.
QVector<quint32> executiveWords()
{
    QStringList lines;
    // The result needs no check of its own: without lines SIMHEX_Read refuses with "no data" and
    // the expectation below fails.
    FIL_LoadResource(QLatin1String(ICSP_ExecutiveName), &lines);
    TSimHexImage image;
    EXPECT_TRUE(SIMHEX_Read(lines, image));
    // Instruction words lie two address units apart. Words the image does not give come back as
    // erased, just as they read from flash, so this list can be compared directly with
    // executiveMemory().
    QVector<quint32> words;
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += 2)
        words << image.word(a);
    return words;
}

// Executive memory as the device holds it now, in the same range and order as executiveWords().
QVector<quint32> executiveMemory(const TSimDevice& dev)
{
    QVector<quint32> words;
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += 2)
        words << dev.flash.read(a);
    return words;
}

// One recovery run: the device's starting state, the UseExecutive option, the mode the run must
// choose, and whether executive memory ends up holding the built-in executive or stays as it was.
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
        // Fast pin transfers: the first poll comes while a page is still being erased.
        {"the first NVMCON read is stale", {"firmware=blank", "executive=0", "pic.fault.staleWr=1", "bridge.usb.waitedUs=20",
                                            "bridge.usb.queuedUs=10"}, "1", "PRIME", true},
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
        // The price measured on the simulated bridge (by default 1 ms waited, 0.125 ms queued)
        // and what the run makes of it.
        const bool defaultPrice = !c.settings.join(' ').contains("bridge.usb.");
        EXPECT_TRUE(logged(defaultPrice ? "transfer price: waited 1000.0 us, queued 125.0 us" : "transfer price: waited "));
        const QString estimate = "estimated duration:.+min \\(" + c.mode + " through sim: about \\d+ pin transfers, .+ \\d+ us\\)";
        EXPECT_EQ(m.filter(QRegularExpression("^" + estimate + "$")).size(), 1) << m.join('\n').toStdString();
        EXPECT_EQ(executiveMemory(*dev), c.executiveWritten ? executiveWords() : before);
        EXPECT_TRUE(picOf(dev)->violations().isEmpty()) << picOf(dev)->violations().join('\n').toStdString();
        // Once the executive is in (present, or written and proven), every other row goes through it.
        if (c.mode == "RECOVERY" || c.executiveWritten) {
            EXPECT_GT(picOf(dev)->executiveCommands(), 8);
        } else {
            EXPECT_EQ(picOf(dev)->executiveCommands(), 0);
        }
    }
}

TEST_F(IcspRecovery, PrimeStoppedAfterTheInCircuitStageLeavesTheExecutiveAsItsImage)
{
    // Programming only clears bits: executive rows written over a damaged executive without
    // erasing it would leave a valid ID over garbage, which a full run hides by writing the rows
    // again through the boot loader. Stopped before that, executive memory shows it.
    start({"firmware=blank", "executive=2"});
    setOption("Flash", "UseExecutive", "1");
    bool asked = false;
    clock.clock.setPump([&] {
        if (!asked && dev->flash.read(0) != TSimFlash::Erased) {   // row 0, the last row written
            asked = true;
            UPD_RequestStop();
        }
    });
    EXPECT_FALSE(UPD_Run());
    clock.clock.setPump({});
    EXPECT_TRUE(memo().contains("MODE=<PRIME>")) << memo().join('\n').toStdString();
    EXPECT_TRUE(UPD_State().interrupted);
    EXPECT_EQ(executiveMemory(*dev), executiveWords());
}

// Failures before any row is written. The run must end with the programmer's error, must not go on
// to the boot loader, and must let go of the controller.
TEST_F(IcspRecovery, FailuresStopBeforeTheBootLoaderAndRestartTheDevice)
{
    struct TFailCase {
        const char* what;
        QStringList settings;
        QString error;
        // Whether the run got as far as naming its mode: a controller that is absent or not
        // recognised ends it earlier, while a failing bulk erase comes after the mode line.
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
        // Searched by prefix, because only the presence of a mode line matters here and not which
        // mode it names.
        bool mode = false;
        for (const QString& l : m)
            mode = mode || l.startsWith("MODE=<");
        EXPECT_EQ(mode, c.modeLine);
        // The restart pulse released the controller.
        EXPECT_FALSE(dev->programmingPort()->holdsController());
    }
}

// A controller the chip table lacks ends in error 101 (above); as a row of the table, and nowhere
// else, it is identified and programmed like the instrument's own.
TEST_F(IcspRecovery, AChipAddedOnlyToTheTableIsIdentifiedAndProgrammed)
{
    TCHIP_DATA chip = picChip(PIC_CHIP_PIC24EP512GP806);
    chip.name = QStringLiteral("PIC24EP512GX806");
    chip.devID = 0x1836;
    const qint32 type = picAddChip(chip);
    EXPECT_EQ(picChipTable().at(type)->name, chip.name);
    start({"firmware=blank", "executive=0", "pic.devid=1836", "pic.devrev=3004"});
    setOption("Flash", "UseExecutive", "1");

    EXPECT_TRUE(UPD_Run());

    const QStringList m = memo();
    EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](const QString& l) { return l.startsWith("cpu=<PIC24EP512GX806(A4)>"); }))
        << m.join('\n').toStdString();
    EXPECT_TRUE(m.contains("result:OK"));
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
    EXPECT_EQ(executiveMemory(*dev), executiveWords());
    EXPECT_TRUE(picOf(dev)->violations().isEmpty()) << picOf(dev)->violations().join('\n').toStdString();
}

TEST_F(IcspRecovery, RealChipWithoutAnExecutiveFileIsProgrammedWithoutOne)
{
    start({"firmware=blank", "executive=0"});
    SIM_Bridge()->passesForHardware = true;   // the stand-in is not offered
    const QVector<quint32> before = executiveMemory(*dev);
    EXPECT_TRUE(UPD_Run());
    const QStringList m = memo();
    // The full path belongs to the expected text, so the user can see where a file would have been
    // looked for. The memo and the log must both carry the note.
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

TEST_F(IcspRecovery, RowFailureEndsTheProgrammingAndLeavesTheChipErased)
{
    start({"firmware=blank", "executive=1", "pic.fault.progp=000900"});
    EXPECT_FALSE(UPD_Run());
    const QStringList m = memo();
    EXPECT_TRUE(m.contains("MODE=<RECOVERY>"));
    EXPECT_TRUE(m.contains("ERROR(602)=<EICSP PROG 0x000900>")) << m.join('\n').toStdString();
    EXPECT_TRUE(m.contains("result:FAIL"));
    // Nothing of a boot loader that would start half written: no reset vector, no boot rows,
    // no configuration from the image.
    EXPECT_EQ(dev->resetVectorTarget(), -1);
    for (quint32 a : {0x000000u, 0x000800u, 0x000900u, 0x000C00u})
        EXPECT_EQ(dev->flash.read(a), TSimFlash::Erased) << a;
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
    const TBOOT_INFO geo = FLUSH_DefaultInfo(FLUSH_TargetChip);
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

// A weak flash cell: one bit of one word stays 1 when programmed. Wherever it lies, the run does
// not end OK, names what failed and leaves the device in a state the next run mends.
TEST_F(IcspRecovery, WeakCellFailsTheRunAndTheNextRunMendsIt)
{
    TSimHexImage image;
    ASSERT_TRUE(SIMHEX_Read(FW_BuiltInLines(), image));
    const QVector<quint32> exec = executiveWords();
    // The lowest bit that the image clears in a word: the bit the weak cell keeps at 1.
    auto weak = [](quint32 addr, quint32 word) {
        const quint32 zeros = ~word & 0xFFFFFF;
        EXPECT_NE(zeros, 0u) << addr;
        return QStringLiteral("pic.fault.weak=%1:%2").arg(addr, 6, 16, QLatin1Char('0')).arg(zeros & (0u - zeros), 0, 16);
    };
    const quint32 bootWord = 0x000C40, execWord = 0x800040, fgs = 0xF80004;
    // Of the configuration byte only the bits the register implements (FGS: 0x33) count.
    const QString fgsWeak = QStringLiteral("pic.fault.weak=F80004:%1").arg(~image.word(fgs) & 0x33 & (0u - (~image.word(fgs) & 0x33)), 0, 16);
    ASSERT_NE(~image.word(fgs) & 0x33, 0u);
    const QString bootWeak = weak(bootWord, image.word(bootWord));
    const QString execWeak = weak(execWord, exec[(execWord - TSimFlash::ExecBase) / 2]);
    const QString row0Weak = weak(0x000000, 0x040800);   // GOTO 0x000800
    // A cleared bit in the upper byte of the second word of a pair: read back through the byte
    // both upper bytes share.
    quint32 upperWord = 0x000C02;
    while (!(~image.word(upperWord) & 0xFF0000))
        upperWord += 4;
    const quint32 upperZeros = ~image.word(upperWord) & 0xFF0000;
    const QString upperWeak = QStringLiteral("pic.fault.weak=%1:%2").arg(upperWord, 6, 16, QLatin1Char('0')).arg(upperZeros & (0u - upperZeros), 0, 16);
    ASSERT_LT(upperWord, 0x000D00u);
    const QString upperError = QStringLiteral("ERROR(603)=<VERIFY ROW 0x000C00 AT 0x%1").arg(QString::number(upperWord, 16).rightJustified(6, QLatin1Char('0')).toUpper());
    const QString fgsRefused = QStringLiteral("ERROR(605)=<EICSP CONFIG 0xF80004:0x%1 FAILED>").arg(QString::number(image.word(fgs) & 0xFF, 16).rightJustified(2, QLatin1Char('0')).toUpper());

    const struct {
        const char* what;
        QStringList settings;
        QString useExecutive;
        QString error;
    } cases[] = {
        {"PRIME, boot row through the executive", {"executive=0", bootWeak}, "1", "ERROR(602)=<EICSP PROG 0x000C00>"},
        {"PRIME, executive row", {"executive=0", execWeak}, "1", "ERROR(603)=<VERIFY ROW 0x800000 AT 0x800040"},
        {"PRIME, row 0 through the executive", {"executive=0", row0Weak}, "1", "ERROR(602)=<EICSP PROG 0x000000>"},
        {"PRIME, configuration through the executive", {"executive=0", fgsWeak}, "1", fgsRefused},
        {"plain ICSP, boot row", {"executive=0", bootWeak}, "0", "ERROR(603)=<VERIFY ROW 0x000C00 AT 0x000C40"},
        {"plain ICSP, row 0", {"executive=0", row0Weak}, "0", "ERROR(603)=<VERIFY ROW 0x000000 AT 0x000000"},
        {"plain ICSP, upper byte of a pair's second word", {"executive=0", upperWeak}, "0", upperError},
        {"plain ICSP, configuration", {"executive=0", fgsWeak}, "0", "ERROR(604)=<VERIFY CONFIG 0xF80004"},
        {"RECOVERY, boot row", {"executive=1", bootWeak}, "1", "ERROR(602)=<EICSP PROG 0x000C00>"},
        {"RECOVERY, configuration", {"executive=1", fgsWeak}, "1", fgsRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(QStringList{"firmware=blank"} + c.settings);
        setOption("Flash", "UseExecutive", c.useExecutive);
        EXPECT_FALSE(UPD_Run());
        QStringList m = memo();
        QStringList errors;
        for (const QString& l : m)
            if (l.startsWith("ERROR("))
                errors << l;
        ASSERT_EQ(errors.size(), 1) << m.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(c.error)) << errors[0].toStdString();
        EXPECT_TRUE(m.contains("result:FAIL"));
        EXPECT_FALSE(m.contains("result:OK"));
        if (errors[0].startsWith("ERROR(603)") || errors[0].startsWith("ERROR(604)")) {
            EXPECT_TRUE(m.contains("device state: erased by the in-circuit programmer, without an application "
                                   "(its boot loader may be incomplete)"));
        }
        EXPECT_TRUE(picOf(dev)->violations().isEmpty()) << picOf(dev)->violations().join('\n').toStdString();

        restart({"pic.fault.weak="});
        view.memoClear("MMO_FirmLog");
        EXPECT_TRUE(UPD_Run());
        m = memo();
        EXPECT_TRUE(m.contains("result:OK")) << m.join('\n').toStdString();
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        // PRIME wrote the executive (again, where it was erased after a failed proof).
        if (c.useExecutive == "1" && c.settings.contains("executive=0")) {
            EXPECT_EQ(executiveMemory(*dev), exec);
        }
    }
}

TEST_F(IcspRecovery, ProtectionBitsAreWrittenLast)
{
    // FGS 0x02: write protection of the general segment on (GWRP = 0); FGS 0x03: none.
    const struct {
        quint8 fgs;
        bool last;
    } cases[] = {{0x02, true}, {0x03, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fgs);
        TearDown();
        SetUp();
        start({"firmware=blank", "executive=1"});
        const QByteArray image(int(HEX_ImageSize), HEX_Blank);
        const QByteArray fuses = QByteArray(1, char(c.fgs)) + QByteArray::fromHex("87E7FF3FD703");
        ICSP_SetOptions({true, true});
        ICSP_Start();
        QByteArray config;
        ASSERT_TRUE(ICSP_Identify(true, config));
        ICSP_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), image, {}, fuses, true);
        EXPECT_EQ(picCfg().err.cod, 0u) << picCfg().err.msg.toStdString();
        QStringList order;
        for (const QString& l : log)
            if (const qsizetype at = l.indexOf("FUSE 0x"); at >= 0)
                order << l.mid(at + 7, 6);
        ASSERT_EQ(order.size(), fuses.size());
        EXPECT_EQ(order.last() == "F80004", c.last) << order.join(' ').toStdString();
        EXPECT_EQ(order.first() == "F80004", !c.last);
        for (int i = 0; i < fuses.size(); ++i)
            EXPECT_EQ(dev->flash.read(0xF80004 + 2 * quint32(i)) & 0xFF, quint8(fuses[i])) << i;
    }

    // The other registers are read back before the protection goes in: one that does not hold
    // its byte ends the run with the chip unprotected.
    const QByteArray fuses = QByteArray(1, char(0x02)) + QByteArray::fromHex("87E7FF3FD703");
    int weak = 1;
    while (weak < fuses.size() && !(picConfigMask(weak) & ~quint8(fuses[weak])))
        ++weak;
    ASSERT_LT(weak, fuses.size());
    const quint8 zeros = picConfigMask(weak) & ~quint8(fuses[weak]);
    const quint32 weakAddr = 0xF80004 + 2 * quint32(weak);
    for (const bool viaExecutive : {false, true}) {
        SCOPED_TRACE(viaExecutive);
        TearDown();
        SetUp();
        UPD_ResetState();
        start({"firmware=blank", viaExecutive ? "executive=1" : "executive=0",
               QStringLiteral("pic.fault.weak=%1:%2").arg(weakAddr, 6, 16).arg(zeros & (0u - zeros), 0, 16)});
        ICSP_SetOptions({viaExecutive, true});
        ICSP_Start();
        QByteArray config;
        ASSERT_EQ(ICSP_Identify(viaExecutive, config), viaExecutive);
        ICSP_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), QByteArray(int(HEX_ImageSize), HEX_Blank), {}, fuses, viaExecutive);
        EXPECT_EQ(UPD_State().code, viaExecutive ? 605u : 604u) << UPD_State().text.toStdString();
        EXPECT_TRUE(UPD_State().text.contains("0x" + FMT_Hex(weakAddr, 6))) << UPD_State().text.toStdString();
        EXPECT_EQ(dev->flash.read(0xF80004) & picProtectionBits(0), picProtectionBits(0));
    }
}

// The identification-time formula goes to the protocol log only: the run's estimate line is the
// one estimator's.
TEST_F(IcspRecovery, EstimateCases)
{
    start({"firmware=blank"});
    struct {
        qint64 t, f, e;
        bool recovery;
        qint64 seconds;
    } cases[] = {
        {9173, 563012, 0, false, 540},
        {9750, 563012, 0, true, 42},
        {9173, 563012, 7856, false, 1920},
        {1000, 563012, 0, false, 58},
        {100, 563012, 0, false, 5},
    };
    for (const auto& c : cases) {
        view.memoClear("MMO_FirmLog");
        EXPECT_EQ(ICSP_Estimate(c.t, c.f, c.e, c.recovery), c.seconds);
        EXPECT_EQ(memo(), QStringList());
        EXPECT_TRUE(logged(QStringLiteral("tt0=%1 tt1=%2 fs=%3 es=%4").arg(c.t).arg(c.seconds).arg(c.f).arg(c.e)));
    }
}

// The file in the program's folder is used even though the built-in executive would do: the run
// must fail on the oversized file and not quietly fall back.
TEST_F(IcspRecovery, ExecutiveFileInProgramFolderWins)
{
    start({"firmware=blank", "executive=0"});
    // A file of the resource's name next to the program: here one that is too large.
    QStringList lines = {":020000040100F9"};
    // 520 records of 16 bytes make 8320 bytes. The sixteen rows of executive memory take 8192 in
    // HEX addressing, so the file is 128 bytes too long.
    for (int i = 0; i < 520; ++i)
        lines << QStringLiteral(":10%1000000000000000000000000000000000000").arg(quint16(i * 16), 4, 16, QLatin1Char('0')).toUpper();
    // Recompute checksums so the file loads and only the size decides.
    for (int i = 1; i < lines.size(); ++i) {
        // Leaves out the colon and the two checksum digits, three characters in all, so b holds
        // the count, address, type and data. The loop starts at 1 because the address record
        // already has its right checksum: 02 + 04 + 01 is 07, which gives F9.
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

// An erased controller runs nothing that speaks the frame protocol: after the identity request
// and its repeat brought no byte, the run asks no more (a second identity read and the flash
// service would only wait out their time-outs) and goes on to the in-circuit path at once.
TEST_F(IcspRecovery, SilentDeviceIsAskedOnlyOnceBeforeTheInCircuitPath)
{
    start({"firmware=blank", "executive=1"});
    EXPECT_TRUE(UPD_Run());
    int identity = 0, flashService = 0;
    for (const QString& l : log) {
        if (l.startsWith("ETX:") && l.contains(" tx:(007) F50716"))
            ++identity;
        if (l.startsWith("ETX:") && l.contains(" tx:(009) F50910"))
            ++flashService;
    }
    EXPECT_EQ(identity, 2);
    EXPECT_EQ(flashService, 0);
    EXPECT_TRUE(memo().contains("MODE=<RECOVERY>"));
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
}
