// The clock seam: every tick, counter value and wait of the program goes through one clock.
// The real clock follows std::chrono::steady_clock and handles pending window messages while it
// waits; the virtual clock (tests, simulator time model) jumps forward instantly, so long device
// waits cost nothing and runs are deterministic.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <functional>

class TClock {
public:
    virtual ~TClock() = default;

    // Monotonic time in nanoseconds since the clock's origin.
    virtual qint64 nowNs() const = 0;

    // Waits until nowNs() >= t, handling pending window messages in between (TIM_Wait...).
    virtual void waitUntilNs(qint64 t) = 0;

    // Blocks until nowNs() >= t without handling window messages: a receive wait that has
    // nothing to do until bytes arrive or the deadline passes.
    virtual void sleepUntilNs(qint64 t) = 0;

    virtual bool isVirtual() const = 0;

    // The local date and time: the system's on the real clock; on the virtual clock a time of
    // day that advances with nowNs(), so stamps and durations agree with the run's own time.
    virtual QDateTime localTime() const = 0;

    // Handles pending window messages once (no-op until a pump hook is set).
    void pump() const
    {
        if (pumpHook)
            pumpHook();
    }
    void setPump(std::function<void()> hook) { pumpHook = std::move(hook); }

private:
    std::function<void()> pumpHook;
};

class TRealClock final : public TClock {
public:
    TRealClock();
    qint64 nowNs() const override;
    void waitUntilNs(qint64 t) override;
    void sleepUntilNs(qint64 t) override;
    bool isVirtual() const override { return false; }
    QDateTime localTime() const override { return QDateTime::currentDateTime(); }

private:
    qint64 originNs;
};

class TVirtualClock final : public TClock {
public:
    explicit TVirtualClock(qint64 startNs = 1'000'000'000) : now(startNs), localSetAtNs(startNs) {}
    qint64 nowNs() const override { return now; }
    void waitUntilNs(qint64 t) override;
    void sleepUntilNs(qint64 t) override;
    bool isVirtual() const override { return true; }
    QDateTime localTime() const override { return localSet.addMSecs((now - localSetAtNs) / 1'000'000); }

    // The local time is t now and advances with the clock from here on.
    void setLocalTime(const QDateTime& t)
    {
        localSet = t;
        localSetAtNs = now;
    }

    void advanceNs(qint64 dt) { if (dt > 0) now += dt; }
    void advanceMs(qint64 ms) { advanceNs(ms * 1'000'000); }

private:
    qint64 now;
    qint64 localSetAtNs;
    QDateTime localSet = QDateTime(QDate(2026, 1, 1), QTime(0, 0));   // the same in every run
};

// The process-wide clock; nullptr restores the real clock. The caller keeps ownership.
void TIM_SetClock(TClock* clock);
TClock& TIM_Clock();

// Frequency of the high-resolution counter in counts per second.
constexpr qint64 TIM_CounterFrequency = 10'000'000;

quint32 TIM_Ticks();                          // millisecond tick count (wraps at 32 bits)
qint64 TIM_Counter();                         // high-resolution counter (TIM_CounterFrequency)
qint64 TIM_MicrosToCounts(qint64 micros);     // micros * frequency / 1 000 000
void TIM_WaitMicros(qint64 micros);           // waits, handling pending window messages
void TIM_WaitMillis(quint32 millis);          // waits until tick count reaches start + millis

// RAII helper for tests: installs a virtual clock for the lifetime of the object.
class TScopedVirtualClock {
public:
    explicit TScopedVirtualClock(qint64 startNs = 1'000'000'000) : clock(startNs) { TIM_SetClock(&clock); }
    ~TScopedVirtualClock() { TIM_SetClock(nullptr); }
    TVirtualClock clock;
};
