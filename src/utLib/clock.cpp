#include "utLib/clock.h"

#include <chrono>
#include <thread>

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TClock* currentClock = nullptr;

} // namespace

TRealClock::TRealClock() : originNs(0) {}

qint64 TRealClock::nowNs() const { return steadyNs() - originNs; }

void TRealClock::waitUntilNs(qint64 t)
{
    // Short waits (bit timing of the in-circuit programmer) are kept precise; longer ones sleep in
    // slices of at most 1 ms so window messages are served while the wait goes on.
    constexpr qint64 spinLimitNs = 50'000;
    for (;;) {
        pump();
        const qint64 left = t - nowNs();
        if (left <= 0)
            return;
        if (left <= spinLimitNs)
            continue;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<qint64>(left - spinLimitNs / 2, 1'000'000)));
    }
}

void TRealClock::sleepUntilNs(qint64 t)
{
    const qint64 left = t - nowNs();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void TVirtualClock::waitUntilNs(qint64 t)
{
    pump();
    if (t > now)
        now = t;
}

void TVirtualClock::sleepUntilNs(qint64 t)
{
    if (t > now)
        now = t;
}

void TIM_SetClock(TClock* clock) { currentClock = clock; }

TClock& TIM_Clock()
{
    static TRealClock realClock;
    return currentClock ? *currentClock : realClock;
}

quint32 TIM_Ticks() { return quint32(TIM_Clock().nowNs() / 1'000'000); }

qint64 TIM_Counter() { return TIM_Clock().nowNs() / (1'000'000'000 / TIM_CounterFrequency); }

qint64 TIM_MicrosToCounts(qint64 micros) { return micros * TIM_CounterFrequency / 1'000'000; }

void TIM_WaitMicros(qint64 micros)
{
    TClock& clock = TIM_Clock();
    clock.waitUntilNs(clock.nowNs() + micros * 1000);
}

void TIM_WaitMillis(quint32 millis)
{
    // Waits until the tick count reaches start + millis, compared without sign as the tick count
    // wraps; the clock itself is monotonic, so the target in nanoseconds says the same.
    TClock& clock = TIM_Clock();
    const qint64 startMs = clock.nowNs() / 1'000'000;
    clock.waitUntilNs((startMs + qint64(millis)) * 1'000'000);
}
