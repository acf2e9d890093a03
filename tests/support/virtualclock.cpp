#include "virtualclock.h"

#include <QCoreApplication>
#include <QTimer>

namespace cu::test
{

void TestPump::processPending(std::chrono::milliseconds maxWait)
{
    ++passes_;
    lastMaxWait_ = maxWait;
    // Nothing waits for real time here: on loopback the bytes a pass writes are ready to be read
    // by the next pass, and every test's delay is virtual.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (realWait_ > std::chrono::milliseconds::zero()) {
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(realWait_);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    clock_.advance(step_);
    // Taken out before they run, so one may schedule another.
    for (qsizetype i = 0; i < due_.size();) {
        if (due_[i].at <= clock_.exact()) {
            const auto fn = std::move(due_[i].fn);
            due_.removeAt(i);
            fn();
        } else {
            ++i;
        }
    }
    // A copy, so a hook may replace or clear itself.
    if (auto hook = onPass)
        hook(passes_);
}

void TestPump::after(qint64 ms, std::function<void()> fn)
{
    due_.append({clock_.exact().addMSecs(ms), std::move(fn)});
}

} // namespace cu::test
