// The simulated controller holds the host to the silicon's rules: a host that breaks one gets
// what real hardware would give it, and the broken rule is named.
#include "picbench.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

bool mentions(const TSimPic& pic, const QString& part)
{
    for (const QString& v : pic.violations())
        if (v.contains(part))
            return true;
    return false;
}

// Entry into ICSP with the controller identified as family 1, ready for instructions.
void enterFamilyE()
{
    picClearError();
    picHoldInReset();
    TIM_WaitMillis(100);
    picEnterIcsp();
    picCfg().family = PIC_FAMILY_E;
}

TEST(SimPicRules, WriteWithoutUnlockSetsWrerr)
{
    TPicChipBench b;
    enterFamilyE();
    picExitResetVector();
    picSetNvmAddr(3, 2, 0x000400);
    picWriteSfr(10, 0x0728, 0x4003);
    picSix(0xA8E729);   // BSET NVMCON, #WR without NVMKEY 0x55, 0xAA
    picNop(5);
    TIM_WaitMillis(30);
    EXPECT_EQ(picReadNvmcon() & 0xA000, 0x2000);
    EXPECT_TRUE(mentions(b.pic, "without the NVMKEY unlock"));
}

TEST(SimPicRules, UnlockMustImmediatelyPrecedeWr)
{
    TPicChipBench b;
    b.dev.flash.program(0x000400, 0x000000);
    enterFamilyE();
    picExitResetVector();
    picSetNvmAddr(3, 2, 0x000400);
    picWriteSfr(10, 0x0728, 0x4003);
    picWriteSfr(1, 0x072E, 0x55);
    picWriteSfr(1, 0x072E, 0xAA);
    picMovLit(0, 0);    // one instruction too many
    picSix(0xA8E729);
    picNop(5);
    TIM_WaitMillis(30);
    EXPECT_EQ(b.dev.flash.read(0x000400), 0u);
    EXPECT_TRUE(mentions(b.pic, "without the NVMKEY unlock"));
}

TEST(SimPicRules, ResetVectorMustBeLeftFirst)
{
    TPicChipBench b;
    enterFamilyE();
    picMovLit(0, 0x1234);   // before NOP, NOP, NOP, GOTO 0x200
    const QByteArray block = picReadIdBlock(false);
    EXPECT_NE(quint16(quint8(block[0]) | quint8(block[1]) << 8), 0x183D);
    EXPECT_TRUE(mentions(b.pic, "reset vector"));
}

TEST(SimPicRules, TableReadNeedsItsNops)
{
    TPicChipBench b;
    enterFamilyE();
    picExitResetVector();
    picWriteSfr(0, 0x0054, 0xFF);
    picMovLit(6, 0);
    picMovLit(7, 0x0F88);
    picNop(1);
    picSix(0xBA0BB6);
    picNop(2);          // five are needed
    picRegout();
    EXPECT_TRUE(mentions(b.pic, "too soon after a table operation"));
}

TEST(SimPicRules, ClocksRightAfterEntryAreIgnored)
{
    TPicChipBench b;
    picBusWrite(0x11);
    picBusWrite(0x71);
    TIM_WaitMillis(5);
    picShiftMsb(0x4D434851, 32);
    TIM_WaitMillis(5);
    picBusWrite(picCfg().cBus & 0xFE);
    picShiftLsb(0, 5);   // without the 25 ms the controller needs
    EXPECT_TRUE(mentions(b.pic, "before the controller is ready"));
}

TEST(SimPicRules, WrongKeyLetsTheControllerRun)
{
    TPicChipBench b;
    picBusWrite(0x11);
    picBusWrite(0x71);
    TIM_WaitMillis(5);
    picShiftMsb(0x4D434852, 32);
    TIM_WaitMillis(5);
    picBusWrite(picCfg().cBus & 0xFE);
    EXPECT_EQ(b.pic.currentMode(), TSimPic::Mode::Running);
    EXPECT_TRUE(mentions(b.pic, "not accepted"));
}

