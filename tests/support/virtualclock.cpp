#include "virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace cu::test
{

void TestPump::processPending()
{
    ++passes_;
    // A short real wait lets data from a peer on loopback arrive between passes.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    clock_.advance(step_);
    // A copy, so a hook may replace or clear itself.
    if (auto hook = onPass)
        hook(passes_);
}

} // namespace cu::test
