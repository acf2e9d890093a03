#pragma once

#include "app/runtime.h"

#include <QDateTime>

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

// Handles the pending events (waiting a millisecond at most for sockets to deliver), then moves
// the virtual clock on by a fixed step.
class TestPump final : public EventPump
{
public:
    explicit TestPump(VirtualClock &clock, qint64 stepMs = 50) : clock_(clock), step_(stepMs) {}
    void processPending() override;
    int passes() const { return passes_; }
    void setStep(qint64 ms) { step_ = ms; }
    // Runs after every pass, with the number of the pass (from 1): tests act "during" a wait.
    std::function<void(int)> onPass;

private:
    VirtualClock &clock_;
    qint64 step_;
    int passes_ = 0;
};

} // namespace cu::test
