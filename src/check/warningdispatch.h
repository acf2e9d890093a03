#pragma once

#include "app/progress.h"
#include "check/composer.h"
#include "check/pagechange.h"
#include "db/bundles.h"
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
                    WarningComposer &composer, MessageIds ids, RunCounts &counts);

    // Before the walk: reads the settings of the run (wachtrij, verschil); the queue's entries
    // of earlier runs are tried again after the walk, whatever wachtrij is now.
    void start();
    // Which of the pages the walk looks at next have recipients.
    [[nodiscard]] bool pagesAhead(qint64 after, qint64 upTo) override;
    // Looks up the page's recipients, and its shown change when they are to see it; composes,
    // queues and sends its warnings.
    After changed(const ChangedPage &page, FoundChange &found, PendingRow &row) override;
    void eventsRan() override;
    // After the walk: sends what the composer gathered, then tries the queue's earlier entries;
    // after a stop, neither.
    void finish();

private:
    // Queues each warning in the running transaction, but for one whose mark an earlier run left
    // (it keeps its Message-ID and queueId 0); false after the first that cannot be.
    [[nodiscard]] bool queue(std::vector<Warning> &warnings);
    // Tries the queue's entries up to the given id again, oldest first; gives up those older
    // than five days.
    void retryQueue(qint64 upTo);
    // One connection each, paced by fixed waits. The row of the page in hand, if any, is
    // committed before the first wait, so that a kill in it loses nothing stored.
    void sendAll(const std::vector<Warning> &warnings, PendingRow *row);
    // A mail's outcome: the failure line, the exit status, and in one step the queue entry, the
    // gathered pages, the warning's mark and the row of the page in hand.
    void account(const Warning &w, const mail::MailOutcome &outcome);
    // What account stores of an outcome, in the step it runs in; false after the first failure.
    [[nodiscard]] bool record(const Warning &w, const mail::MailOutcome &outcome);
    // Just before the end mark of w's text: marks it as sent, without a verdict yet, and its
    // bundle's pieces as carried by it.
    [[nodiscard]] bool markSent(const Warning &w);
    // A mail's failure line, in the log and in the progress list: which address, and why.
    void reportFailure(const QString &line);

    db::Database &db_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    WarningComposer &composer_;
    const MessageIds ids_; // of the queue's entries
    RunCounts &counts_;
    db::WarningQueue wachtrij_;
    db::SentMarks marks_;
    db::BundleStore pieces_; // of gathered warnings
    db::RecipientStore recipients_;
    // The changed page whose warnings go out without the queue: its row is stored once each of
    // them has its outcome, and the marks of those delivered meanwhile go with it.
    struct PageInHand {
        PendingRow *row = nullptr;
        const std::vector<Warning> *warnings = nullptr;
        size_t left = 0; // its warnings without an outcome yet
    };
    std::optional<PageInHand> page_;
    // The settings of the run, as start() read them.
    bool withQueue_ = false;  // wachtrij
    bool showChange_ = false; // verschil
    // The last queue entry of the runs before this one.
    qint64 earlierUpTo_ = 0;
    // The pages ahead that have recipients; unknown after events ran, until the next pages.
    std::optional<std::vector<qint64>> withRecipients_;
};

} // namespace cu::check
