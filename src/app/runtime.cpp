#include "app/runtime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace cu
{
namespace
{

class SystemClock final : public Clock
{
public:
    double secondsSinceMidnight() const override
    {
        return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    }
    QDateTime now() const override
    {
        QDateTime t = QDateTime::currentDateTime();
        return t.addMSecs(-t.time().msec());
    }
};

// Waits for the next event instead of spinning: a single-shot heartbeat bounds the wait, so a pass
// returns within a few milliseconds even when nothing happens, and nothing wakes the program
// once no wait is running.
class QtEventPump final : public EventPump
{
public:
    void processPending() override
    {
        if (!QCoreApplication::instance())
            return;
        if (!heartbeat_) {
            heartbeat_ = new QTimer(QCoreApplication::instance());
            heartbeat_->setInterval(5);
            heartbeat_->setSingleShot(true);
            heartbeat_->setTimerType(Qt::PreciseTimer);
        }
        heartbeat_->start();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    QTimer *heartbeat_ = nullptr;
};

class SilentMessageBoxes final : public MessageBoxes
{
public:
    // Replaced by the window layer at start-up; below it there is nobody to show a box to.
    void show(const QString &text, const QString &title) override
    {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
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
bool ended = false;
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

void endProgram(int status)
{
    ended = true;
    installedEnd->end(status);
}
bool programEnded()
{
    return ended;
}
void resetProgramEnded()
{
    ended = false;
    noted = ExitStatus::Normal;
}

} // namespace cu
