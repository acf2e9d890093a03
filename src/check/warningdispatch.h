#pragma once

#include "app/progress.h"
#include "check/composer.h"
#include "check/pagechange.h"
#include "db/marks.h"
#include "db/queue.h"
#include "mail/outcome.h"

#include <optional>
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
                    WarningComposer &composer, RunCounts &counts);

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
    // A mail's outcome: the failure line, the exit status, and in one step the queue entry, the
    // gathered pages, the warning's mark and the row of the page in hand.
    void account(const Warning &w, const mail::MailOutcome &outcome);
    // What account stores of an outcome, in the step it runs in; false after the first failure.
    [[nodiscard]] bool record(const Warning &w, const mail::MailOutcome &outcome);
    // Just before the end mark of w's text: marks it as sent, without a verdict yet.
    [[nodiscard]] bool markSent(const Warning &w);
    // A mail's failure line, in the log and in the progress list: which address, and why.
    void reportFailure(const QString &line);

    db::Database &db_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    WarningComposer &composer_;
    RunCounts &counts_;
    db::WarningQueue wachtrij_;
    db::SentMarks marks_;
    // The changed page whose warnings go out without the queue: its row is stored once each of
    // them has its outcome, and the marks of those delivered meanwhile go with it.
    struct PageInHand {
        PendingRow *row = nullptr;
        const std::vector<Warning> *lijst = nullptr;
        size_t left = 0; // its warnings without an outcome yet
    };
    std::optional<PageInHand> page_;
    bool metWachtrij_ = false;
    qint64 vorigeRun_ = 0;
};

} // namespace cu::check
