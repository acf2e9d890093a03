/*
 * Reads and writes the pages, their recipients and the message texts, and holds the Store base
 * they share. A method passes a key and an SQL function to exec, each or first; statement prepares
 * the text at the key's first use and returns the cached statement after that. Rows become structs
 * through pageOf, PageReader and recipientOf, which read columns by position and so depend on the
 * SELECT lists of pagesFrom and recipientsFrom. Writes of several rows go through a Transaction,
 * with the keyed statements prepared before it begins.
 */
#include "db/stores.h"

#include "app/text.h"
#include "db/connection_p.h"
#include "db/schema.h"
#include "lang/teksten.h"

#include <algorithm>
#include <map>

namespace cu::db
{

namespace detail
{
// Owns the prepared statements of one store. No code here erases an entry, so a pointer that
// statement() gave stays usable as long as the store lives.
struct Statements {
    std::map<int, Stmt> byKey;
};
} // namespace detail

using detail::columnValue;
using detail::ResetGuard;
using schema::Pages;
using schema::Recipients;
using schema::Texts;

namespace
{

// The keys of the prepared statements, one range for all stores.
enum Key {
    PageList,
    PageRowids,
    PageByRowid,
    PageRange,
    PageLastId,
    PageFind,
    PageAdd,
    PageUpdate,
    PageMeasure,
    PageRemove,
    PageRecipientsRemove,
    RecipientsOfPage,
    RecipientIdsOfPage,
    RecipientPages,
    RecipientFind,
    RecipientAdd,
    RecipientSetAddress,
    RecipientRemove,
    TextsByKey,
    TextSetFirst,
    RecipientsAll,
};

// Every column of a page, in stored order, as pageOf reads them.
QByteArray pagesFrom()
{
    // The text ends right after the table name, so a clause added by a caller must begin with a
    // space.
    return detail::sql<Pages>(
        "SELECT {applicatieID}, {naam}, {locatie}, {URL}, {grootte}, {datum}, {taal} FROM {table}");
}

// The page id comes first and the recipient's own id last, as in the enum
// schema::Recipients::Column.
QByteArray recipientsFrom()
{
    return detail::sql<Recipients>("SELECT {applicatieID}, {mailnaam}, {mailID} FROM {table}");
}

// A text to bind; a null text is stored as an empty one.
QVariant textValue(const QString &text)
{
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

// A text column; a null reads as an empty text.
QString textOf(sqlite3_stmt *s, int i)
{
    // A text is decoded straight from SQLite's own bytes, without a QVariant between. Other types,
    // such as a number in a text column, take the general way below.
    if (sqlite3_column_type(s, i) == SQLITE_TEXT)
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                 sqlite3_column_bytes(s, i));
    return columnValue(s, i).toString();
}

// A text column whose value mostly repeats from row to row (the folder, the language): the text
// of the row before is shared while its bytes are the same.
class RepeatedText
{
public:
    // For the rows "nl", "nl", "en" the text is decoded twice: the second row gets the QString of
    // the first, whose data Qt shares between copies. A value that is not text leaves the
    // remembered one as it was, so "nl", null, "nl" still decodes once.
    QString of(sqlite3_stmt *s, int i)
    {
        if (sqlite3_column_type(s, i) != SQLITE_TEXT)
            return textOf(s, i);
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        const QByteArrayView raw(bytes, sqlite3_column_bytes(s, i));
        // known_ tells "nothing read yet" from an empty text. Without it a first row with an empty
        // text would match the empty raw_ and give the null text_ instead of an empty one. The
        // bytes are copied because SQLite's pointer does not outlast the next step.
        if (!known_ || raw != QByteArrayView(raw_)) {
            raw_ = raw.toByteArray();
            text_ = QString::fromUtf8(raw);
            known_ = true;
        }
        return text_;
    }

private:
    bool known_ = false;
    QByteArray raw_;
    QString text_;
};

// The pages of the rows a statement steps through share their repeated texts.
class PageReader
{
public:
    // Expects a row with the columns of pagesFrom. Use one reader for all rows of a statement: the
    // remembered texts live in it, one for each repeating column.
    Page of(sqlite3_stmt *s)
    {
        Page p;
        p.id = sqlite3_column_int64(s, Pages::Id);
        p.naam = textOf(s, Pages::Naam);
        p.locatie = locatie_.of(s, Pages::Locatie);
        p.url = textOf(s, Pages::Url);
        // The size stays a QVariant, so it keeps the type it has in the row.
        p.grootte = columnValue(s, Pages::Grootte);
        // Pages copied together share their time: so does the text.
        p.datum = sqlite3_column_type(s, Pages::Datum) == SQLITE_TEXT
                      ? QVariant(datum_.of(s, Pages::Datum))
                      : columnValue(s, Pages::Datum);
        // A null language leaves p.taal unset, which differs from an empty text; add and update
        // write an unset one back as null.
        if (sqlite3_column_type(s, Pages::Taal) != SQLITE_NULL)
            p.taal = taal_.of(s, Pages::Taal);
        return p;
    }

private:
    RepeatedText locatie_;
    RepeatedText datum_;
    RepeatedText taal_;
};

// For a single row, where there is nothing to share, a reader of its own will do.
Page pageOf(sqlite3_stmt *s)
{
    return PageReader().of(s);
}

Recipient recipientOf(sqlite3_stmt *s)
{
    // The members are filled in the order id, page, address, which is not the order of the
    // columns.
    return Recipient{sqlite3_column_int64(s, Recipients::Id),
                     sqlite3_column_int64(s, Recipients::PageId), textOf(s, Recipients::Mailnaam)};
}

} // namespace

Store::Store(Database &db) : db_(db), statements_(std::make_unique<detail::Statements>())
{
}

// Defined here, where detail::Statements is a complete type, as destroying the owning pointer
// needs.
Store::~Store() = default;

// Gives the statement for a key, preparing it on first use. The SQL function is not called again
// for a key already known, so a key must always go with the same text. It is a plain function
// pointer: the lambdas passed in cannot capture, and anything that varies has to be a bound value.
std::expected<sqlite3_stmt *, Error> Store::statement(int key, QByteArray (*sql)())
{
    // Asked before the cache is looked at, so a call is refused even when its statement is ready.
    if (auto refused = db_.conn_->refusedInsideWait())
        return std::unexpected(*refused);
    auto it = statements_->byKey.find(key);
    if (it == statements_->byKey.end()) {
        auto prepared = detail::prepare(db_.handle(), sql());
        if (!prepared)
            return std::unexpected(prepared.error());
        // Reached only after a successful prepare: a failed one leaves no entry, and the next call
        // tries again.
        it = statements_->byKey.emplace(key, std::move(*prepared)).first;
    }
    return it->second.get();
}

Error Store::lastError() const
{
    return detail::lastError(db_.handle());
}

std::expected<void, Error> Store::exec(int key, QByteArray (*sql)(), Values values)
{
    auto s = statement(key, sql);
    if (!s)
        return std::unexpected(s.error());
    // The statement is cached and will run again, so the guard stands before the binding and
    // covers the failing returns too.
    ResetGuard guard{*s};
    if (auto bound = detail::bindAll(db_.handle(), *s, values); !bound)
        return bound;
    return detail::finish(db_.handle(), *s);
}

// ---------------------------------------------------------------------------------------------
// Pages

namespace
{
// The row cannot be changed: it is gone.
std::expected<void, Error> changed(sqlite3 *db)
{
    // SQLite counts the rows of the last INSERT, UPDATE or DELETE on the connection, so call this
    // directly after the update, before any other write. A row set to the values it already had
    // still counts; 0 means that the WHERE matched none.
    if (sqlite3_changes(db) == 0)
        return std::unexpected(Error::sqlite(SQLITE_NOTFOUND, lang::reden(lang::Reden::RijWeg)));
    return {};
}

qint64 idOf(sqlite3_stmt *s)
{
    return sqlite3_column_int64(s, 0);
}
} // namespace

// All pages at once, in rowid order. The reader stands outside the row function so that it lasts
// from row to row.
std::expected<std::vector<Page>, Error> PageStore::list()
{
    std::vector<Page> out;
    PageReader reader;
    auto done = each(
        PageList, []() -> QByteArray { return pagesFrom() + " ORDER BY rowid"; }, {},
        [&](sqlite3_stmt *s) { out.push_back(reader.of(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

// Lists the keys that row() takes, so pages can be loaded one at a time. A page removed in between
// makes row() give an empty optional, not an error.
std::expected<std::vector<qint64>, Error> PageStore::rowids()
{
    std::vector<qint64> out;
    auto done = each(
        PageRowids, [] { return detail::sql<Pages>("SELECT rowid FROM {table} ORDER BY rowid"); },
        {}, [&](sqlite3_stmt *s) { out.push_back(idOf(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<std::optional<PageRow>, Error> PageStore::row(qint64 rowid)
{
    return first(
        PageByRowid, []() -> QByteArray { return pagesFrom() + " WHERE rowid = ?1"; }, {rowid},
        [](sqlite3_stmt *s) {
            // The id is read in two ways: wholeNumber gets its text, while pageOf uses
            // sqlite3_column_int64, which makes 0 of a text that is no number.
            return PageRow{wholeNumber(textOf(s, Pages::Id)), pageOf(s)};
        });
}

// A part of the pages: ids above after, up to and including upTo, at most limit of them. With ids
// 1 to 5, after 2, upTo 5 and limit 2 it gives 3 and 4; a next call with after 4 gives 5.
std::expected<std::vector<Page>, Error> PageStore::list(qint64 after, qint64 upTo, int limit)
{
    std::vector<Page> out;
    // Only a first guess at the size, kept within bounds: a limit of 10000 reserves 4096, and a
    // negative one, which SQLite takes as no limit, reserves nothing. The vector grows past it
    // where needed.
    out.reserve(size_t(std::clamp(limit, 0, 4096)));
    PageReader reader;
    auto done = each(
        PageRange,
        []() -> QByteArray {
            return pagesFrom() +
                   detail::sql<Pages>(" WHERE {applicatieID} > ?1 AND"
                                      " {applicatieID} <= ?2 ORDER BY rowid LIMIT ?3");
        },
        {after, upTo, limit}, [&](sqlite3_stmt *s) { out.push_back(reader.of(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<std::optional<qint64>, Error> PageStore::lastId()
{
    // Two optionals are nested here: the outer one says whether a row came, the inner one whether
    // it held an id. On an empty table max gives one row with null, so the caller gets an empty
    // optional and no error.
    auto found = first(
        PageLastId, [] { return detail::sql<Pages>("SELECT max({applicatieID}) FROM {table}"); },
        {},
        [](sqlite3_stmt *s) -> std::optional<qint64> {
            if (sqlite3_column_type(s, 0) == SQLITE_NULL)
                return std::nullopt;
            return idOf(s);
        });
    if (!found)
        return std::unexpected(found.error());
    // An aggregate always gives a row.
    if (const auto &row = *found; row)
        return *row;
    return std::unexpected(lastError());
}

std::expected<std::optional<Page>, Error> PageStore::find(qint64 id)
{
    return first(
        PageFind,
        []() -> QByteArray {
            return pagesFrom() + detail::sql<Pages>(" WHERE {applicatieID} = ?1");
        },
        {id}, pageOf);
}

// page.id is not used: SQLite picks the id, which is returned.
std::expected<qint64, Error> PageStore::add(const Page &page)
{
    auto added = exec(PageAdd,
                      [] {
                          return detail::sql<Pages>(
                              "INSERT INTO {table} ({naam}, {locatie}, {URL}, {grootte}, {datum},"
                              " {taal}) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
                      },
                      {textValue(page.naam), textValue(page.locatie), textValue(page.url),
                       page.grootte, page.datum, page.taal ? QVariant(*page.taal) : QVariant()});
    if (!added)
        return std::unexpected(added.error());
    // Kept by SQLite for the whole connection, so it must be read before any other insert.
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> PageStore::update(const Page &page)
{
    auto updated = exec(
        PageUpdate,
        [] {
            return detail::sql<Pages>("UPDATE {table} SET {naam} = ?1, {locatie} = ?2, {URL} = ?3,"
                                      " {grootte} = ?4, {datum} = ?5, {taal} = ?6"
                                      " WHERE {applicatieID} = ?7");
        },
        {textValue(page.naam), textValue(page.locatie), textValue(page.url), page.grootte,
         page.datum, page.taal ? QVariant(*page.taal) : QVariant(), page.id});
    if (!updated)
        return updated;
    // An UPDATE that matches no row succeeds in SQLite; this turns it into an error, so the caller
    // learns that the page is gone.
    return changed(db_.handle());
}

// Writes the new size and date of several pages, all or none when the transaction is its own. A
// measurement of a page that is gone changes no row and is passed over without an error, unlike in
// update().
std::expected<void, Error> PageStore::store(std::span<const Measurement> measurements)
{
    const auto sql = [] {
        return detail::sql<Pages>(
            "UPDATE {table} SET {grootte} = ?1, {datum} = ?2 WHERE {applicatieID} = ?3");
    };
    // Prepared before the transaction, so a statement that cannot be made begins none.
    if (auto s = statement(PageMeasure, sql); !s)
        return std::unexpected(s.error());
    // Inside a running transaction the rows are part of it (its rollback takes them back).
    std::optional<Transaction> own;
    // Autocommit is on only while no transaction runs. SQLite does not allow a BEGIN inside
    // another, so one is begun here only in that case.
    if (sqlite3_get_autocommit(db_.handle())) {
        own.emplace(db_);
        if (auto begun = own->begun(); !begun)
            return begun;
    }
    for (const Measurement &m : measurements) {
        if (auto stored = exec(PageMeasure, sql, {m.grootte, textValue(m.datum), m.page}); !stored)
            return stored;
    }
    // In a caller's transaction nothing is committed here: the rows become lasting when the caller
    // commits.
    return own ? own->commit() : std::expected<void, Error>{};
}

// Removes a page with its recipients and its rows in the feature tables, in one transaction, so no
// part of it stays behind when a step fails. An id that does not exist deletes nothing and
// succeeds. Unlike store(), it begins a transaction whether or not one is running.
std::expected<void, Error> PageStore::remove(qint64 id)
{
    const auto pageSql = [] {
        return detail::sql<Pages>("DELETE FROM {table} WHERE {applicatieID} = ?1");
    };
    const auto recipientsSql = [] {
        return detail::sql<Recipients>("DELETE FROM {table} WHERE {applicatieID} = ?1");
    };
    // Prepared before the transaction, so a statement that cannot be made begins none.
    if (auto s = statement(PageRemove, pageSql); !s)
        return std::unexpected(s.error());
    if (auto s = statement(PageRecipientsRemove, recipientsSql); !s)
        return std::unexpected(s.error());
    Transaction transaction(db_);
    if (auto begun = transaction.begun(); !begun)
        return begun;
    if (auto removed = exec(PageRemove, pageSql, {id}); !removed)
        return removed;
    if (auto removed = exec(PageRecipientsRemove, recipientsSql, {id}); !removed)
        return removed;
    // Tables without a pageColumn, such as wachtrij and bundel, keep their rows: those outlive the
    // page. A new table marked with a pageColumn in featureTables() is handled here without
    // further change.
    for (const schema::FeatureTable &t : schema::featureTables()) {
        if (!t.pageColumn)
            continue;
        // Names cannot be bound, so they are joined into the text; they are constants of the
        // schema, and the id is still a parameter. The text differs for each table, so it is
        // prepared on the spot and not cached under a key.
        const QByteArray sql =
            QByteArray("DELETE FROM ") + t.name + " WHERE " + t.pageColumn + " = ?1";
        auto s = detail::prepare(db_.handle(), sql);
        if (!s)
            return std::unexpected(s.error());
        if (auto bound = detail::bindAll(db_.handle(), s->get(), {id}); !bound)
            return bound;
        if (auto removed = detail::finish(db_.handle(), s->get()); !removed)
            return removed;
    }
    return transaction.commit();
}

// ---------------------------------------------------------------------------------------------
// Recipients

std::expected<std::vector<Recipient>, Error> RecipientStore::ofPage(qint64 page)
{
    std::vector<Recipient> out;
    auto done = each(
        RecipientsOfPage,
        []() -> QByteArray {
            return recipientsFrom() +
                   detail::sql<Recipients>(" WHERE {applicatieID} = ?1 ORDER BY rowid");
        },
        {page}, [&](sqlite3_stmt *s) { out.push_back(recipientOf(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<std::vector<Recipient>, Error> RecipientStore::all()
{
    std::vector<Recipient> out;
    auto done = each(
        RecipientsAll, []() -> QByteArray { return recipientsFrom() + " ORDER BY rowid"; }, {},
        [&](sqlite3_stmt *s) { out.push_back(recipientOf(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

// Only the ids, in the same order as ofPage gives the recipients.
std::expected<std::vector<qint64>, Error> RecipientStore::idsOfPage(qint64 page)
{
    std::vector<qint64> out;
    auto done = each(
        RecipientIdsOfPage,
        [] {
            return detail::sql<Recipients>(
                "SELECT {mailID} FROM {table} WHERE {applicatieID} = ?1 ORDER BY rowid");
        },
        {page}, [&](sqlite3_stmt *s) { out.push_back(idOf(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

// Takes the same range as PageStore::list: above after, up to and including upTo. A page with
// three recipients comes once, and the ids ascend, so the result can be matched against a list of
// pages in one pass.
std::expected<std::vector<qint64>, Error> RecipientStore::pagesWithRecipients(qint64 after,
                                                                              qint64 upTo)
{
    std::vector<qint64> out;
    auto done = each(
        RecipientPages,
        [] {
            return detail::sql<Recipients>(
                "SELECT DISTINCT {applicatieID} FROM {table} WHERE {applicatieID} > ?1 AND"
                " {applicatieID} <= ?2 ORDER BY {applicatieID}");
        },
        {after, upTo}, [&](sqlite3_stmt *s) { out.push_back(idOf(s)); });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

// Both ids must match: a recipient that belongs to another page is not found. setAddress and
// remove hold to the same rule.
std::expected<std::optional<Recipient>, Error> RecipientStore::find(qint64 id, qint64 page)
{
    return first(
        RecipientFind,
        []() -> QByteArray {
            return recipientsFrom() +
                   detail::sql<Recipients>(" WHERE {mailID} = ?1 AND {applicatieID} = ?2");
        },
        {id, page}, recipientOf);
}

// The table has no foreign key, so a page id is stored without a check that the page exists.
std::expected<qint64, Error> RecipientStore::add(qint64 page, const QString &mailnaam)
{
    auto added = exec(RecipientAdd,
                      [] {
                          return detail::sql<Recipients>(
                              "INSERT INTO {table} ({applicatieID}, {mailnaam}) VALUES (?1, ?2)");
                      },
                      {page, textValue(mailnaam)});
    if (!added)
        return std::unexpected(added.error());
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> RecipientStore::setAddress(qint64 id, qint64 page,
                                                      const QString &mailnaam)
{
    auto updated =
        exec(RecipientSetAddress,
             [] {
                 return detail::sql<Recipients>("UPDATE {table} SET {mailnaam} = ?3"
                                                " WHERE {mailID} = ?1 AND {applicatieID} = ?2");
             },
             {id, page, textValue(mailnaam)});
    if (!updated)
        return updated;
    // The error covers a recipient that is gone as well as one that belongs to another page.
    return changed(db_.handle());
}

// Removing a recipient that is not there succeeds, as the rows changed are not checked.
std::expected<void, Error> RecipientStore::remove(qint64 id, qint64 page)
{
    return exec(RecipientRemove,
                [] {
                    return detail::sql<Recipients>(
                        "DELETE FROM {table} WHERE {mailID} = ?1 AND {applicatieID} = ?2");
                },
                {id, page});
}

// ---------------------------------------------------------------------------------------------
// Message texts

std::expected<std::optional<QString>, Error> TextStore::text(const QString &sleutel)
{
    // The table does not make sleutel unique; where a key has several rows, the one with the
    // highest rowid is read. A key without a row gives an empty optional, a row with a null text
    // an empty text.
    return first(
        TextsByKey,
        [] {
            return detail::sql<Texts>("SELECT {tekst} FROM {table} WHERE {sleutel} = ?1"
                                      " ORDER BY rowid DESC LIMIT 1");
        },
        {textValue(sleutel)}, [](sqlite3_stmt *s) { return textOf(s, 0); });
}

// Changes a text that exists and never adds one. For an unknown key min(rowid) is null, which
// equals no rowid, so no row changes and the result is false. Setting the text it already had
// still gives true.
std::expected<bool, Error> TextStore::setText(const QString &sleutel, const QString &tekst)
{
    auto updated = exec(TextSetFirst,
                        [] {
                            return detail::sql<Texts>(
                                "UPDATE {table} SET {tekst} = ?2 WHERE rowid = (SELECT min(rowid)"
                                " FROM {table} WHERE {sleutel} = ?1)");
                        },
                        {textValue(sleutel), textValue(tekst)});
    if (!updated)
        return std::unexpected(updated.error());
    return sqlite3_changes(db_.handle()) > 0;
}

} // namespace cu::db
