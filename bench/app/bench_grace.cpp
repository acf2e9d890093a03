// What the ten-second grace period costs: CPU time of Wacht(10) on the real clock and event pump,
// and how late events posted from another thread are handled meanwhile.
#include "app/wacht.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace
{

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

QElapsedTimer wall;
std::atomic<qint64> worstLatencyUs{0};
std::atomic<int> handled{0};

class Stamped final : public QEvent
{
public:
    explicit Stamped(qint64 us) : QEvent(QEvent::User), postedUs(us) {}
    qint64 postedUs;
};

class Receiver final : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        const qint64 late = wall.nsecsElapsed() / 1000 - static_cast<Stamped *>(e)->postedUs;
        qint64 prev = worstLatencyUs.load();
        while (late > prev && !worstLatencyUs.compare_exchange_weak(prev, late)) {
        }
        ++handled;
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window; // a shown window, as during the real grace period
    window.resize(360, 240);
    window.show();
    Receiver receiver;
    wall.start();

    std::atomic<bool> stop{false};
    QThread *poster = QThread::create([&] {
        while (!stop) {
            QCoreApplication::postEvent(&receiver, new Stamped(wall.nsecsElapsed() / 1000));
            QThread::msleep(37);
        }
    });
    poster->start();

    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    cu::Wacht(10);
    const double wallS = t.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    stop = true;
    poster->wait();
    delete poster;

    std::printf("grace period: wall %.2f s, CPU %.3f s (%.2f %% of wall; target <= 2 %%)\n", wallS,
                cpu, 100.0 * cpu / wallS);
    std::printf("events from another thread: %d handled, worst latency %.1f ms (target <= 20 ms)\n",
                handled.load(), worstLatencyUs.load() / 1000.0);
    return 0;
}
