#pragma once

#include "app/runtime.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace cu::test
{

// A clock that only moves when told to; the TestPump advances it on every pass, so a
// fifteen-second Wacht costs a few hundred event passes instead of fifteen seconds.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 12, 22), QTime(14, 5, 33)))
        : now_(start)
    {
    }
    double secondsSinceMidnight() const override
    {
        return now_.time().msecsSinceStartOfDay() / 1000.0;
    }
    QDateTime now() const override { return now_.addMSecs(-now_.time().msec()); }
    void advance(qint64 ms) { now_ = now_.addMSecs(ms); }
    void set(const QDateTime &t) { now_ = t; }
    QDateTime exact() const { return now_; }

private:
    QDateTime now_;
};

// Handles the events that are pending, without waiting for more, then moves the virtual clock
// on by a fixed step: a pass costs no real time, however long the virtual wait. What a test
// wants to happen later it schedules in virtual time (after, onPass), never on a real timer;
// only a test that waits on another process gives each pass some real time (setRealWait).
class TestPump final : public EventPump
{
public:
    explicit TestPump(VirtualClock &clock, qint64 stepMs = 50) : clock_(clock), step_(stepMs) {}
    void processPending(std::chrono::milliseconds maxWait) override;
    int passes() const { return passes_; }
    // The longest sleep the last pass was allowed: the time left of the wait that called it.
    std::chrono::milliseconds lastMaxWait() const { return lastMaxWait_; }
    void setStep(qint64 ms) { step_ = ms; }
    // For a test that waits on another process, whose work takes real time: each pass then
    // also waits up to this long for an event.
    void setRealWait(std::chrono::milliseconds wait) { realWait_ = wait; }
    // Runs fn at the end of the first pass that is at least ms of virtual time from now.
    void after(qint64 ms, std::function<void()> fn);
    // Runs after every pass, with the number of the pass (from 1): tests act "during" a wait.
    std::function<void(int)> onPass;

private:
    struct Due {
        QDateTime at;
        std::function<void()> fn;
    };
    VirtualClock &clock_;
    qint64 step_;
    int passes_ = 0;
    std::chrono::milliseconds lastMaxWait_{0};
    std::chrono::milliseconds realWait_{0};
    QList<Due> due_;
};

} // namespace cu::test
