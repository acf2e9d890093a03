/*
 * Keeps at most one row of validators for each page, so that a later fetch can ask for the page
 * only if it changed. forgetOlderRows has to succeed before find is relied on; it compares the
 * file's user_version with kRowsVersion and empties the table when the file is behind. store
 * either replaces a page's row or deletes it.
 */
#include "db/remotestore.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::sql;
using Table = schema::RemotePages;

namespace
{

enum Key { RowFind, RowStore, RowRemove, VersionRead, VersionWrite, OlderRowsRemove };

QString text(sqlite3_stmt *s, int column)
{
    return detail::columnValue(s, column).toString();
}

} // namespace

std::expected<void, Error> RemoteStore::forgetOlderRows()
{
    const auto version = first(
        VersionRead, [] { return QByteArray("PRAGMA main.user_version"); }, {},
        [](sqlite3_stmt *s) { return sqlite3_column_int64(s, 0); });
    if (!version)
        return std::unexpected(version.error());
    // With kRowsVersion at 1, a file at 0 is emptied and one at 1 or higher keeps its rows.
    if (version->value_or(0) >= schema::kRowsVersion)
        return {};
    // The rows first: a version set without them gone would vouch for them.
    if (auto removed = exec(OlderRowsRemove, [] { return sql<Table>("DELETE FROM {table}"); }, {});
        !removed)
        return removed;
    return exec(VersionWrite,
                []() -> QByteArray {
                    return "PRAGMA main.user_version = " + QByteArray::number(schema::kRowsVersion);
                },
                {});
}

std::expected<std::optional<StoredValidators>, Error> RemoteStore::find(qint64 page)
{
    return first(
        RowFind,
        [] {
            return sql<Table>(
                "SELECT {adres}, {etag}, {lastModified} FROM {table} WHERE {applicatieID} = ?1");
        },
        {page},
        [](sqlite3_stmt *s) {
            return StoredValidators{text(s, 0), text(s, 1), text(s, 2)};
        });
}

std::expected<void, Error> RemoteStore::store(qint64 page, const StoredValidators &v)
{
    if (v.etag.isEmpty() && v.lastModified.isEmpty())
        return exec(RowRemove,
                    [] { return sql<Table>("DELETE FROM {table} WHERE {applicatieID} = ?1"); },
                    {page});
    // applicatieID is the primary key, so REPLACE drops the page's old row. A validator that is
    // empty is stored as NULL.
    return exec(RowStore,
                [] {
                    return sql<Table>("INSERT OR REPLACE INTO {table} ({applicatieID}, {adres},"
                                      " {etag}, {lastModified}) VALUES (?1, ?2, ?3, ?4)");
                },
                {page, v.adres, v.etag.isEmpty() ? QVariant() : QVariant(v.etag),
                 v.lastModified.isEmpty() ? QVariant() : QVariant(v.lastModified)});
}

} // namespace cu::db
