// What the ten-second grace period costs: CPU time of Wacht(10) on the real clock and event pump,
// once with nothing happening and once while another thread posts an event every 37 ms, and how
// late those events are handled. The waiting thread's CPU time is the grace period's cost; the
// process's includes the posting thread, which stands in for the world outside.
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

double cpuSeconds(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Cost {
    double wall;
    double thread;  // CPU seconds of the waiting thread
    double process; // CPU seconds of the whole process
};

Cost grace()
{
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer t;
    t.start();
    cu::Wacht(10);
    return {t.elapsed() / 1000.0, cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0,
            cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
}

void print(const char *what, const Cost &c)
{
    std::printf("%s: wall %.2f s, CPU of the waiting thread %.3f s (%.2f %% of wall; target <= "
                "0.2 %%), of the process %.3f s (%.2f %%)\n",
                what, c.wall, c.thread, 100.0 * c.thread / c.wall, c.process,
                100.0 * c.process / c.wall);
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
    // The first paint and the fonts it loads belong to start-up, not to the wait.
    QCoreApplication::processEvents();

    const Cost quiet = grace();

    std::atomic<bool> stop{false};
    QThread *poster = QThread::create([&] {
        while (!stop) {
            QCoreApplication::postEvent(&receiver, new Stamped(wall.nsecsElapsed() / 1000));
            QThread::msleep(37);
        }
    });
    poster->start();

    const Cost busy = grace();
    stop = true;
    poster->wait();
    delete poster;

    print("grace period, nothing happening", quiet);
    print("grace period, an event every 37 ms", busy);
    std::printf("events from another thread: %d handled, worst latency %.1f ms (target <= 20 ms)\n",
                handled.load(), worstLatencyUs.load() / 1000.0);
    return 0;
}
