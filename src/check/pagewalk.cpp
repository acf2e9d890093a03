#include "check/pagewalk.h"

#include "app/runtime.h"
#include "db/database.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;
using db::schema::Pages;

// Rows that need no wait are stored together; a kill loses at most one such batch.
constexpr size_t kBatchRows = 5000;
constexpr double kBatchSeconds = 1.0;
// Pages are read this many at a time.
constexpr int kReadRows = 1000;
// Between pages the events are handled this often, so that Stoppen and the window are served.
constexpr double kTurnSeconds = 0.05;
const std::vector<db::Page> kNoPages;

// Seconds from one reading of the clock's time of day to another.
double secondsBetween(double from, double to)
{
    const double seconds = to - from;
    return seconds < 0 ? seconds + 86400.0 : seconds; // past midnight
}

// Whether the stored row already holds the measurement, as the engine would store it: then
// writing it again would change nothing.
bool rowHolds(const db::Page &page, const db::Measurement &measurement)
{
    return page.grootte.typeId() == QMetaType::LongLong &&
           page.grootte.toLongLong() == measurement.grootte &&
           page.datum.typeId() == QMetaType::QString && page.datum.toString() == measurement.datum;
}

} // namespace

// The rows stored together in one transaction, begun at the first of them and committed after a
// second or a few thousand rows, and before any wait; the paths name them in the log.
class PageWalk::Batch
{
public:
    Batch(db::Database &db, db::PageStore &pages) : db_(db), pages_(pages) {}
    ~Batch() { flush(); }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Begins the batch's transaction unless it is running; the error when it could not begin.
    [[nodiscard]] std::expected<void, db::Error> begin()
    {
        if (transaction_)
            return {};
        transaction_.emplace(db_);
        if (auto begun = transaction_->begun(); !begun) {
            transaction_.reset();
            return begun;
        }
        start_ = clock().secondsSinceMidnight();
        return {};
    }

    // Stores a page's row, unless it holds the measurement already, and what its source keeps
    // of the reading with it. named: the page as the log names it, when the caller has it.
    void add(const db::Measurement &measurement, bool holds, const db::Page &page,
             PageSource &source, const PageReading &reading, const QString *named = nullptr)
    {
        if (holds && source.keepsNothing(reading))
            return; // nothing would change
        const QString where = named ? *named : source.where(page);
        if (auto begun = begin(); !begun) {
            logDatabaseError(where, begun.error()); // the lock was not had in time: given up
            return;
        }
        const auto rowStored =
            holds ? std::expected<void, db::Error>{} : pages_.store({&measurement, 1});
        if (!rowStored)
            logDatabaseError(where, rowStored.error());
        else
            paths_ << where;
        if (auto kept = source.keep(reading); !kept)
            logDatabaseError(where, kept.error());
        if (++rows_ >= kBatchRows ||
            secondsBetween(start_, clock().secondsSinceMidnight()) >= kBatchSeconds) {
            if (!held_)
                flush();
        }
    }

    // While held, a full batch waits for the holder's commit: a savepoint it opened inside the
    // batch's transaction must not be committed from under it.
    void hold(bool held) { held_ = held; }

    void flush()
    {
        if (!transaction_)
            return;
        if (auto committed = transaction_->commit(); !committed)
            for (const QString &where : std::as_const(paths_))
                logDatabaseError(where, committed.error());
        transaction_.reset();
        paths_.clear();
        rows_ = 0;
        held_ = false;
    }

private:
    db::Database &db_;
    db::PageStore &pages_;
    std::optional<db::Transaction> transaction_;
    QStringList paths_;
    size_t rows_ = 0;
    double start_ = 0;
    bool held_ = false;
};

// A changed page's row, stored through the batch when the handler says so.
class PageWalk::Row final : public PendingRow
{
public:
    Row(Batch &batch, const db::Measurement &measurement, bool holds, const db::Page &page,
        PageSource &source, const PageReading &reading, const QString &where)
        : batch_(batch), measurement_(measurement), holds_(holds), page_(page), source_(source),
          reading_(reading), where_(where)
    {
    }
    ~Row() override { batch_.hold(false); }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
    std::expected<void, db::Error> begin() override
    {
        auto begun = batch_.begin();
        refused_ = refused_ || !begun;
        if (begun)
            batch_.hold(true); // the handler's savepoint follows; its commit() ends the hold
        return begun;
    }
    // Once; and never after a begin that failed, whose caller gave up what belonged beside it.
    void store() override
    {
        if (stored_ || refused_)
            return;
        stored_ = true;
        batch_.add(measurement_, holds_, page_, source_, reading_, &where_);
    }
    void giveUp() override { refused_ = true; }
    void commit() override { batch_.flush(); }

private:
    bool stored_ = false;
    bool refused_ = false;
    Batch &batch_;
    const db::Measurement &measurement_;
    bool holds_;
    const db::Page &page_;
    PageSource &source_;
    const PageReading &reading_;
    const QString &where_;
};

