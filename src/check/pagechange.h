#pragma once

#include "app/runtime.h"
#include "db/stores.h"
#include "log/log.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <vector>

// Where the page walk meets the warning dispatch: the walk hands on each changed page with what
// its source can tell of the change, and lets the other side choose what a warning needs and
// when the page's row is stored.
namespace cu::check
{

// A page the walk found changed.
struct ChangedPage {
    qint64 id = 0;
    QString where; // the page's file (or address), as the log names it
    QString url;   // the address a warning gives
    QString language;
    // The row's length and time as stored and as found (the time found unless it is only the
    // fetch's), and the digest of the content found where the content decided: with the id, what
    // tells this change from the page's others, in this run and in a run after one that ended
    // early.
    QString changeId;
    // What its warnings need, as the dispatch looks them up: the recipients in stored order
    // (maybe none), and the lines a warning shows of the change (none when none are shown).
    std::vector<db::Recipient> recipients;
    QStringList change;
};

// What the source of a changed page can tell of the change, while the page is in the handler's
// hands: only then, so it cannot be asked of another page's reading.
class FoundChange
{
public:
    virtual ~FoundChange() = default;
    // The lines a warning shows of the change, in a page language; empty when none are shown.
    virtual QStringList shownChange(const QString &language) = 0;
};

// The row of a changed page, not stored yet. Whatever is written between begin() and commit()
// goes into one transaction with the row.
class PendingRow
{
public:
    virtual ~PendingRow() = default;
    // Begins the walk's running transaction, unless it is running; the error when it could not.
    [[nodiscard]] virtual std::expected<void, db::Error> begin() = 0;
    // Stores the row in the running transaction (beginning one if none runs). A second call, or
    // one after begin() failed, does nothing: the row then keeps its values.
    virtual void store() = 0;
    // What belongs beside the row could not be written: the row keeps its values, and store()
    // does nothing from now on.
    virtual void giveUp() = 0;
    // Commits the running transaction: before a wait, so that a kill in it loses nothing stored.
    // The dispatch's call that waits takes the row and commits it first.
    virtual void commit() = 0;
};

// What a run did, counted for the lines that sum it up.
struct RunCounts {
    int checked = 0;    // pages measured
    int changed = 0;    // of which changed
    int firstSight = 0; // of which compared by content with no digest stored yet: nobody warned
    int unreadable = 0; // pages that could not be read or fetched
    int sent = 0;       // warnings the server took
    int lost = 0;       // warnings not delivered and not kept for another try
    int queued = 0;     // warnings not delivered and kept for the next run
    int givenUp = 0;    // queued warnings given up after five days
};

// What the walk tells about the pages it found changed.
class ChangeHandler
{
public:
    virtual ~ChangeHandler() = default;

    enum class After {
        Continue, // nothing ran meanwhile: the walk goes on with the pages it has read
        Waited,   // events ran (menus could change the pages): the walk reads them afresh
    };
    // The walk looks at the pages with ids above after and up to upTo next: what the handler
    // reads ahead for them. False when it cannot: the walk ends.
    [[nodiscard]] virtual bool pagesAhead(qint64 after, qint64 upTo) = 0;
    // A changed page, which the walk hands on without its recipients or shown change. The row
    // stays unstored unless the handler stores it: the page then counts as changed again next
    // run.
    virtual After changed(const ChangedPage &page, FoundChange &found, PendingRow &row) = 0;
    // The walk let events run between pages and the windows wrote to the database meanwhile:
    // what was read from it before may have changed.
    virtual void eventsRan() = 0;
};

// The database errors of this check: after the first, what a mail came to might not be
// recorded, so no mail goes out. Only the check's thread counts and reads them.
inline int &databaseFailures()
{
    static int failures = 0;
    return failures;
}
inline bool databaseFailed()
{
    return databaseFailures() > 0;
}

// Every database error of the check leaves a page unchecked, a row unstored or a warning
// unrecorded: the run fails, and sends nothing more.
inline void logDatabaseError(const QString &what, const db::Error &error)
{
    log::writeFailure(what + QStringLiteral(": ") + error.description);
    noteExitStatus(ExitStatus::DatabaseFailed);
    ++databaseFailures();
}

} // namespace cu::check
