// The update run end to end against the simulated device: the flash model is the oracle.
#include "fwfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/sound.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "sim/simbridge.h"
#include "sim/simhex.h"
#include "uhLib/ihex.h"
#include "utLib/fmt.h"

#include <functional>

namespace {

// Counts the rows that hold at least one word of the image, leaving out rows 8 to 15, the boot
// loader's own at 0x000800 to 0x000FFF. The tests compare the result with the number of rows the
// simulated boot loader wrote.
int dataRowsOutsideBootLoader(const QStringList& lines)
{
    TSimHexImage image;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so need a void
    // function. A refused read leaves the image empty, and the count is then 0.
    EXPECT_TRUE(SIMHEX_Read(lines, image));
    int n = 0;
    // With rows of 0x100 address units, 1368 rows end at 0x055800, so configuration words at
    // 0xF80004 are never counted.
    for (quint32 row = 0; row < 1368; ++row) {
        // lowerBound finds the first word at or after the row's start, which may belong to a later
        // row; hence the check against the next row's start. The cend() test has to come before
        // key() is read. For row 16 a first word at 0x001000 counts, one at 0x001100 does not.
        const auto first = image.words.lowerBound(row * TSimFlash::RowAddrUnits);
        if ((row < 8 || row > 15) && first != image.words.cend() && first.key() < (row + 1) * TSimFlash::RowAddrUnits)
            ++n;
    }
    return n;
}

} // namespace

// The healthy LIVE run, which the failure cases further down vary: the running application first
// renews the boot loader's rows, then the boot loader writes the remaining ones.
TEST_F(FwSim, LiveUpdateLeavesTheImageInFlashAndTheDeviceReportsItsVersion)
{
    start();
    setOption("Flash", "Debug", "1");
    ASSERT_EQ(deviceVersion(), "G10.31");
    // The old image must differ from the built-in one, otherwise finding the built-in image in
    // flash after the run would prove nothing.
    ASSERT_FALSE(flashHolds(FW_BuiltInLines()));

    EXPECT_TRUE(UPD_Run());

    const QStringList m = memo();
    EXPECT_TRUE(m.contains("MODE=<LIVE>"));
    EXPECT_TRUE(m.contains("UPGRADE G10.31 ==> G10.32"));
    EXPECT_TRUE(m.contains("current version=<G10.31>"));
    EXPECT_TRUE(m.contains("flushyStartMsg=<410417>"));
    EXPECT_TRUE(m.contains("RESULT SUCCESS"));
    EXPECT_TRUE(logged("hasFlushy=<True>"));
    EXPECT_TRUE(logged("useFlushy=<True>"));
    EXPECT_TRUE(logged("FLUSH_ERASE_PAGE_0x000800 OK"));
    EXPECT_TRUE(logged("FLUSH_WRITE_ROW_0x000F00 OK"));
    EXPECT_FALSE(logged(" FAIL"));
    // Boot-loader rows came through the flash service (the boot loader never writes them), the
    // others through the boot loader.
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
    // An exact count: a blank row sent to the boot loader, a row sent twice or a boot-loader row
    // sent this way would each make it too high.
    EXPECT_EQ(boot->rowsWritten(), dataRowsOutsideBootLoader(FW_BuiltInLines()));
    EXPECT_EQ(deviceVersion(), "G10.32");
    EXPECT_FALSE(UPD_State().running);
    EXPECT_EQ(view.sounds.last(), SND_Name(17));
}