// What a changed page's source can tell of the change, while the handler has the page.
class SourceChange final : public FoundChange
{
public:
    SourceChange(PageSource &source, const PageReading &reading)
        : source_(source), reading_(reading)
    {
    }
    QStringList shownChange(const QString &language) override
    {
        return source_.shownChange(reading_, language);
    }

private:
    PageSource &source_;
    const PageReading &reading_;
};

PageWalk::PageWalk(db::Database &db, settings::CheckMode mode, std::vector<PageSource *> sources,
                   ChangeHandler &handler, RunCounts &counts)
    : db_(db), mode_(mode), pages_(db), sources_(std::move(sources)), readFurther_(sources_.size()),
      handler_(handler), counts_(counts)
{
}

// By length or time; a stored value that holds nothing never counts as a change.
bool PageWalk::changedByRow(const db::Page &page, const PageReading &reading) const
{
    switch (mode_) {
    case settings::CheckMode::BySize: {
        if (page.grootte.isNull())
            return false;
        bool isNumber = false;
        const qint64 grootte = page.grootte.toLongLong(&isNumber);
        return !isNumber || grootte != reading.length;
    }
    case settings::CheckMode::ByTime:
        return !page.datum.isNull() && page.datum.toString() != reading.time;
    case settings::CheckMode::ByContent:
        break;
    }
    return false;
}

size_t PageWalk::sourceIndex(const db::Page &page) const
{
    for (size_t i = 0; i + 1 < sources_.size(); ++i)
        if (sources_[i]->reads(page))
            return i;
    return sources_.size() - 1;
}

void PageWalk::readAhead(const std::vector<db::Page> &pages, Ahead how)
{
    const auto hand = [&](size_t i, const std::vector<db::Page> &own) {
        switch (how) {
        case Ahead::Next:
            sources_[i]->readAhead(own);
            break;
        case Ahead::Further:
            readFurther_[i] = sources_[i]->readFurther(own);
            break;
        case Ahead::Arrived:
            if (!readFurther_[i])
                sources_[i]->readAhead(own);
            break;
        }
    };
    // Which source reads which page is asked once a batch: on arrival, as it was further ahead.
    if (how != Ahead::Arrived) {
        // Mostly every page is the last source's: then they are handed over as they are.
        own_.clear();
        if (!std::ranges::all_of(pages, [this](const db::Page &p) {
                return sourceIndex(p) == sources_.size() - 1;
            })) {
            // Each source only the pages it will be asked for: a file source never opens a
            // web address.
            own_.resize(sources_.size());
            for (const db::Page &p : pages)
                own_[sourceIndex(p)].push_back(p);
        }
    }
    for (size_t i = 0; i < sources_.size(); ++i)
        hand(i, !own_.empty() ? own_[i] : i + 1 == sources_.size() ? pages : kNoPages);
}

