#pragma once

#include "check/contentcomparison.h"
#include "db/stores.h"
#include "settings/instellingen.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cu::check
{

class PageSource;

// A page as its source found it: what its row stores, and the source's verdict. It names the read
// it came of, so that what the source keeps of that read is asked of it and of no other.
struct PageReading {
    enum class Verdict {
        ByRow,      // measured only: the check mode compares the length or time with the row
        Unchanged,  // as its row has it (a web server's 304): nothing to compare or store
        Same,       // compared by the source (its content, or its server's time): not changed
        Changed,    // compared by the source: changed
        FirstSight, // by content, with no digest stored yet: it is stored now, nobody warned
    };
    qint64 length = 0;
    QString time; // see tijdTekst
    // Whether time is only when the page was fetched (a web server gave no Last-Modified): it
    // differs in every run, so it tells nothing of the change.
    bool timeOfTheFetch = false;
    // Whether the digest is of the page's text: its bytes' length and time then change with
    // what the text leaves out (a token, a counter), and tell nothing of the change either.
    bool byText = false;
    Verdict verdict = Verdict::ByRow;
    // Where the content decided: the digest of what was compared, which with the length (and
    // the time, unless it is the fetch's) tells this content of the page from another.
    QByteArray digest;

private:
    friend class PageSource;
    const PageSource *source_ = nullptr;
    quint64 read_ = 0;
};

// The verdict of a page's content: whether it differs from the stored one, or had none stored.
inline PageReading::Verdict verdictByContent(bool changed, bool firstSight)
{
    using enum PageReading::Verdict;
    return changed ? Changed : firstSight ? FirstSight : Same;
}

// Where the walk reads pages from. The walk asks every source in turn whether a page is its own.
class PageSource
{
public:
    virtual ~PageSource() = default;

    // Whether the page is read by this source.
    virtual bool reads(const db::Page &page) const = 0;
    // Where the page is, as the log names it.
    virtual QString where(const db::Page &page) const = 0;
    // The next pages of this source the walk will look at, for reading ahead.
    virtual void readAhead(const std::vector<db::Page> &pages) = 0;
    // The pages after those of the last readAhead, which the walk looks at once it is through
    // those: true when the source reads them ahead now, keeping what it read ahead of those.
    // Else (by default) they are handed over by readAhead when their turn comes.
    virtual bool readFurther(const std::vector<db::Page> &) { return false; }
    // Measures a page; the error is the log line saying why it cannot be checked. A source that
    // lets the program's events run while it waits calls beforeEvents first, once.
    [[nodiscard]] std::expected<PageReading, QString>
    read(const db::Page &page, const std::function<void()> &beforeEvents);
    // A source keeps what it needs of its last read only: asked of an earlier reading (or
    // another source's), the next three answer nothing, or refuse.
    // What a warning shows of the change the reading found; empty when nothing is shown.
    QStringList shownChange(const PageReading &reading, const QString &language);
    // Stores what the next run compares the reading's page with, beside its row.
    [[nodiscard]] std::expected<void, db::Error> keep(const PageReading &reading);
    // Whether keep() would store nothing for the reading.
    bool keepsNothing(const PageReading &reading) const;

protected:
    // The source's side of each, on the page it measured last.
    [[nodiscard]] virtual std::expected<PageReading, QString>
    measure(const db::Page &page, const std::function<void()> &beforeEvents) = 0;
    virtual QStringList shownChange(const QString &language) = 0;
    [[nodiscard]] virtual std::expected<void, db::Error> keep() = 0;
    virtual bool keepsNothing() const { return false; }

private:
    bool isLast(const PageReading &reading) const;
    quint64 reads_ = 0;
};

// The pages whose files lie on a disk this machine reads: every page no other source claims.
class FilePageSource final : public PageSource
{
public:
    // Digests are compared and kept in content mode, and the text with them where keepContent
    // (verschil) in every mode.
    FilePageSource(db::Database &db, settings::CheckMode mode, bool keepContent);
    ~FilePageSource() override;
    FilePageSource(const FilePageSource &) = delete;
    FilePageSource &operator=(const FilePageSource &) = delete;

    bool reads(const db::Page &page) const override;
    QString where(const db::Page &page) const override;
    void readAhead(const std::vector<db::Page> &pages) override;
    bool readFurther(const std::vector<db::Page> &pages) override;

    // The time text of a modification time: "ddmmyyhhmmss" in local time; as seconds since the
    // epoch too.
    static QString tijdTekst(const QDateTime &modified);
    static QString tijdTekst(qint64 modified);

    // What one page's measuring leaves for the next: most pages share their folder and lie
    // close together in time.
    class Memo;

protected:
    [[nodiscard]] std::expected<PageReading, QString>
    measure(const db::Page &page, const std::function<void()> &beforeEvents) override;
    QStringList shownChange(const QString &language) override;
    [[nodiscard]] std::expected<void, db::Error> keep() override;
    bool keepsNothing() const override;

private:
    void prefetch(const std::vector<db::Page> &pages, bool further);

    bool byContent_;
    std::optional<ContentComparison> content_;
    std::unique_ptr<Memo> memo_;
};

} // namespace cu::check