TEST_F(FwSim, BootLoaderFailuresAreReportedAndTheDeviceRestarted)
{
    struct Case {
        QString setting;
        quint32 code;
        QString text;
        int rowsAtMost;
    } cases[] = {
        {"boot.version=0416", 801, "FLUSHY error 410416", 0},
        {"boot.fault.wrongStart=1", 801, "FLUSHY error 610417", 0},
        {"boot.fault.eraseTimeout=1", 803, "FLUSHY ERASE TIMEOUT", 0},
        {"boot.fault.programTimeout=1", 807, "FLUSHY PROGRAM TIMEOUT", 1},
        // The cable pulled: the bridge is gone, and that is the error, not the step it broke.
        {"boot.fault.pullAfterRows=5", 711, "BRIDGE LOST", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        TearDown();
        SetUp();
        start({c.setting});
        EXPECT_FALSE(UPD_Run());
        const QString err = QStringLiteral("(%1)=<%2>").arg(c.code).arg(c.text);
        EXPECT_TRUE(memo().contains("ERROR" + err));
        EXPECT_TRUE(memo().contains("RESULT ERROR (E" + err.mid(1)));
        EXPECT_LE(boot->rowsWritten(), c.rowsAtMost);
        EXPECT_EQ(view.sounds.last(), SND_Name(30));
        // Never dressed as finished: the bar stays where the run stopped, the box says what the
        // device holds and what to do.
        EXPECT_TRUE(memo().contains("FIRMWARE FAILED"));
        EXPECT_FALSE(memo().contains("FIRMWARE FINISHED"));
        EXPECT_LT(view.prop("PB_Flash", TViewProp::ProgressPos).toInt(), view.prop("PB_Flash", TViewProp::ProgressMax).toInt());
        ASSERT_FALSE(view.dialogs.isEmpty());
        const QString box = view.dialogs.last().text;
        EXPECT_TRUE(box.contains(c.text) && box.contains("device state: ") && box.contains("to do: ")) << box.toStdString();
    }
}

// Breaks the part of a LIVE run that the application's flash service carries out. The error must
// name the step, and what happens to the device afterwards depends on whether its boot loader may
// be damaged.
TEST_F(FwSim, LiveStopsAtTheFirstStepTheApplicationDidNotDo)
{
    // Flash-service requests of a LIVE run: 1 and 2 geometry, 3 the erase, 4 to 11 the rows.
    struct Case {
        QStringList settings;
        QString error;
        // Tells whether the word at 0x000900 differs after the run. A refused erase leaves it
        // alone; an erase that was done but not answered changes it, though both end in error 813.
        // Request 4 writes row 0x000800, so refusing request 5 fails at 0x000900 with the erase
        // already done.
        bool bootRowsTouched;
    } cases[] = {
        {{"app.fault.flashRefuse=2"}, "ERROR(811)=<FLUSH INFO MISMATCH 0000 00000000 00000000 0000 0000 0000 0000 0000 0000 0000 0000>", false},
        {{"app.fault.fromFlashRequest=2", "app.fault.badChecksum=1"},
         "ERROR(811)=<FLUSH INFO MISMATCH 0000 00000000 00000000 0000 0000 0000 0000 0000 0000 0000 0000>", false},
        {{"app.fault.flashRefuse=3"}, "ERROR(813)=<FLUSH ERASE FAILED 0x000800: RECOVER BY IN-CIRCUIT PROGRAMMER, KEEP DEVICE POWERED>", false},
        {{"app.fault.fromFlashRequest=3", "app.fault.noReply=1"},
         "ERROR(813)=<FLUSH ERASE FAILED 0x000800: RECOVER BY IN-CIRCUIT PROGRAMMER, KEEP DEVICE POWERED>", true},
        {{"app.fault.flashRefuse=5"}, "ERROR(814)=<FLUSH WRITE FAILED 0x000900: RECOVER BY IN-CIRCUIT PROGRAMMER, KEEP DEVICE POWERED>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.join(' ').toStdString());
        TearDown();
        SetUp();
        start(c.settings);
        // Read after start() and before the run, as the reference for bootRowsTouched.
        const quint32 bootWord = dev->flash.read(0x000900);
        EXPECT_FALSE(UPD_Run());
        const QStringList m = memo();
        EXPECT_TRUE(m.contains(c.error)) << m.join('\n').toStdString();
        EXPECT_FALSE(m.contains("RESULT SUCCESS"));
        // mid(6) drops "ERROR(", so "ERROR(811)=<...>" is looked for as "RESULT ERROR
        // (E811)=<...>".
        EXPECT_TRUE(m.contains("RESULT ERROR (E" + c.error.mid(6)));
        // The application area was never erased; the boot loader only where the run said so.
        EXPECT_NE(dev->flash.read(0x001000), TSimFlash::Erased);
        EXPECT_EQ(dev->flash.read(0x000900) != bootWord, c.bootRowsTouched);
        EXPECT_EQ(boot->starts(), 0);
        // Error 813 counts as damage even where the erase was refused, because the same error is
        // reported when the erase took place and only its reply was lost.
        const bool damaged = c.error.startsWith("ERROR(813)") || c.error.startsWith("ERROR(814)");
        // A broken boot loader is not restarted into: no pin moved; otherwise the restart pulse ran.
        EXPECT_EQ(SIM_Bridge()->pinTransfers == 0, damaged);
        EXPECT_EQ(m.contains("device not restarted: keep it powered and update it with Flash/Experimental=0 (in-circuit programmer)"),
                  damaged);
    }
}

// After an erase time-out the run still sends its next command, but must stop before the first
// row. The return value is not looked at here; the time-out case among the boot-loader failures
// covers it.
TEST_F(FwSim, EraseTimeoutStillPreparesAndSendsNoRow)
{
    start({"boot.fault.eraseTimeout=1"});
    setOption("Flash", "Debug", "1");
    UPD_Run();
    EXPECT_TRUE(memo().contains("cmd 650000"));
    EXPECT_TRUE(memo().contains("cmd 690000"));   // "i" follows the time-out
    EXPECT_EQ(boot->rowsWritten(), 0);
    EXPECT_FALSE(logged("PROG 0x"));
}

TEST_F(FwSim, BadImagesFailBeforeTheDeviceIsTouched)
{
    start();
    const QString bad = writeFile("bad.hex", {":020000040000FA", ":0400000000010203F5", ":00000001FF"});
    EXPECT_FALSE(UPD_Run(bad));
    EXPECT_TRUE(memo().contains("ERROR(706)=<IHEX READ ERROR 405>"));

    const QString small = writeFile("small.hex", {":020000040000FA", ":0400000000010203F6", ":00000001FF"});
    UPD_ResetState();
    EXPECT_FALSE(UPD_Run(small));
    EXPECT_TRUE(memo().contains("ERROR(708)=<STRANGE LEA DETECTED 0x00000003>"));
    EXPECT_FALSE(memo().contains("MODE=<LIVE>"));

    // The first 10,000 lines of the built-in image load without a fault of their own: the
    // missing end record is what shows the file was cut.
    const QStringList full = FW_BuiltInLines();
    UPD_ResetState();
    EXPECT_FALSE(UPD_Run(writeFile("cut.hex", full.mid(0, 10000))));
    EXPECT_TRUE(memo().contains("ERROR(706)=<IHEX READ ERROR 309>"));
    UPD_ResetState();
    EXPECT_FALSE(UPD_Run(writeFile("joined.hex", full + full.mid(0, 3))));
    EXPECT_TRUE(memo().contains("ERROR(706)=<IHEX READ ERROR 310>"));
    EXPECT_FALSE(memo().contains("MODE=<LIVE>"));

    UPD_ResetState();
    EXPECT_FALSE(UPD_Run(dir.filePath("missing.hex")));
    EXPECT_TRUE(memo().contains("FIRMWARE FAILED"));
    EXPECT_FALSE(memo().contains("FIRMWARE FINISHED"));
    EXPECT_FALSE(memo().contains("RESULT SUCCESS"));
    EXPECT_TRUE(memo().contains("device state: unchanged"));

    EXPECT_TRUE(flashHolds(FW_GeneratedLines("G10.31")));
    EXPECT_EQ(deviceVersion(), "G10.31");
}

// Without the flash service the application cannot renew the boot loader, so the run goes through
// the in-circuit programmer. That path closes with "result:OK" where a LIVE run closes with
// "RESULT SUCCESS".
TEST_F(FwSim, WithoutTheFlashServiceTheInCircuitPathWritesTheBootLoader)
{
    start({"boot.service=0"});
    EXPECT_TRUE(UPD_Run());
    EXPECT_TRUE(logged("hasFlushy=<False>"));
    EXPECT_FALSE(memo().contains("MODE=<LIVE>"));
    EXPECT_TRUE(memo().contains("result:OK"));
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
    EXPECT_EQ(deviceVersion(), "G10.32");
}

TEST_F(FwSim, MissingExecutiveTravelsAsExtraRowsThroughTheBootLoader)
{
    start({"boot.service=0", "executive=0"});
    EXPECT_TRUE(UPD_Run());
    EXPECT_TRUE(memo().contains("MODE=<PRIME>"));
    EXPECT_TRUE(memo().contains("result:OK"));
    EXPECT_NE(dev->flash.read(TSimFlash::ExecBase), TSimFlash::Erased);
    // The image alone accounts for dataRowsOutsideBootLoader() rows, so anything above that count
    // must be rows of the executive.
    EXPECT_GT(boot->rowsWritten(), dataRowsOutsideBootLoader(FW_BuiltInLines()));   // the executive's too
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
}

// The closing result line has to take in errors of the whole run and not just those the programmer
// recorded, or this run would end in "result:OK".
TEST_F(FwSim, InCircuitRunReportsFailWhenOnlyTheRunRecordedAnError)
{
    // The programmer's record stays clean; the boot loader's start message is wrong.
    start({"boot.service=0", "boot.fault.wrongStart=1"});
    EXPECT_FALSE(UPD_Run());
    EXPECT_TRUE(memo().contains("ERROR(801)=<FLUSHY error 610417>"));
    EXPECT_TRUE(memo().contains("result:FAIL"));
    EXPECT_FALSE(memo().contains("result:OK"));
}

TEST_F(FwSim, DeviceWithoutVersionIsRecoveredAndASecondClickStartsNoSecondRun)
{
    start({"app.fault.emptyVersion=1"});
    bool tried = false, second = true;
    clock.clock.setPump([&tried, &second] {
        if (!tried && UI_Busy) {
            tried = true;
            second = UPD_Run();   // a queued click on the update button
        }
    });
    EXPECT_TRUE(UPD_Run());
    clock.clock.setPump({});
    EXPECT_TRUE(tried);
    EXPECT_FALSE(second);
    EXPECT_TRUE(memo().contains("RECOVER  ==> G10.32"));
    EXPECT_FALSE(memo().contains("current version=<>"));
    EXPECT_TRUE(memo().contains("RESULT SUCCESS"));
    EXPECT_FALSE(UI_Busy);
}

// The service is still detected; the option only decides that it is not used.
TEST_F(FwSim, ExperimentalSwitchOffTakesTheInCircuitPath)
{
    start();
    setOption("Flash", "Experimental", "0");
    UPD_Run();
    EXPECT_TRUE(logged("hasFlushy=<True>"));
    EXPECT_TRUE(logged("useFlushy=<False>"));
    EXPECT_FALSE(memo().contains("MODE=<LIVE>"));
}

// The run's stamps come from the clock it runs on: on the virtual clock start, end and duration
// agree with the time the update took there.
TEST_F(FwSim, StartEndAndDurationFollowTheRunsClock)
{
    start();
    const QDateTime before = clock.clock.localTime();
    EXPECT_TRUE(UPD_Run());
    // Finds the first memo line with the tag and parses the rest of it. Without such a line it
    // returns an invalid time, which the ASSERT below catches before any arithmetic is done with
    // it.
    auto stamp = [this](const QString& tag) {
        for (const QString& l : memo())
            if (l.startsWith(tag))
                return QDateTime::fromString(l.mid(tag.size()), QStringLiteral("yyyy-MM-dd_HH:mm:ss"));
        return QDateTime();
    };
    const QDateTime begun = stamp(QStringLiteral("start:")), ended = stamp(QStringLiteral("end:"));
    ASSERT_TRUE(begun.isValid() && ended.isValid());
    // A run begun at 10:00:00.700 is stamped 10:00:00, 700 ms before the time noted here; 999 ms
    // is the most that cutting to whole seconds can take off.
    EXPECT_GE(begun, before.addMSecs(-999));   // the stamp shows whole seconds
    EXPECT_LE(ended, clock.clock.localTime());
    EXPECT_GT(begun.secsTo(ended), 0);         // erasing and writing take their time
    EXPECT_TRUE(memo().contains(QStringLiteral("duration:") + FMT_Duration(quint32(begun.secsTo(ended)), false)));
}

TEST_F(FwSim, FlashServiceGeometryThatDoesNotFitTheChipCountsAsNoFlashService)
{
    // Fields of the geometry reply (capa 0-1, eraseLo 2-5, eraseHi 6-9, boot rows 10-13,
    // pagRows 14-15, rowBytes 16-17, rowAdr 18-19, rows 20-21) rewritten with valid checksums,
    // in both geometry reads of the run. The in-circuit path needs none of them: it takes the
    // chip's own, as for a firmware without the service, whether LIVE is allowed or not.
    const char* rewrites[] = {
        "10.0701@6=FFFFFF7F",   // an erase end that meant thousands of erase requests
        "10.0701@2=00000000",   // the running application's own rows
        "10.0701@14=0000",      // an erase loop that never advances
        "10.0701@18=0100",
        "10.0701@20=FFFF",
        "10.0701@10=0F000800",  // boot rows the wrong way round
    };
    for (const char* rewrite : rewrites) {
        for (const char* experimental : {"1", "0"}) {
            SCOPED_TRACE(std::string(rewrite) + " Experimental=" + experimental);
            TearDown();
            SetUp();
            start({QStringLiteral("app.fault.rewrite=") + QLatin1String(rewrite)});
            setOption("Flash", "Debug", "1");
            setOption("Flash", "Experimental", experimental);
            EXPECT_TRUE(UPD_Run()) << memo().join(u'\n').toStdString();
            EXPECT_TRUE(logged("flash service geometry implausible, taken as no flash service: "));
            EXPECT_TRUE(logged("hasFlushy=<False>"));
            EXPECT_FALSE(logged("FLUSH_ERASE_PAGE"));
            EXPECT_FALSE(memo().contains("MODE=<LIVE>"));
            EXPECT_TRUE(memo().contains("result:OK"));
            EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        }
    }
}

TEST_F(FwSim, StopRequestEndsTheRunAtASafePointAndTheNextRunFinishesTheJob)
{
    struct Case {
        const char* what;
        QStringList settings;
        std::function<bool()> when;   // the stop is asked for once this holds; empty: before the run
        QString deviceState;
        QString versionAfter;         // "" when the application does not answer
        QString nextMode;             // the path the next run takes
    } cases[] = {
        {"before the run", {}, {}, "device state: unchanged", "G10.31", "MODE=<LIVE>"},
        {"in-circuit, before the erase", {"boot.service=0"}, [] { return UI_Busy; }, "device state: unchanged", "G10.31", ""},
        {"LIVE, while the boot loader is renewed", {}, [this] { return memo().contains("MODE=<LIVE>"); },
         "device state: boot loader renewed, the application unchanged (the device restarts into it)", "G10.31", "MODE=<LIVE>"},
        {"RECOVERY, during the rows", {"firmware=blank", "executive=1"},
         [this] { return dev->flash.read(0x000F00) != TSimFlash::Erased; },
         "device state: erased by the in-circuit programmer, without an application (its boot loader may be incomplete)", "",
         "MODE=<RECOVERY>"},
        // The boot loader that LIVE renewed is intact and running: the next run programs through
        // it, no pin moves but the restart pulse's.
        {"LIVE, during the application rows", {}, [this] { return boot->rowsWritten() >= 10; },
         "device state: waiting in its boot loader, the application erased and only partly written", "", "MODE=<BOOTLOADER>"},
    };
    // Ctrl-C of qrsflash, and the window's ABORT (which only exists once the run is under way).
    for (const bool button : {false, true}) {
    for (const Case& c : cases) {
        if (button && !c.when)
            continue;
        SCOPED_TRACE(std::string(c.what) + (button ? " (ABORT)" : " (stop request)"));
        TearDown();
        SetUp();
        start(c.settings);
        auto ask = [button] { button ? void(UI_RequestAbort()) : UPD_RequestStop(); };
        bool asked = !c.when;
        if (asked)
            ask();
        clock.clock.setPump([&] {
            if (!asked && c.when()) {
                asked = true;
                ask();
            }
        });
        EXPECT_FALSE(UPD_Run());
        clock.clock.setPump({});
        const QStringList m = memo();
        EXPECT_TRUE(UPD_State().interrupted);
        EXPECT_TRUE(m.contains("ERROR(710)=<UPDATE INTERRUPTED>")) << m.join('\n').toStdString();
        EXPECT_TRUE(m.contains(c.deviceState)) << m.join('\n').toStdString();
        EXPECT_FALSE(m.contains("RESULT SUCCESS") || m.contains("result:OK"));
        EXPECT_FALSE(UI_Busy);
        EXPECT_EQ(deviceVersion(), c.versionAfter);
        EXPECT_EQ(m.filter("to do: ").size(), 1);

        UPD_ResetState();
        const int pinsBefore = SIM_Bridge()->pinTransfers;
        EXPECT_TRUE(UPD_Run()) << memo().join('\n').toStdString();
        EXPECT_TRUE(c.nextMode.isEmpty() || memo().contains(c.nextMode)) << memo().join('\n').toStdString();
        if (c.nextMode == "MODE=<BOOTLOADER>")
            EXPECT_LE(SIM_Bridge()->pinTransfers - pinsBefore, 4);
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        EXPECT_EQ(deviceVersion(), "G10.32");
    }
    }
}
