#include "check/changecheck.h"

#include "app/filelock.h"
#include "check/composer.h"
#include "check/pagesource.h"
#include "check/pagewalk.h"
#include "check/remotesource.h"
#include "check/warningdispatch.h"
#include "db/database.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QDir>

#include <chrono>
#include <memory>
#include <utility>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// During the check a statement waits this long for another program's lock before its rows are
// given up (and logged).
constexpr auto kLockWait = db::Database::kRunLockWait;

// Sets the database's wait for another program's lock for as long as it lives.
class LockWait
{
public:
    LockWait(db::Database &db, std::chrono::milliseconds wait)
        : db_(db), previous_(db.setBusyWait(wait))
    {
    }
    ~LockWait() { db_.setBusyWait(previous_); }
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

private:
    db::Database &db_;
    std::chrono::milliseconds previous_;
};

} // namespace

ChangeCheck::ChangeCheck(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                         Hooks hooks)
    : db_(db), list1_(list1), mail_(mail), hooks_(std::move(hooks))
{
}

QString ChangeCheck::tijdTekst(const QDateTime &modified)
{
    return FilePageSource::tijdTekst(modified);
}

void ChangeCheck::CheckFile()
{
    if (hooks_.hourglass)
        hooks_.hourglass(true);
    const bool unattended = !hooks_.unattended || hooks_.unattended();
    if (hooks_.begun)
        hooks_.begun();
    bool skipped = false;
    databaseFailures() = 0;
    {
        // One check and one queue pass at a time per database: a second run would mail every
        // changed page and queued warning once more. A lock that cannot be taken cannot keep a
        // second run out either, so that run checks nothing.
        const QString lockPath = db_.path() + u".lock"_s;
        const FileLock lock(lockPath);
        if (lock.state() == FileLock::State::HeldByOther) {
            log::SchrijfLog(lang::teksten().txtOvergeslagen);
            skipped = true;
        } else if (lock.state() == FileLock::State::Unavailable) {
            const QString line = lang::teksten().txtSlotOnbruikbaar +
                                 QDir::toNativeSeparators(lockPath) + u" ("_s +
                                 lang::lockReason(lock) + u')' + lang::teksten().txtSlotHerstel;
            log::writeFatalFailure(line);
            noteExitStatus(ExitStatus::DatabaseFailed);
            skipped = true;
        } else {
            walkAndWarn(unattended);
        }
    }
    if (hooks_.hourglass)
        hooks_.hourglass(false);
    // A stop signal the event loop has not handled yet ends the run there, with its status.
    if (!stopRequested() && hooks_.stoppen && (unattended || !skipped))
        hooks_.stoppen();
}

void ChangeCheck::walkAndWarn(bool unattended)
{
    RunCounts counts;
    const LockWait lockWait(db_, kLockWait);
    const MessageIds ids(db_); // with the domain as the run begins
    std::unique_ptr<WarningComposer> composer;
    if (settings::instellingen().bundel)
        composer = std::make_unique<BundleComposer>(db_, ids);
    else
        composer = std::make_unique<PagePerMailComposer>(db_, ids);
    WarningDispatch dispatch(db_, list1_, mail_, *composer, ids, counts);
    dispatch.start();
    {
        // Content mode compares digests; showing the change keeps the content in every mode.
        const settings::Instellingen &s = settings::instellingen();
        FilePageSource files(db_, s.controle, s.verschil);
        RemotePageSource remote(db_, s.controle, s.verschil);
        PageWalk(db_, s.controle, {&remote, &files}, dispatch, counts).run();
    }
    dispatch.finish();
    sayOutcome(counts, unattended);
}

void ChangeCheck::sayOutcome(const RunCounts &counts, bool unattended)
{
    if (programEnded())
        return;
    const lang::Teksten &t = lang::teksten();
    QStringList lines;
    // A first look by content stores the digests only: said, so that no mail is not mistaken
    // for no change.
    if (counts.firstSight > 0)
        lines << t.txtEersteKeer.arg(counts.firstSight);
    if (settings::instellingen().samenvatting)
        lines << t.txtSamenvatting.arg(counts.checked)
                     .arg(counts.changed)
                     .arg(counts.firstSight)
                     .arg(counts.unreadable)
                     .arg(counts.sent)
                     .arg(counts.lost)
                     .arg(counts.queued)
                     .arg(counts.givenUp);
    for (const QString &line : lines) {
        log::SchrijfLog(line);
        if (!unattended)
            list1_.addLine(line);
    }
}

} // namespace cu::check
