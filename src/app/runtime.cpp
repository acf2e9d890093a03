#include "app/runtime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace cu
{
namespace
{

class SystemClock final : public Clock
{
public:
    double secondsSinceMidnight() const override
    {
#ifdef Q_OS_UNIX
        // Wacht reads this at every pass. QTime::currentTime() asks the C library to look at
        // the time zone again each time (a stat of /etc/localtime); localtime_r keeps the zone
        // it read first.
        // The check reads it between every two pages: the local time of a second is found once.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        thread_local time_t second = -1;
        thread_local double secondsOfDay = 0;
        if (ts.tv_sec != second) {
            tm local{};
            localtime_r(&ts.tv_sec, &local);
            second = ts.tv_sec;
            secondsOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
        }
        return secondsOfDay + ts.tv_nsec / 1e9;
#else
        return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
#endif
    }
    QDateTime now() const override
    {
#ifdef Q_OS_UNIX
        // The log stamps every line with it: the local time of a second is made once (making
        // it cost about a microsecond).
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        thread_local time_t second = -1;
        thread_local QDateTime local;
        if (ts.tv_sec != second) {
            local = QDateTime::fromSecsSinceEpoch(ts.tv_sec);
            second = ts.tv_sec;
        }
        return local;
#else
        QDateTime t = QDateTime::currentDateTime();
        return t.addMSecs(-t.time().msec());
#endif
    }
};

// Sleeps until the next event instead of spinning: a single-shot timer bounds the sleep to the
// caller's deadline, so a pass returns when an event was handled or the deadline came, and
// nothing wakes the program in between or once no wait is running.
class QtEventPump final : public EventPump
{
public:
    void processPending(std::chrono::milliseconds maxWait) override
    {
        if (!QCoreApplication::instance())
            return;
        if (!timer_) {
            timer_ = new QTimer(QCoreApplication::instance());
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
        }
        maxWait = std::max(maxWait, std::chrono::milliseconds::zero());
        const auto until = std::chrono::steady_clock::now() + maxWait;
        // A wait passes the same deadline on every pass; the timer set for it stays.
        if (!timer_->isActive() || until - armedUntil_ > kSlack || armedUntil_ - until > kSlack) {
            timer_->start(maxWait);
            armedUntil_ = until;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    static constexpr std::chrono::milliseconds kSlack{1};
    QTimer *timer_ = nullptr;
    std::chrono::steady_clock::time_point armedUntil_;
};

class SilentMessageBoxes final : public MessageBoxes
{
public:
    // Replaced by the window layer at start-up; below it there is nobody to show a box to.
    void show(const QString &text, const QString &title) override
    {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    }
    Answer ask(const QString &text, const QString &title, bool) override
    {
        show(text, title);
        return Answer::No;
    }
};

class ExitProgramEnd final : public ProgramEnd
{
public:
    void end(int status) override
    {
        std::fflush(nullptr);
        std::_Exit(status);
    }
};

SystemClock systemClock;
QtEventPump qtPump;
SilentMessageBoxes silentBoxes;
ExitProgramEnd exitEnd;

Clock *installedClock = &systemClock;
EventPump *installedPump = &qtPump;
MessageBoxes *installedBoxes = &silentBoxes;
ProgramEnd *installedEnd = &exitEnd;
std::atomic<bool> ended = false;
std::atomic<bool> stopSignalled = false;
static_assert(std::atomic<bool>::is_always_lock_free); // set from a signal handler
ExitStatus noted = ExitStatus::Normal;

} // namespace

Clock &clock()
{
    return *installedClock;
}
EventPump &pump()
{
    return *installedPump;
}
MessageBoxes &messageBoxes()
{
    return *installedBoxes;
}
void setClock(Clock *c)
{
    installedClock = c ? c : &systemClock;
}
void setPump(EventPump *p)
{
    installedPump = p ? p : &qtPump;
}
void setMessageBoxes(MessageBoxes *m)
{
    installedBoxes = m ? m : &silentBoxes;
}
void setProgramEnd(ProgramEnd *e)
{
    installedEnd = e ? e : &exitEnd;
}

void noteExitStatus(ExitStatus status)
{
    noted = std::max(noted, status);
}
ExitStatus exitStatus()
{
    return noted;
}

void readTimeZoneOnce(const QByteArray &zoneFile)
{
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("TZ") && ::access(zoneFile.constData(), F_OK) == 0)
        qputenv("TZ", ':' + zoneFile);
#else
    Q_UNUSED(zoneFile);
#endif
}

std::chrono::milliseconds timeLeft(const QDateTime &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, clock().now().msecsTo(deadline)));
}

void endProgram(int status)
{
    ended = true;
    installedEnd->end(status);
}
bool programEnded()
{
    return ended;
}
void noteStopSignal()
{
    stopSignalled = true;
}
bool stopRequested()
{
    return ended || stopSignalled;
}
void resetProgramEnded()
{
    ended = false;
    stopSignalled = false;
    noted = ExitStatus::Normal;
}

} // namespace cu
