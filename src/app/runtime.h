#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>

// The seams between the program and the world it runs in. Production installs the real ones at
// start-up; tests install a virtual clock, a recording message box and an observable program end.
namespace cu
{

class Clock
{
public:
    virtual ~Clock() = default;
    // Time of day in seconds since local midnight, with fractions.
    virtual double secondsSinceMidnight() const = 0;
    // Local date and time, in whole seconds.
    virtual QDateTime now() const = 0;
};

class EventPump
{
public:
    virtual ~EventPump() = default;
    // Handles all pending window, menu and socket events once. When none is pending it sleeps
    // until the next one comes, but no longer than maxWait, so a wait that reads a clock or a
    // flag between passes neither burns a core nor oversleeps its deadline.
    virtual void processPending(std::chrono::milliseconds maxWait) = 0;
};

// How long a pass may sleep for a caller without a deadline of its own.
inline constexpr std::chrono::milliseconds kShortPass{5};

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // A modal box with an OK button; returns when the user closed it. An empty title means
    // the box has no title of its own.
    virtual void show(const QString &text, const QString &title) = 0;
    enum class Answer { Yes, No, Cancel };
    // A modal question with Yes and No (and Cancel when asked for) in the window's language;
    // closing the box is No, or Cancel when offered. Where nobody can answer it is No.
    virtual Answer ask(const QString &text, const QString &title, bool withCancel) = 0;
};

class ProgramEnd
{
public:
    virtual ~ProgramEnd() = default;
    // Ends the process at once. In production this never returns.
    virtual void end(int status) = 0;
};

// The installed seams. Each setter takes a pointer that must outlive its use; nullptr restores
// the production implementation.
Clock &clock();
EventPump &pump();
MessageBoxes &messageBoxes();
void setClock(Clock *c);
void setPump(EventPump *p);
void setMessageBoxes(MessageBoxes *m);
void setProgramEnd(ProgramEnd *e);

// Has the C library read the local time zone once, not at every local time it gives: without TZ
// it looks at /etc/localtime again each time, a system call per log line and per page. Where TZ
// is not set, names the machine's zone file in it, as the C library and Qt read it the same way.
// Call it before any thread starts. Tests name another zone file.
void readTimeZoneOnce(const QByteArray &zoneFile = QByteArrayLiteral("/etc/localtime"));

// The exit statuses of a run, for schedulers.
enum class ExitStatus : int {
    Normal = 0,      // every warning due was accepted, or none was due
    OpenFailed = 1,  // ended through ToonFout: the database could not be opened
    Undelivered = 2, // at least one warning of this run was not delivered (queued or lost)
    // A page could not be read from its disk or fetched from its web server: its recipients were
    // not warned.
    Unreachable = 2,
    Signalled = 3, // ended early by a stop signal
    // The check could not read or store the database: a page was not checked or its row not
    // stored. Above a stop signal, whose end counts as clean, so the failure is not hidden.
    DatabaseFailed = 4,
};

// Notes what the run came to; it ends with the highest status noted.
void noteExitStatus(ExitStatus status);
ExitStatus exitStatus();

// Ends the program through the installed ProgramEnd. After it was called (only observable in
// tests, where the end returns), programEnded() is true and every busy wait returns at once.
void endProgram(int status = 0);
bool programEnded();
// A stop signal came; async-signal-safe. The event loop still has to act on it.
void noteStopSignal();
// The program ended, or a stop signal came that the event loop may not have handled yet. Safe
// from any thread: work that runs long (a walk over many pages, a digest of a large file) asks it
// between its steps and gives up.
bool stopRequested();
void resetProgramEnded(); // for tests; also forgets the noted exit status and a stop signal

// The time from now on the installed clock to a deadline, none when it has passed: what a wait
// for that deadline lets a pass sleep. In whole seconds, as now() and the deadlines taken from it.
std::chrono::milliseconds timeLeft(const QDateTime &deadline);

// Handles pending events once through the installed pump.
inline void processPending(std::chrono::milliseconds maxWait = kShortPass)
{
    pump().processPending(maxWait);
}

} // namespace cu
