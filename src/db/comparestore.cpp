/*
 * Keeps two tables with at most one row per page: the page's own comparison rule, and what was
 * stored of its compared text. Both stores work alike, with a lookup of one page, reads over a
 * range of ids, a write that replaces the whole row, and a test for any row at all. The range
 * reads of compared texts return compact, ascending batches: fingerprints are shared between rows
 * and digests held in place, and StoredTextRows::find then searches such a batch without going
 * back to the database.
 */
#include "db/comparestore.h"

#include "db/connection_p.h"
#include "db/schema.h"

#include <algorithm>

namespace cu::db
{

using detail::sql;

namespace
{

// Both stores use these keys, RowFind for instance standing for a different SQL text in each;
// DigestsBetween serves the compared texts only.
enum Key { RowFind, RowsBetween, RowStore, RowRemove, RowAny, DigestsBetween };

QString text(sqlite3_stmt *s, int column)
{
    return detail::columnValue(s, column).toString();
}

// Keeps NULL apart from an empty blob, which matters for vorige, where NULL means that no text was
// kept.
std::optional<QByteArray> blob(sqlite3_stmt *s, int column)
{
    if (sqlite3_column_type(s, column) == SQLITE_NULL)
        return std::nullopt;
    return detail::columnValue(s, column).toByteArray();
}

// A blob column's bytes, valid until the statement steps on; empty for NULL.
QByteArrayView bytes(sqlite3_stmt *s, int column)
{
    // The blob is asked for before its size, the order SQLite advises, since fetching the value
    // may convert it and change the byte count.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(s, column));
    return {data, sqlite3_column_bytes(s, column)};
}

// Rows reserved ahead for a range of ids: a batch's worth, however sparse the ids.
constexpr qint64 kReserveRows = 4096;

// Row reader for the SELECT 1 queries: that a row came at all is the answer, so its content is not
// read.
bool one(sqlite3_stmt *)
{
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

using Rules = schema::Comparisons;

std::expected<std::optional<StoredRule>, Error> CompareStore::find(qint64 page)
{
    return first(
        RowFind,
        [] {
            return sql<Rules>(
                "SELECT {wijze}, {deel}, {negeer} FROM {table} WHERE {applicatieID} = ?1");
        },
        {page},
        [](sqlite3_stmt *s) {
            return StoredRule{text(s, 0), text(s, 1), text(s, 2)};
        });
}

// A page without a row is simply absent from the hash, so a range without rules gives an empty
// hash and no error.
std::expected<QHash<qint64, StoredRule>, Error> CompareStore::between(qint64 first, qint64 last)
{
    QHash<qint64, StoredRule> out;
    auto done = each(
        RowsBetween,
        [] {
            return sql<Rules>("SELECT {applicatieID}, {wijze}, {deel}, {negeer} FROM {table}"
                              " WHERE {applicatieID} BETWEEN ?1 AND ?2");
        },
        {first, last},
        [&](sqlite3_stmt *s) {
            out.insert(sqlite3_column_int64(s, 0), {text(s, 1), text(s, 2), text(s, 3)});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<void, Error> CompareStore::store(qint64 page, const StoredRule &rule)
{
    // Removing the row instead of writing three empty texts keeps any() from counting pages
    // without a rule. Deleting a row that does not exist is no error in SQL.
    if (rule.isEmpty())
        return exec(RowRemove,
                    [] { return sql<Rules>("DELETE FROM {table} WHERE {applicatieID} = ?1"); },
                    {page});
    return exec(RowStore,
                [] {
                    return sql<Rules>("INSERT OR REPLACE INTO {table} ({applicatieID}, {wijze},"
                                      " {deel}, {negeer}) VALUES (?1, ?2, ?3, ?4)");
                },
                {page, rule.wijze, rule.deel, rule.negeer});
}

std::expected<bool, Error> CompareStore::any()
{
    auto found = first(
        RowAny, [] { return sql<Rules>("SELECT 1 FROM {table} LIMIT 1"); }, {}, one);
    if (!found)
        return std::unexpected(found.error());
    // The outer expected tells whether the query ran, the inner optional whether it met a row.
    return found->has_value();
}

// ---------------------------------------------------------------------------------------------
// Compared texts

HeldDigest::HeldDigest(QByteArrayView bytes)
{
    // Returning here leaves size_ at -1, which operator== refuses for every value, even an empty
    // one. A shorter digest is kept at its own length: 20 bytes equal only the same 20 bytes,
    // never a full 32.
    if (bytes.size() > qsizetype(bytes_.size()))
        return;
    std::ranges::copy(bytes, bytes_.begin());
    size_ = bytes.size();
}

const StoredTextRows::Row *StoredTextRows::find(qint64 page) const
{
    // Tries the row after the last hit before searching. With pages 3, 7 and 9, finding 3 sets
    // next_ to 1, so 7 is met at once; 8 falls back to the binary search, fails and leaves next_
    // at 2, where 9 is then met at once. The min keeps the start within rows, also after the last
    // row was hit. The search relies on rows ascending by page.
    auto it = rows.begin() + qsizetype(std::min(next_, rows.size()));
    if (it == rows.end() || it->page != page)
        it = std::ranges::lower_bound(rows, page, {}, &Row::page);
    if (it == rows.end() || it->page != page)
        return nullptr;
    next_ = size_t(it - rows.begin()) + 1;
    return &*it;
}

using Texts = schema::ComparedTexts;

std::expected<std::optional<StoredText>, Error> ComparedTextStore::find(qint64 page)
{
    return first(
        RowFind,
        [] {
            return sql<Texts>(
                "SELECT {regel}, {sha256}, {vorige} FROM {table} WHERE {applicatieID} = ?1");
        },
        {page},
        [](sqlite3_stmt *s) {
            return StoredText{blob(s, 0).value_or(QByteArray()), blob(s, 1).value_or(QByteArray()),
                              blob(s, 2)};
        });
}

std::expected<StoredTextRows, Error> ComparedTextStore::between(qint64 first, qint64 last)
{
    StoredTextRows out;
    // Ids 10 to 19 reserve 10 rows, a range of 100000 ids reserves 4096, and a reversed range
    // none. It is no limit: the vector still grows when more rows come.
    out.rows.reserve(size_t(std::clamp<qint64>(last - first + 1, 0, kReserveRows)));
    auto done = each(
        RowsBetween,
        [] {
            return sql<Texts>("SELECT {applicatieID}, {regel} FROM {table}"
                              " WHERE {applicatieID} BETWEEN ?1 AND ?2 ORDER BY {applicatieID}");
        },
        {first, last},
        [&](sqlite3_stmt *s) {
            // Compares with the last fingerprint only, so rows with rules A, A, B, A give regels
            // A, B, A and indexes 0, 0, 1, 2. The bytes are copied only when a new entry starts,
            // as the view ends with this row.
            if (const QByteArrayView regel = bytes(s, 1);
                out.regels.isEmpty() || regel != out.regels.constLast())
                out.regels.append(regel.toByteArray());
            out.rows.push_back({sqlite3_column_int64(s, 0), out.regels.size() - 1});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<std::vector<TextDigest>, Error> ComparedTextStore::digestsBetween(qint64 first,
                                                                                qint64 last)
{
    std::vector<TextDigest> out;
    out.reserve(size_t(std::clamp<qint64>(last - first + 1, 0, kReserveRows)));
    auto done = each(
        DigestsBetween,
        [] {
            return sql<Texts>("SELECT {applicatieID}, {sha256} FROM {table}"
                              " WHERE {applicatieID} BETWEEN ?1 AND ?2 ORDER BY {applicatieID}");
        },
        {first, last},
        [&](sqlite3_stmt *s) {
            // HeldDigest copies the bytes, so they outlast the step to the next row.
            out.push_back({sqlite3_column_int64(s, 0), HeldDigest(bytes(s, 1))});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<void, Error> ComparedTextStore::store(qint64 page, const StoredText &t)
{
    // A text that was not kept goes in as an invalid QVariant, whereas a kept but empty one is
    // valid.
    return exec(RowStore,
                [] {
                    return sql<Texts>("INSERT OR REPLACE INTO {table} ({applicatieID}, {regel},"
                                      " {sha256}, {vorige}) VALUES (?1, ?2, ?3, ?4)");
                },
                {page, t.regel, t.sha256, t.vorige ? QVariant(*t.vorige) : QVariant()});
}

std::expected<void, Error> ComparedTextStore::remove(qint64 page)
{
    return exec(RowRemove,
                [] { return sql<Texts>("DELETE FROM {table} WHERE {applicatieID} = ?1"); }, {page});
}

std::expected<bool, Error> ComparedTextStore::any()
{
    auto found = first(
        RowAny, [] { return sql<Texts>("SELECT 1 FROM {table} LIMIT 1"); }, {}, one);
    if (!found)
        return std::unexpected(found.error());
    return found->has_value();
}

} // namespace cu::db