TEST(SimPicRules, ProgrammingOnlyClearsBits)
{
    TPicChipBench b;
    picClearError();
    picHoldInReset();
    TIM_WaitMillis(100);
    picIdentify(false);
    QByteArray first(384, char(0xF0)), second(384, char(0x0F));
    ASSERT_TRUE(picWriteRow(0x000400, first));
    ASSERT_TRUE(picWriteRow(0x000400, second));
    EXPECT_EQ(b.dev.flash.read(0x000400), 0u);
}

TEST(SimPicRules, ErrorsOfTheNvmPaths)
{
    TSimPicConfig stuck;
    stuck.wrStuck = true;
    {
        TPicChipBench b(stuck);
        picClearError();
        picHoldInReset();
        picIdentify(false);
        EXPECT_FALSE(picWriteConfig(0xF80004, QByteArray::fromHex("CF")));
        EXPECT_EQ(picCfg().err.cod, 301u);
        EXPECT_EQ(picCfg().err.msg, QStringLiteral("CONFIG WRITE FAILED 0xF80004:0xCF"));
    }
    {
        TPicChipBench b;
        picClearError();
        picHoldInReset();
        picIdentify(false);
        // A row beyond program memory: the controller refuses it with WRERR.
        EXPECT_FALSE(picWriteRow(0x060000, QByteArray(384, char(0))));
        EXPECT_EQ(picCfg().err.cod, 406u);
        EXPECT_TRUE(picCfg().err.msg.startsWith(QStringLiteral("ICSP WRITE 0x"))) << picCfg().err.msg.toStdString();
    }
}

// The pin hand-over rules: each breach is named; the programmer's own sequences break none.
TEST(SimPicRules, PinHandOverBreachesAreNamed)
{
    const struct {
        const char* what;
        std::function<void()> breach;
        const char* named;
    } cases[] = {
        {"pins driven while the application runs", [] { picBusWrite(0x70); }, "while the application runs"},
        {"PGD taken back before the next clock edge",
         [] {
             enterFamilyE();
             picExitResetVector();
             picRegout();
             picBusWrite(quint8((picCfg().cBus | 0x40) & ~0x04));
         },
         "after a REGOUT"},
        {"PGD released after the executive's turnaround",
         [] {
             picHoldInReset();
             TIM_WaitMillis(100);
             picEnterEicsp();
             picShiftMsb(0xB001, 16);   // QVER without releasing PGD with its last bit
             TIM_WaitMicros(200);
             picBusWrite(quint8(picCfg().cBus & ~0x44));
         },
         "after the executive command's last clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPicChipBench b;
        picClearError();
        c.breach();
        EXPECT_TRUE(mentions(b.pic, c.named)) << b.pic.violations().join('\n').toStdString();
    }
    // The same steps done by the programmer itself.
    TPicChipBench b;
    enterFamilyE();
    picExitResetVector();
    picRegout();
    picSix(0x000000);
    picEnterEicsp();
    picQueryVersion();
    EXPECT_TRUE(picOk());
    EXPECT_TRUE(b.pic.violations().isEmpty()) << b.pic.violations().join('\n').toStdString();
}

// The weak cell keeps its bits at 1 whichever way the word is programmed; loading a kept state
// is not programming.
TEST(SimPicRules, WeakCellKeepsItsBits)
{
    TSimFlash flash;
    flash.weakAddr = 0x000C40;
    flash.weakMask = 0x000040;
    EXPECT_TRUE(flash.programRow(0x000C00, QVector<quint32>(128, 0x886BA0)));
    EXPECT_EQ(flash.read(0x000C40), 0x886BE0u);
    EXPECT_EQ(flash.read(0x000C42), 0x886BA0u);
    EXPECT_TRUE(flash.burn(0x000C40, 0));
    EXPECT_EQ(flash.read(0x000C40), 0x000040u);
    EXPECT_TRUE(flash.program(0x000C40, 0));
    EXPECT_EQ(flash.read(0x000C40), 0u);
}

} // namespace
