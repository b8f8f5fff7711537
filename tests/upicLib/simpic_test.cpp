// The simulated controller holds the host to the silicon's rules: a host that breaks one gets
// what real hardware would give it, and the broken rule is named.
#include "picbench.h"

#include <gtest/gtest.h>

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
    picBusWrite(0x70);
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
    picBusWrite(0x70);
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
    picBusWrite(0x70);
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
    picBusWrite(0x70);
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
        picBusWrite(0x70);
        picIdentify(false);
        EXPECT_FALSE(picWriteConfig(0xF80004, QByteArray::fromHex("CF")));
        EXPECT_EQ(picCfg().err.cod, 301u);
        EXPECT_EQ(picCfg().err.msg, QStringLiteral("CONFIG WRITE FAILED 0xF80004:0xCF"));
    }
    {
        TPicChipBench b;
        picClearError();
        picBusWrite(0x70);
        picIdentify(false);
        // A row beyond program memory: the controller refuses it with WRERR.
        EXPECT_FALSE(picWriteRow(0x060000, QByteArray(384, char(0))));
        EXPECT_EQ(picCfg().err.cod, 406u);
        EXPECT_TRUE(picCfg().err.msg.startsWith(QStringLiteral("ICSP WRITE 0x"))) << picCfg().err.msg.toStdString();
    }
}

} // namespace
