#include "utLib/clock.h"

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
