// The simulated device as the tool's own code meets it: how it comes up after a reset with and
// without a host talking to its boot loader, and the frame fault switches set in its state file.
#include "fwfixture.h"

#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/firmware/update.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "sim/simstate.h"
#include "usLib/serobj.h"
#include "utLib/osfile.h"

#include <QFile>


namespace {

// The generated G10.31 image with its reset vector leading into the boot loader (GOTO 0x000800)
// instead of the application, as a firmware that always passes through its boot loader is built.
QStringList imageStartingInTheBootLoader()
{
    QStringList lines = FW_GeneratedLines(QStringLiteral("G10.31"));
    for (QString& l : lines) {
        if (l.mid(3, 6) != QLatin1String("000000"))   // the first data record at address 0
            continue;
        QByteArray rec = QByteArray::fromHex(l.mid(1).toLatin1());
        rec[4] = char(0x00);   // instruction 0: low address byte, address bits 8..15, opcode
        rec[5] = char(0x08);
        rec[6] = char(0x04);
        quint8 sum = 0;
        for (int i = 0; i + 1 < rec.size(); ++i)
            sum = quint8(sum + quint8(rec[i]));
        rec[rec.size() - 1] = char(quint8(-sum));
        l = QLatin1Char(':') + QString::fromLatin1(rec.toHex().toUpper());
        break;
    }
    return lines;
}

} // namespace

TEST_F(FwSim, ResetIntoTheBootLoaderStartsACompleteApplicationWhenNoHostTalks)
{
    start({"firmware=" + writeFile("viaboot.hex", imageStartingInTheBootLoader())});
    ASSERT_EQ(dev->resetVectorTarget(), 0x800);

    // Power-up: the boot loader listens for the host first, then starts the application. (One
    // request: the identity read's repeat would already come after the window.)
    EXPECT_EQ(DEV_DecodeInfo(DEV_Request(DEV_CMD_STATE, 0x0200)).vers, "");
    clock.clock.advanceMs(qint64(TSimBoot::CommandWindowNs / 1'000'000));
    EXPECT_EQ(deviceVersion(), "G10.31");
    EXPECT_EQ(dev->run(), TSimDevice::Run::Application);
    EXPECT_EQ(boot->starts(), 1);
}

