/*
 * Keeps the web validators of a page in its row of the remote pages table. find() reads the row
 * and store() replaces or removes it; both ask for their statement by a Key and supply its SQL
 * through sql(), which puts the schema's names into a pattern.
 */
#include "db/remotestore.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::ResetGuard;
using Table = schema::RemotePages;

namespace
{

enum Key { RowFind, RowStore, RowRemove };

// SQL parameters can stand for values but not for table or column names, so the names are put into
// the text and the values are bound.
QByteArray sql(const char *pattern)
{
    QByteArray out(pattern);
    out.replace("{table}", Table::table);
    out.replace("{id}", Table::columns[Table::PageId]);
    out.replace("{adres}", Table::columns[Table::Adres]);
    out.replace("{etag}", Table::columns[Table::Etag]);
    out.replace("{lastModified}", Table::columns[Table::LastModified]);
    return out;
}

QString text(sqlite3_stmt *s, int column)
{
    return detail::columnValue(s, column).toString();
}

} // namespace

std::expected<std::optional<StoredValidators>, Error> RemoteStore::find(qint64 page)
{
    auto s = statement(RowFind, [] {
        return sql("SELECT {adres}, {etag}, {lastModified} FROM {table} WHERE {id} = ?1");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, page);
    if (!at)
        return std::unexpected(at.error());
    // No row is a normal result, kept apart from an error.
    if (!*at)
        return std::optional<StoredValidators>();
    return StoredValidators{text(*s, 0), text(*s, 1), text(*s, 2)};
}

std::expected<void, Error> RemoteStore::store(qint64 page, const StoredValidators &v)
{
    const bool remove = v.etag.isEmpty() && v.lastModified.isEmpty();
    auto s = remove
                 ? statement(RowRemove, [] { return sql("DELETE FROM {table} WHERE {id} = ?1"); })
                 : statement(RowStore, [] {
                       return sql("INSERT OR REPLACE INTO {table} ({id}, {adres}, {etag},"
                                  " {lastModified}) VALUES (?1, ?2, ?3, ?4)");
                   });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    // Both statements take the page as ?1; the DELETE has no other parameters. Deleting a row that
    // does not exist also ends in SQLITE_DONE and so succeeds.
    sqlite3_bind_int64(*s, 1, page);
    if (!remove) {
        detail::bindValue(*s, 2, v.adres);
        // A missing validator is stored as null, which the table allows here but not for adres.
        detail::bindValue(*s, 3, v.etag.isEmpty() ? QVariant() : QVariant(v.etag));
        detail::bindValue(*s, 4, v.lastModified.isEmpty() ? QVariant() : QVariant(v.lastModified));
    }
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

} // namespace cu::db
