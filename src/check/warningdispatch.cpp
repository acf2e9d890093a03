#include "check/warningdispatch.h"

#include "app/runtime.h"
#include "app/wacht.h"
#include "db/database.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"

#include <algorithm>
#include <expected>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// Days a queued warning is tried again before it is given up.
constexpr int kRetryDays = 5;

QString queueTable()
{
    return QString::fromLatin1(db::schema::Queue::table);
}

QString marksTable()
{
    return QString::fromLatin1(db::schema::Marks::table);
}

// Days a mark is kept for a warning no later run met again (its page or recipient went).
constexpr int kMarkDays = 30;

// A queued warning's Message-ID, derived from what identifies its entry.
QString queuedMessageId(const MessageIds &ids, qint64 id, const QDateTime &eerstePoging,
                        const QString &mailnaam)
{
    return ids.of(QByteArray::number(id) + '\n' +
                  QByteArray::number(eerstePoging.toSecsSinceEpoch()) + '\n' + mailnaam.toUtf8());
}

// The outcome an earlier run left in a warning's mark.
mail::MailOutcome earlierOutcome(const Warning &w, db::SentMark mark)
{
    if (mark == db::SentMark::Accounted)
        return {mail::MailOutcome::Kind::Accepted, w.mailnaam, 0, {}, {}};
    return {mail::MailOutcome::Kind::MaybeDelivered,
            w.mailnaam,
            0,
            {},
            lang::reden(lang::Reden::EerderVerstuurd)};
}

} // namespace

WarningDispatch::WarningDispatch(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                                 WarningComposer &composer, MessageIds ids, RunCounts &counts)
    : db_(db), list1_(list1), mail_(mail), composer_(composer), ids_(std::move(ids)),
      counts_(counts), wachtrij_(db), marks_(db), pieces_(db), recipients_(db)
{
}

void WarningDispatch::start()
{
    composer_.textsMayHaveChanged();
    const settings::Instellingen &s = settings::instellingen();
    withQueue_ = s.wachtrij;
    showChange_ = s.verschil;
    earlierUpTo_ = 0;
    withRecipients_.reset();
    // The switch governs only whether new failures are queued: what is queued already is tried
    // and given up as ever, so turning it off loses no warning the log said would be tried again.
    if (auto last = wachtrij_.lastId())
        earlierUpTo_ = *last;
    else
        logDatabaseError(queueTable(), last.error());
}

bool WarningDispatch::pagesAhead(qint64 after, qint64 upTo)
{
    // One statement for a batch of pages: most changed pages of a large run have nobody to warn.
    auto pages = recipients_.pagesWithRecipients(after, upTo);
    if (!pages) {
        withRecipients_.reset();
        logDatabaseError(QLatin1String(db::schema::Recipients::table), pages.error());
        return false;
    }
    withRecipients_ = std::move(*pages);
    return true;
}

void WarningDispatch::eventsRan()
{
    composer_.textsMayHaveChanged();
    withRecipients_.reset(); // the windows may have added some
}

ChangeHandler::After WarningDispatch::changed(const ChangedPage &changedPage, FoundChange &found,
                                              PendingRow &row)
{
    ChangedPage page = changedPage;
    if (!withRecipients_ || std::ranges::binary_search(*withRecipients_, page.id)) {
        auto recipients = recipients_.ofPage(page.id);
        if (!recipients) {
            // Nobody can be warned now: the row keeps its values, so the page counts as changed
            // next time.
            logDatabaseError(page.where, recipients.error());
            return After::Continue;
        }
        page.recipients = std::move(*recipients);
    }
    // Nobody to warn: no change is asked of the source.
    if (!page.recipients.empty() && showChange_)
        page.change = found.shownChange(page.language);
    if (databaseFailed())
        return After::Continue; // nothing could be recorded: the page warns next run
    std::vector<Warning> warnings = composer_.compose(page, row);
    list1_.setVisible(true);
    if (warnings.empty()) {
        row.store(); // nobody to warn now: no wait
        return After::Continue;
    }
    if (withQueue_) {
        // Queued in the same step as the row is stored: a run ended at any moment neither loses
        // the warnings nor sends them all again. Without that step nothing is queued, sent or
        // stored, and the page warns next run.
        if (auto begun = row.begin(); !begun) {
            logDatabaseError(page.where, begun.error());
            return After::Continue;
        }
        // A warning that cannot be queued takes the others and the row back with it.
        bool queued = false;
        {
            db::Transaction all(db_); // a savepoint in the walk's transaction
            if (auto begun = all.begun(); !begun) {
                logDatabaseError(page.where, begun.error());
            } else if (const int failures = databaseFailures(); queue(warnings)) {
                row.store();
                // A row that was not stored takes the entries back with the savepoint.
                if (databaseFailures() == failures) {
                    if (auto committed = all.commit(); committed)
                        queued = true;
                    else
                        logDatabaseError(page.where, committed.error());
                }
            }
        }
        if (!queued) {
            row.commit(); // the rows the walk stored before this page
            return After::Continue;
        }
        sendAll(warnings, &row);
        composer_.textsMayHaveChanged();
        return After::Waited;
    }
    // The row is stored with the outcome of the last of the page's warnings, before the pause
    // after it; a run cut off before that leaves the page changed for the next, whose warnings
    // delivered meanwhile keep their mark.
    page_ =
        PageInHand{&row, &warnings, size_t(std::ranges::count_if(warnings, [](const Warning &w) {
                       return !w.mailnaam.isEmpty();
                   }))};
    sendAll(warnings, &row);
    page_.reset();
    composer_.textsMayHaveChanged();
    if (!programEnded() && !databaseFailed()) {
        row.store(); // a page whose rows name no address
        row.commit();
    }
    return After::Waited;
}

