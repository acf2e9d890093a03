#pragma once

#include "app/progress.h"
#include "check/composer.h"
#include "check/pagechange.h"
#include "db/queue.h"
#include "mail/outcome.h"

#include <vector>

namespace cu::mail
{
class MailTransport;
}

namespace cu::check
{

// The warnings of a run: has the composer turn each changed page into mails, sends them one
// connection each, paced by fixed waits, accounts for every outcome (the failure line, the exit
// status, the queue), and with the queue on keeps each warning in the queue until the server
// takes it.
class WarningDispatch final : public ChangeHandler
{
public:
    WarningDispatch(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                    WarningComposer &composer);

    // Before the walk: the queue's entries of earlier runs are tried again after it.
    void start();
    After changed(const ChangedPage &page, PendingRow &row) override;
    void eventsRan() override { composer_.textsMayHaveChanged(); }
    // After the walk: sends what the composer gathered, then tries the queue's earlier entries;
    // after a stop, neither.
    void finish();

private:
    // Queues each warning in the running transaction; false after the first that cannot be.
    [[nodiscard]] bool queue(std::vector<Warning> &lijst);
    // Tries the queue's entries up to the given id again, oldest first; gives up those older
    // than five days.
    void retryQueue(qint64 totEnMet);
    // One connection each, paced by fixed waits.
    void sendAll(const std::vector<Warning> &lijst);
    // A mail's outcome: the failure line, the exit status and the queue entry.
    void account(const Warning &w, const mail::MailOutcome &outcome);
    // A mail's failure line, in the log and in the progress list: which address, and why.
    void reportFailure(const QString &line);

    db::Database &db_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    WarningComposer &composer_;
    db::WarningQueue wachtrij_;
    bool metWachtrij_ = false;
    qint64 vorigeRun_ = 0;
};

} // namespace cu::check
