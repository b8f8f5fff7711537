#include "utLib/clock.h"
#include "utLib/fmt.h"

#include <gtest/gtest.h>

TEST(Clock, VirtualWaitsJumpAndPumpOnce)
{
    TScopedVirtualClock v;
    int pumps = 0;
    v.clock.setPump([&] { ++pumps; });
    const quint32 t0 = TIM_Ticks();
    TIM_WaitMillis(8000);
    EXPECT_EQ(TIM_Ticks() - t0, 8000u);
    EXPECT_EQ(pumps, 1);
    const qint64 c0 = TIM_Counter();
    TIM_WaitMicros(250);
    EXPECT_EQ(TIM_Counter() - c0, TIM_MicrosToCounts(250));
}

// The time of day moves with the virtual clock, and only with it; the program reads it through
// FMT_Now unless a test pins that.
TEST(Clock, VirtualTimeOfDayAdvancesWithTheClock)
{
    TScopedVirtualClock v;
    const QDateTime first = FMT_Now();
    EXPECT_EQ(first, v.clock.localTime());
    TIM_WaitMillis(1500);
    EXPECT_EQ(first.msecsTo(FMT_Now()), 1500);

    const QDateTime set(QDate(2026, 12, 20), QTime(23, 59, 59));
    v.clock.setLocalTime(set);
    EXPECT_EQ(FMT_Now(), set);
    v.clock.advanceMs(2500);
    EXPECT_EQ(FMT_Now(), QDateTime(QDate(2026, 12, 21), QTime(0, 0, 1, 500)));

    FMT_SetNow([] { return QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)); });
    EXPECT_EQ(FMT_Now(), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
    FMT_SetNow(nullptr);
    EXPECT_EQ(FMT_Now(), v.clock.localTime());
}

TEST(Clock, MicrosToCountsUsesTheCounterFrequency)
{
    EXPECT_EQ(TIM_MicrosToCounts(1000), TIM_CounterFrequency / 1000);
    EXPECT_EQ(TIM_MicrosToCounts(1000000), TIM_CounterFrequency);
}

TEST(Clock, RealWaitPumpsUntilTheTickCountReachesTheTarget)
{
    TRealClock real;
    TIM_SetClock(&real);
    int pumps = 0;
    real.setPump([&] { ++pumps; });
    const qint64 t0 = real.nowNs();
    TIM_WaitMillis(5);
    EXPECT_GE(real.nowNs() - t0, 4'000'000);
    EXPECT_GE(pumps, 1);
    TIM_SetClock(nullptr);
}