void WarningDispatch::finish()
{
    if (databaseFailed())
        return; // what the mails came to could not be recorded
    std::vector<Warning> warnings = composer_.gathered();
    if (!warnings.empty() && !stopRequested()) {
        list1_.setVisible(true);
        if (withQueue_) {
            // Each warning takes its pages' place in the queue, in one step.
            db::Transaction transaction(db_);
            const int failures = databaseFailures();
            // Without it the entries would be written one by one, and the pages let go apart.
            auto begun = transaction.begun();
            if (!begun)
                logDatabaseError(queueTable(), begun.error());
            bool queued = begun && queue(warnings);
            if (queued) {
                for (Warning &w : warnings) {
                    if (w.earlier)
                        continue; // not queued: its pages go once its mark is accounted for
                    composer_.handedOn(w);
                    w.pieces.clear();
                }
                if (databaseFailures() != failures) {
                    queued = false; // the pages stay, so the entries go back
                } else if (auto committed = transaction.commit(); !committed) {
                    logDatabaseError(queueTable(), committed.error());
                    queued = false;
                }
            }
            if (!queued)
                warnings.clear(); // rolled back: the pages wait where they were, for the next run
        }
        sendAll(warnings, nullptr);
    }
    if (earlierUpTo_ > 0 && !stopRequested() && !databaseFailed())
        retryQueue(earlierUpTo_);
}

bool WarningDispatch::queue(std::vector<Warning> &warnings)
{
    for (Warning &w : warnings) {
        if (w.mailnaam.isEmpty())
            continue;
        // Its text went out in a run without the queue that ended before the verdict: it keeps
        // its Message-ID, and its mark makes it maybe delivered.
        if (!w.earlier) {
            auto mark = marks_.find(w.messageId);
            if (!mark) {
                logDatabaseError(marksTable(), mark.error());
                return false;
            }
            w.earlier = *mark;
        }
        if (w.earlier)
            continue;
        const QDateTime eerstePoging = clock().now();
        auto id = wachtrij_.add(
            {0, w.mailnaam, w.onderwerp, w.tekst, w.applicatie, eerstePoging, 0, QString()});
        if (!id) {
            logDatabaseError(queueTable(), id.error());
            return false;
        }
        w.queueId = *id;
        w.messageId = queuedMessageId(ids_, *id, eerstePoging, w.mailnaam);
    }
    return true;
}

void WarningDispatch::retryQueue(qint64 upTo)
{
    auto entries = wachtrij_.entries(upTo);
    if (!entries) {
        logDatabaseError(queueTable(), entries.error());
        return;
    }
    std::vector<Warning> warnings;
    for (const db::QueuedWarning &e : *entries) {
        if (e.eerstePoging.addDays(kRetryDays) > clock().now()) {
            warnings.push_back({e.mailnaam,
                                e.onderwerp,
                                e.tekst,
                                e.applicatieID,
                                e.id,
                                {},
                                queuedMessageId(ids_, e.id, e.eerstePoging, e.mailnaam)});
            continue;
        }
        log::writeFailure(lang::teksten().txtOpgegeven + e.mailnaam + u": "_s + e.reden);
        ++counts_.givenUp;
        noteExitStatus(ExitStatus::Undelivered);
        if (auto removed = wachtrij_.remove(e.id); !removed)
            logDatabaseError(queueTable(), removed.error());
    }
    if (!warnings.empty())
        list1_.setVisible(true);
    sendAll(warnings, nullptr);
}