TEST_F(FwSim, UpdateCatchesTheBootLoaderOfADeviceThatStartsThroughIt)
{
    struct Case {
        QString service;
        QString mode;
        QString result;
    } cases[] = {
        {"boot.service=1", "MODE=<LIVE>", "RESULT SUCCESS"},
        {"boot.service=0", "MODE=<RECOVERY>", "result:OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service.toStdString());
        TearDown();
        SetUp();
        start({c.service, "firmware=" + writeFile("viaboot.hex", imageStartingInTheBootLoader())});
        clock.clock.advanceMs(qint64(TSimBoot::CommandWindowNs / 1'000'000));
        ASSERT_EQ(deviceVersion(), "G10.31");

        EXPECT_TRUE(UPD_Run());
        EXPECT_TRUE(memo().contains(c.mode));
        EXPECT_TRUE(memo().contains(c.result));
        EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        EXPECT_EQ(deviceVersion(), "G10.32");
    }
}

TEST_F(FwSim, BrokenUpdateLeavesTheDeviceInItsBootLoaderUntilTheNextRun)
{
    start({"boot.fault.pullAfterRows=5"});
    EXPECT_FALSE(UPD_Run());
    EXPECT_TRUE(memo().contains("ERROR(711)=<BRIDGE LOST>")) << memo().join('\n').toStdString();

    // Cable back in, the device powered up again: the application area was erased, so the
    // controller runs into the boot loader, which waits for the host however long it takes.
    restart({"boot.fault.pullAfterRows=0"});
    UPD_RestartPulse();
    clock.clock.advanceMs(3 * qint64(TSimBoot::CommandWindowNs / 1'000'000));
    EXPECT_EQ(deviceVersion(), "");
    EXPECT_EQ(dev->run(), TSimDevice::Run::BootLoader);

    // Without an application to ask, the next run goes through the boot loader and mends it.
    view.memoClear(QStringLiteral("MMO_FirmLog"));
    EXPECT_TRUE(UPD_Run());
    EXPECT_TRUE(memo().contains("result:OK"));
    EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
    EXPECT_EQ(deviceVersion(), "G10.32");
}

TEST_F(FwSim, FrameFaultSwitchesReachTheFrameLayersResults)
{
    struct Case {
        QString setting;
        qint32 result;
    } cases[] = {
        {"app.fault.noReply=1", DEV_ERR_NOREPLY},
        {"app.fault.badChecksum=1", DEV_ERR_CHECKSUM},
        {"app.fault.wrongCommand=1", DEV_ERR_COMMAND},
        {"app.fault.delayMs=100", DEV_OK},
        // Beyond the frame layer's 500 ms the read's repeat takes the late reply, within its own
        // 500 ms; beyond both there is none.
        {"app.fault.delayMs=700", DEV_OK},
        {"app.fault.delayMs=1200", DEV_ERR_NOREPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        TearDown();
        SetUp();
        start({c.setting});
        const QString version = deviceVersion();
        EXPECT_EQ(devLastError, c.result);
        EXPECT_EQ(version, c.result == DEV_OK ? "G10.31" : "");
    }
}

TEST_F(FwSim, EverySettingIsDocumentedAndItsDefaultAccepted)
{
    // A default its own check refuses would be dropped from every state file that is read back.
    SIM_RegisterAllKeys();
    ASSERT_FALSE(SIM_Keys().isEmpty());
    for (const TSimKey& k : SIM_Keys()) {
        SCOPED_TRACE(k.name.toStdString());
        EXPECT_FALSE(k.help.trimmed().isEmpty());
        if (k.check) {
            EXPECT_EQ(k.check(k.defaultValue), QString());
        }
    }
}

TEST_F(FwSim, TheStateFileFollowsTheDeviceAsItChanges)
{
    start();
    const QString path = SIM_State()->path();
    dev->flash.erasePage(TSimDevice::ApplicationBegin);
    serGetRxBytes();   // any driver call lets the device run, and it keeps what changed
    // The program dies without closing the device: the next one finds what the device held.
    SIM_Uninstall();
    ASSERT_TRUE(SIM_Install(path));
    EXPECT_EQ(SIM_Device()->flash.read(TSimDevice::ApplicationBegin), TSimFlash::Erased);
    EXPECT_NE(SIM_Device()->flash.read(0), TSimFlash::Erased);
}

TEST_F(FwSim, ADeviceHeldByAnotherProgramIsBusyAndNeverWrittenBack)
{
    start();
    const QString path = SIM_State()->path();
    serClose();
    SIM_Uninstall();
    // Another program has the device: it holds the lock beside the state file.
    TFileLock other;
    ASSERT_TRUE(other.take(path + ".lock"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    ASSERT_TRUE(SIM_Install(path));
    QStringList ports;
    serQueryPorts(ports, QString(), SER_FilterSystem, QString());
    EXPECT_TRUE(ports.filter("USB:").isEmpty()) << ports.join(' ').toStdString();
    EXPECT_FALSE(serOpen(QStringLiteral("QRS-480V [FT4XK2QA]"), 0, 500000, 8, 1, 0, 250, 1, 1));
    EXPECT_TRUE(logged("simulated device <" + path + ">: held by another program"));
    SIM_Device()->flash.bulkErase();
    EXPECT_TRUE(SIM_Save());
    SIM_Uninstall();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    // Once the other program lets go, the device is this program's again.
    other.release();
    ASSERT_TRUE(SIM_Install(path));
    EXPECT_TRUE(serOpen(QStringLiteral("QRS-480V [FT4XK2QA]"), 0, 500000, 8, 1, 0, 250, 1, 1));
}
