#pragma once

// Typed access to the three tables. Every operation runs prepared statements built from the
// names in schema.h; values are always bound, never written into the SQL.

#include "db/database.h"

#include <QString>
#include <QVariant>

#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

struct sqlite3_stmt;

namespace cu::db
{

namespace detail
{
struct Statements;
}

// A row of the page table. grootte and datum are as stored: either may be null, and a value
// typed by hand may be any text.
struct Page {
    qint64 id = 0;
    QString naam;
    QString locatie;
    QString url;
    QVariant grootte;
    QVariant datum;
    std::optional<QString> taal; // none: no language chosen

    friend bool operator==(const Page &, const Page &) = default;
};

// A page as a row of its table. A table made by hand may hold what is no whole number in the id
// column: such a row has no id, and page.id is then meaningless.
struct PageRow {
    std::optional<qint64> id;
    Page page;
};

// The new length and time of a page file, as the check stores them.
struct Measurement {
    qint64 page = 0;
    qint64 grootte = 0;
    QString datum;
};

struct Recipient {
    qint64 id = 0;
    qint64 page = 0;
    QString mailnaam;
};

// Holds prepared statements of one database; it must not outlive the database.
class Store
{
public:
    explicit Store(Database &db);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

protected:
    using Values = std::initializer_list<QVariant>;

    // The statement under key, prepared from sql() on first use; or why it cannot run now.
    [[nodiscard]] std::expected<sqlite3_stmt *, Error> statement(int key, QByteArray (*sql)());
    // Runs the statement under key with the values bound to ?1, ?2, ...; it returns no rows.
    [[nodiscard]] std::expected<void, Error> exec(int key, QByteArray (*sql)(), Values values);
    // Runs it likewise, calling onRow with the statement at each row it returns.
    template <typename OnRow>
    [[nodiscard]] std::expected<void, Error> each(int key, QByteArray (*sql)(), Values values,
                                                  OnRow onRow);
    // Runs it likewise: its first row, as read(statement) makes it; none when there is no row.
    template <typename Read>
    [[nodiscard]] std::expected<std::optional<std::invoke_result_t<Read &, sqlite3_stmt *>>, Error>
    first(int key, QByteArray (*sql)(), Values values, Read read);
    [[nodiscard]] Error lastError() const;

    Database &db_;

private:
    std::unique_ptr<detail::Statements> statements_;
};

class PageStore final : public Store
{
public:
    using Store::Store;

    // Every page, in stored order.
    [[nodiscard]] std::expected<std::vector<Page>, Error> list();
    // The rowid of every page, in stored order, for walking them row by row.
    [[nodiscard]] std::expected<std::vector<qint64>, Error> rowids();
    // The page in the row with the rowid; none when the row is gone.
    [[nodiscard]] std::expected<std::optional<PageRow>, Error> row(qint64 rowid);
    // At most `limit` pages with ids above `after` and up to `upTo`, in stored order.
    [[nodiscard]] std::expected<std::vector<Page>, Error> list(qint64 after, qint64 upTo,
                                                               int limit);
    // The highest page id; none in an empty table.
    [[nodiscard]] std::expected<std::optional<qint64>, Error> lastId();
    [[nodiscard]] std::expected<std::optional<Page>, Error> find(qint64 id);
    // Stores a new page (its id is ignored) and returns the id the engine gave it.
    [[nodiscard]] std::expected<qint64, Error> add(const Page &page);
    // Writes every column of the page with page.id; SQLITE_NOTFOUND when it no longer exists.
    [[nodiscard]] std::expected<void, Error> update(const Page &page);
    // Stores the measurements in one transaction: all of them, or none; inside a running
    // transaction, as part of it. A page that no longer exists is passed over.
    [[nodiscard]] std::expected<void, Error> store(std::span<const Measurement> measurements);
    // Removes the page, its recipients and the feature rows that go with it, in one transaction.
    [[nodiscard]] std::expected<void, Error> remove(qint64 id);
};

class RecipientStore final : public Store
{
public:
    using Store::Store;

    // The recipients of a page, in stored order.
    [[nodiscard]] std::expected<std::vector<Recipient>, Error> ofPage(qint64 page);
    // Every recipient of every page, in stored order.
    [[nodiscard]] std::expected<std::vector<Recipient>, Error> all();
    // The ids of the recipients of a page, in stored order.
    [[nodiscard]] std::expected<std::vector<qint64>, Error> idsOfPage(qint64 page);
    // The ids of the pages above `after` and up to `upTo` that have recipients, ascending.
    [[nodiscard]] std::expected<std::vector<qint64>, Error> pagesWithRecipients(qint64 after,
                                                                                qint64 upTo);
    // The recipient with the id, but only when it belongs to the page: a stale id of another
    // page's recipient finds nothing.
    [[nodiscard]] std::expected<std::optional<Recipient>, Error> find(qint64 id, qint64 page);
    [[nodiscard]] std::expected<qint64, Error> add(qint64 page, const QString &mailnaam);
    // Changes the address of the recipient with the id of that page; SQLITE_NOTFOUND otherwise.
    [[nodiscard]] std::expected<void, Error> setAddress(qint64 id, qint64 page,
                                                        const QString &mailnaam);
    [[nodiscard]] std::expected<void, Error> remove(qint64 id, qint64 page);
};

class TextStore final : public Store
{
public:
    using Store::Store;

    // The text under a key; with several rows under one key, the last one.
    [[nodiscard]] std::expected<std::optional<QString>, Error> text(const QString &sleutel);
    // Stores the text in the first row under the key; false when there is no such row.
    [[nodiscard]] std::expected<bool, Error> setText(const QString &sleutel, const QString &tekst);
};

} // namespace cu::db