void WarningDispatch::sendAll(const std::vector<Warning> &warnings, PendingRow *row)
{
    if (row)
        row->commit(); // with the rows the walk stored before this page
    if (warnings.empty())
        return; // no recipients: no wait, and the list stays up
    const Warning *current = nullptr;
    const QMetaObject::Connection observed = QObject::connect(
        &mail_, &mail::MailTransport::finished, [this, &current](const mail::MailOutcome &outcome) {
            if (current)
                account(*current, outcome);
        });
    for (const Warning &w : warnings) {
        if (programEnded() || databaseFailed())
            break;
        if (w.mailnaam.isEmpty())
            continue; // a row without an address has nobody to warn
        // Its text went out in a run that ended before it was accounted for: never again.
        std::optional<db::SentMark> earlier = w.earlier;
        if (!earlier) {
            auto mark = marks_.find(w.messageId);
            if (!mark) {
                logDatabaseError(marksTable(), mark.error());
                break;
            }
            earlier = *mark;
        }
        if (earlier) {
            account(w, earlierOutcome(w, *earlier));
            continue;
        }
        log::SchrijfLog(lang::teksten().txtBerichtNaar + w.mailnaam);
        current = &w;
        mail_.setBeforeEndMark([this, &w] { return markSent(w); });
        mail_.send({w.mailnaam, w.onderwerp, w.tekst, w.messageId});
        Wacht(15);
        mail_.endDialogue();
        mail_.setBeforeEndMark({});
        current = nullptr;
    }
    QObject::disconnect(observed);
    Wacht(10);
    list1_.setVisible(false);
}

void WarningDispatch::account(const Warning &w, const mail::MailOutcome &outcome)
{
    const bool maybe = outcome.kind == mail::MailOutcome::Kind::MaybeDelivered;
    if (outcome.delivered()) {
        ++counts_.sent;
    } else if (maybe) {
        // The server may have stored it: never sent again, so that nobody gets it twice.
        reportFailure(lang::teksten().txtMogelijkAfgeleverd + w.mailnaam + u": "_s +
                      outcome.describe());
        noteExitStatus(ExitStatus::Undelivered);
        ++counts_.lost;
    } else {
        // Kept for the next run, or lost: the line says which.
        const bool again = w.queueId && outcome.mayPass();
        reportFailure(lang::teksten().txtNietAfgeleverd + w.mailnaam + u": "_s +
                      outcome.describe() + (again ? lang::teksten().txtVolgendeKeer : QString()));
        noteExitStatus(ExitStatus::Undelivered);
        ++(again ? counts_.queued : counts_.lost);
    }
    // Ended by a store that failed: nothing is let go, so the warning goes out next run.
    if (databaseFailed() && !outcome.delivered() && !maybe)
        return;
    // An outcome the end of the program made up decides nothing for the page.
    if (page_ && page_->left > 0 && (outcome.delivered() || maybe || !programEnded()))
        --page_->left;
    (void)record(w, outcome); // a failure is logged, and ends the sending
}

bool WarningDispatch::record(const Warning &w, const mail::MailOutcome &outcome)
{
    const int failures = databaseFailures();
    const auto note = [](std::expected<void, db::Error> done, const QString &what) {
        if (!done)
            logDatabaseError(what, done.error());
    };
    PendingRow *row = page_ ? page_->row : nullptr;
    if (row) {
        if (auto begun = row->begin(); !begun) {
            logDatabaseError(marksTable(), begun.error());
            return false;
        }
    }
    bool ok = false;
    {
        db::Transaction step(db_); // a savepoint in the row's transaction
        if (auto begun = step.begun(); !begun) {
            logDatabaseError(marksTable(), begun.error());
        } else {
            const bool never =
                outcome.delivered() || outcome.kind == mail::MailOutcome::Kind::MaybeDelivered;
            // Stopped before its text went out: its bundle's pieces and its entry stay.
            const bool ended = programEnded() && !never;
            // Not queued: tried this once, as every warning without the queue.
            if (!ended)
                composer_.handedOn(w);
            if (w.queueId) {
                if ((never || !outcome.mayPass()) && !ended)
                    note(wachtrij_.remove(w.queueId), queueTable());
                else
                    note(wachtrij_.noteAttempt(w.queueId, outcome.describe()), queueTable());
            }
            if (page_ && page_->left > 0 && never)
                note(marks_.note(w.messageId, w.mailnaam, db::SentMark::Accounted, clock().now()),
                     marksTable());
            else
                note(marks_.remove(w.messageId), marksTable());
            note(marks_.removeBefore(clock().now().addDays(-kMarkDays)), marksTable());
            if (page_ && page_->left == 0) {
                for (const Warning &other : *page_->warnings)
                    if (&other != &w && !other.mailnaam.isEmpty())
                        note(marks_.remove(other.messageId), marksTable());
                row->store();
            }
            if (databaseFailures() == failures) {
                if (auto committed = step.commit(); committed)
                    ok = true;
                else
                    logDatabaseError(marksTable(), committed.error());
            }
        }
    }
    if (row)
        row->commit();
    return ok;
}

bool WarningDispatch::markSent(const Warning &w)
{
    db::Transaction step(db_);
    auto noted = step.begun();
    if (noted)
        noted = marks_.note(w.messageId, w.mailnaam, db::SentMark::TextSent, clock().now());
    if (noted && !w.pieces.empty())
        noted = pieces_.carriedBy(w.pieces, w.messageId);
    if (noted)
        noted = step.commit();
    if (!noted) {
        logDatabaseError(marksTable(), noted.error());
        return false;
    }
    return true;
}

void WarningDispatch::reportFailure(const QString &line)
{
    log::writeFailure(line);
    list1_.addLine(line);
}

} // namespace cu::check
