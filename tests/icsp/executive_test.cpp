// The simulator's stand-in executive and the rows the recovery makes of it.
#include "myProg/firmware/icsp.h"
#include "sim/simbackend.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/fil.h"

#include <gtest/gtest.h>

namespace {

TEST(IcspExecutive, BuiltInImageGivesSixteenRowsFromExecutiveMemory)
{
    QStringList lines;
    ASSERT_TRUE(FIL_LoadResource(QLatin1String(ICSP_ExecutiveName), &lines));
    QByteArray image(int(HEX_ExecSize), HEX_Blank);
    THEX_LOAD r;
    ASSERT_EQ(hLoadFromTSLHex(lines, image, nullptr, HEX_ExecOffset, HEX_ExecOffset, HEX_ExecMax, false, r), 0u);
    EXPECT_EQ(r.aLo, 0x1000000u);   // program memory 0x800000
    EXPECT_EQ(r.count, 4168u);
    EXPECT_EQ(r.aHi, 0x1001FE7u);
    picResetUnit();
    picCfg().curChip = picChip(PIC_CHIP_PIC24EP512GP806);
    // The stand-in is the simulator's: without the simulated device it is not offered.
    QStringList extra;
    EXPECT_FALSE(ICSP_LoadExecutive(extra));
    EXPECT_TRUE(extra.isEmpty());
    ASSERT_TRUE(SIM_Install());
    ASSERT_TRUE(serOpen(QStringLiteral("QRS-480V [FT4XK2QA]"), 0, 500000, 8, 1, 0, 250, 1, 1));
    ASSERT_TRUE(ICSP_LoadExecutive(extra));
    serClose();
    SIM_Uninstall();
    ASSERT_EQ(extra.size(), 16);
    EXPECT_TRUE(extra.first().startsWith(QStringLiteral("0x800000:")));
    EXPECT_TRUE(extra.last().startsWith(QStringLiteral("0x800F00:")));
    // The identification words at 0x800FF0: instruction 120 of the last row, packed.
    const QByteArray last = QByteArray::fromHex(extra.last().section(':', 1).toLatin1());
    ASSERT_EQ(last.size(), 384);
    EXPECT_EQ(last.mid(120 / 2 * 6, 6).toHex().toUpper(), QByteArray("DD0000003100"));
    // Rows the image never touches stay empty after ":".
    int empty = 0;
    for (const QString& l : extra)
        empty += l.endsWith(':') ? 1 : 0;
    EXPECT_EQ(empty, 6);   // rows 9..14
}

} // namespace