void PageWalk::run()
{
    const auto last = pages_.lastId();
    if (!last) {
        logDatabaseError(QLatin1String(Pages::table), last.error());
        return;
    }
    const std::optional<qint64> &lastId = *last;
    if (!lastId)
        return; // no pages
    Batch batch(db_, pages_);
    qint64 after = std::numeric_limits<qint64>::min();
    double lastTurn = clock().secondsSinceMidnight();
    // Handles the events now and then; true when the windows changed the database meanwhile.
    const auto turn = [&] {
        const double now = clock().secondsSinceMidnight();
        if (secondsBetween(lastTurn, now) < kTurnSeconds)
            return false;
        batch.flush(); // what the windows write is theirs, not part of the batch
        const qint64 before = db_.changeCount();
        processPending(std::chrono::milliseconds::zero());
        lastTurn = clock().secondsSinceMidnight();
        if (db_.changeCount() == before)
            return false;
        handler_.eventsRan();
        return true;
    };
    // The rows after the batch, listed and read ahead while it is looked at: the helpers that
    // read ahead are not left waiting for the walk between two batches.
    std::optional<std::vector<db::Page>> further;
    while (!stopRequested()) {
        std::vector<db::Page> pages;
        if (further) {
            pages = std::move(*further);
            further.reset();
            readAhead(pages, Ahead::Arrived);
        } else {
            auto listed = pages_.list(after, *lastId, kReadRows);
            if (!listed) {
                logDatabaseError(QLatin1String(Pages::table), listed.error());
                break;
            }
            pages = std::move(*listed);
            if (pages.empty())
                break;
            readAhead(pages, Ahead::Next);
        }
        // Where they cannot be listed now, they are listed again in their turn, and say why.
        if (auto listed = pages_.list(pages.back().id, *lastId, kReadRows);
            listed && !listed->empty()) {
            readAhead(*listed, Ahead::Further);
            further = std::move(*listed);
        }
        if (!handler_.pagesAhead(after, pages.back().id))
            break;
        for (const db::Page &page : pages) {
            const qint64 before = std::exchange(after, page.id);
            const Next next = look(page, batch);
            if (next == Next::ReadAgain)
                after = before;
            // A stop is acted on between pages; the rows decided so far are stored.
            if (next != Next::On || stopRequested() || turn() || stopRequested()) {
                // Menus may have changed the pages meanwhile: they are read afresh.
                further.reset();
                break;
            }
        }
    }
}

PageWalk::Next PageWalk::look(const db::Page &page, Batch &batch)
{
    PageSource &source = *sources_[sourceIndex(page)];
    const qint64 before = db_.changeCount();
    // What the windows write while the source waits is theirs, not part of the batch.
    const auto reading = source.read(page, [&batch] { batch.flush(); });
    const bool eventsRan = db_.changeCount() != before;
    if (eventsRan) {
        handler_.eventsRan();
        // Edited meanwhile: what was read may be of the page as it was.
        const auto now = pages_.find(page.id);
        if (!now) {
            logDatabaseError(source.where(page), now.error());
            return Next::ReadOn;
        }
        if (*now != page)
            return Next::ReadAgain;
    }
    if (!reading) {
        // The row keeps its values, so the page is compared afresh once it is back. Its
        // recipients were not warned: the run failed, unless it was stopped while reading.
        log::writeFailure(reading.error());
        if (!stopRequested()) {
            noteExitStatus(ExitStatus::Unreachable);
            ++counts_.unreadable;
        }
    } else if (decide(page, source, *reading, batch) == ChangeHandler::After::Waited) {
        return Next::ReadOn;
    }
    return eventsRan ? Next::ReadOn : Next::On;
}

ChangeHandler::After PageWalk::decide(const db::Page &page, PageSource &source,
                                      const PageReading &reading, Batch &batch)
{
    ++counts_.checked;
    using enum PageReading::Verdict;
    bool changed = false;
    switch (reading.verdict) {
    case Unchanged:
        return ChangeHandler::After::Continue;
    case ByRow:
        changed = changedByRow(page, reading);
        break;
    case FirstSight:
        ++counts_.firstSight;
        break;
    case Same:
        break;
    case Changed:
        changed = true;
        break;
    }
    const db::Measurement measurement{page.id, reading.length, reading.time};
    const bool holds = rowHolds(page, measurement);
    if (!changed) {
        batch.add(measurement, holds, page, source, reading);
        return ChangeHandler::After::Continue;
    }
    const QString where = source.where(page);
    ++counts_.changed;
    log::SchrijfLog(where + lang::teksten().txtGewijzigd);
    // The stored length and time, the measured ones and the digest, a line each. A fetch's time,
    // or the length and time of bytes compared by their text, would make the change another in a
    // run after one killed past the mark.
    QString changeId = page.grootte.toString();
    changeId.reserve(64);
    changeId += u'\n' + page.datum.toString();
    if (!reading.byText)
        changeId += u'\n' + QString::number(measurement.grootte);
    if (!reading.timeOfTheFetch && !reading.byText)
        changeId += u'\n' + measurement.datum;
    if (!reading.digest.isEmpty())
        changeId += u'\n' + QString::fromLatin1(reading.digest.toHex());
    const ChangedPage handedOver{
        page.id, where, page.url, page.taal.value_or(QString()), std::move(changeId), {}, {}};
    SourceChange found(source, reading);
    Row row(batch, measurement, holds, page, source, reading, where);
    return handler_.changed(handedOver, found, row);
}

} // namespace cu::check
