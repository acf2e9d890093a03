#pragma once

#include "check/pagechange.h"
#include "db/bundles.h"
#include "db/marks.h"
#include "db/stores.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cu::check
{

// One warning to one address, as it goes out.
struct Warning {
    QString mailnaam;
    QString onderwerp;
    QString tekst;
    qint64 applicatie = 0; // the page it warns of (the first of them)
    qint64 queueId = 0;    // its entry in the queue, 0 for none
    // The gathered pages it tells of (rows of the table bundel), removed once it is sent or
    // queued in their place.
    std::vector<qint64> pieces;
    QString messageId; // the same at every attempt, in this run and later ones
    // The mark an ended run left for it, as found when it was composed: it is not sent again,
    // even if the mark goes meanwhile.
    std::optional<db::SentMark> earlier = std::nullopt;
};

// The Message-IDs of a run's warnings. Each stays the same at every attempt of a warning, in this
// run and later ones, so a receiver can recognise a copy: derived from what identifies the
// warning (name) and the database's path, at the domain set when the run began.
class MessageIds
{
public:
    // Reads the domain setting.
    explicit MessageIds(const db::Database &db);

    [[nodiscard]] QString of(const QByteArray &name) const;
    // The ID of a page's warning to one recipient when it goes out in a mail of its own.
    [[nodiscard]] QString ofPage(const ChangedPage &page, const db::Recipient &recipient) const;

private:
    QByteArray path_; // a line end, then the database's path
    QString domain_;  // '@', then the domain
};

// Turns the changed pages of a run into warnings. The dispatch hands it each changed page as
// the walk meets it, and sends (and with the queue on, queues) what it returns at once; a
// composer that gathers pages returns none for them then, and the rest once the walk is over.
class WarningComposer
{
public:
    virtual ~WarningComposer() = default;
    // The stored texts may have changed since they were last read (a new run, or after a wait).
    virtual void textsMayHaveChanged() = 0;
    // The warnings of a changed page that go out now. A composer that gathers the page keeps it
    // beside the page's row, in the row's transaction, and stores the row itself, so that a run
    // ended at any moment loses no warning.
    virtual std::vector<Warning> compose(const ChangedPage &page, PendingRow &row) = 0;
    // After the walk: the warnings of the pages gathered, this run's and those an ended run left.
    virtual std::vector<Warning> gathered() = 0;
    // A gathered warning went out or took its place in the queue: its pages are let go.
    virtual void handedOn(const Warning &) {}
};

// The message and signature of each page language, as stored, and the fixed footer.
class MessageTexts
{
public:
    explicit MessageTexts(db::Database &db);

    // Forgets what was read: the stored texts may have changed.
    void forget() { stored_.clear(); }

    // Loads bericht and ondertekening for a page language; a missing key keeps the text.
    void HaalBoodschapOp(const QString &paginaTaal);
    // The body of a warning: the message, the pages' parts (each as pagePart gives it), the
    // signature and the footer, which it builds anew.
    QString body(const QString &parts);
    // A page's part of a body: its address, an empty line, and the change when it is shown.
    static QString pagePart(const ChangedPage &page);

    // The texts of the language last loaded; they carry over from one changed page to the next.
    QString bericht;
    QString ondertekening;
    QString voettekst;

private:
    // The stored texts of each language looked up since they may last have changed; none where
    // a key has no row.
    struct StoredTexts {
        std::optional<QString> bericht;
        std::optional<QString> ondertekening;
    };
    std::map<QString, StoredTexts> stored_;
    db::TextStore texts_;
};

// The pages waiting in the table bundel, as mails: one per recipient and page language, each
// page once, at most kMaxPages pages and kMaxText of their parts in one mail. Pieces whose mail's
// text went out in a run that ended before the verdict (its mark still there) make that mail
// again, with its Message-ID, so that it is reported as maybe delivered and never sent twice.
class WaitingPages
{
public:
    static constexpr int kMaxPages = 500;
    static constexpr qsizetype kMaxText = 2'000'000;

    WaitingPages(db::Database &db, MessageTexts &texts, const MessageIds &ids);

    std::vector<Warning> gathered();
    void handedOn(const Warning &warning);
    db::BundleStore &store() { return pieces_; }

private:
    MessageTexts &texts_;
    const MessageIds &ids_;
    db::BundleStore pieces_;
    db::SentMarks marks_;
};

// One warning per changed page and recipient row: the page language's message, the page's
// address, the change when it is shown, the signature and the footer. Pages an earlier run left
// waiting to be warned of together still go out together.
class PagePerMailComposer final : public WarningComposer
{
public:
    PagePerMailComposer(db::Database &db, MessageIds ids);

    void textsMayHaveChanged() override { texts_.forget(); }
    std::vector<Warning> compose(const ChangedPage &page, PendingRow &row) override;
    std::vector<Warning> gathered() override { return waiting_.gathered(); }
    void handedOn(const Warning &warning) override { waiting_.handedOn(warning); }

private:
    MessageIds ids_;
    MessageTexts texts_;
    WaitingPages waiting_;
};

// One warning per recipient and page language for all the changed pages of a run: the message,
// each page's part in the order the check met them, the signature and the footer. A recipient
// with one changed page gets the same mail as from PagePerMailComposer. Pages wait in the table
// bundel until the walk is over; the change whose mail of its own went out in a run that ended
// before the verdict (with bundel off then) is that mail again, reported as maybe delivered.
class BundleComposer final : public WarningComposer
{
public:
    // A mail tells of at most this many pages and this much text; more goes into another.
    static constexpr int kMaxPages = WaitingPages::kMaxPages;
    static constexpr qsizetype kMaxText = WaitingPages::kMaxText;

    BundleComposer(db::Database &db, MessageIds ids);

    void textsMayHaveChanged() override { texts_.forget(); }
    std::vector<Warning> compose(const ChangedPage &page, PendingRow &row) override;
    std::vector<Warning> gathered() override { return waiting_.gathered(); }
    void handedOn(const Warning &warning) override { waiting_.handedOn(warning); }

private:
    db::Database &db_;
    MessageIds ids_;
    MessageTexts texts_;
    WaitingPages waiting_;
    db::SentMarks marks_;
};

} // namespace cu::check
