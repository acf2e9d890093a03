#include "db/contentstore.h"

#include "db/connection_p.h"
#include "db/schema.h"

#include <algorithm>

namespace cu::db
{

using detail::sql;
using Table = schema::Contents;

namespace
{

enum Key { RowFind, RowStore, DigestsBetween };

} // namespace

std::expected<std::optional<StoredContent>, Error> ContentStore::find(qint64 page)
{
    return first(
        RowFind,
        [] {
            return sql<Table>("SELECT {sha256}, {vorige} FROM {table} WHERE {applicatieID} = ?1");
        },
        {page},
        [](sqlite3_stmt *s) {
            StoredContent out;
            out.sha256 = detail::columnValue(s, 0).toByteArray();
            if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                out.vorige = detail::columnValue(s, 1).toByteArray();
            return out;
        });
}

std::expected<QHash<qint64, StoredDigest>, Error> ContentStore::digestsBetween(qint64 first,
                                                                               qint64 last)
{
    QHash<qint64, StoredDigest> out;
    out.reserve(qsizetype(std::clamp<qint64>(last - first + 1, 0, 4096)));
    auto done = each(
        DigestsBetween,
        [] {
            return sql<Table>("SELECT {applicatieID}, {sha256}, {vorige} IS NOT NULL FROM {table}"
                              " WHERE {applicatieID} BETWEEN ?1 AND ?2");
        },
        {first, last},
        [&](sqlite3_stmt *s) {
            // The digest as it is stored, a blob, without a QVariant between.
            QByteArray sha256 =
                sqlite3_column_type(s, 1) == SQLITE_BLOB
                    ? QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 1)),
                                 sqlite3_column_bytes(s, 1))
                    : detail::columnValue(s, 1).toByteArray();
            out.insert(sqlite3_column_int64(s, 0),
                       {std::move(sha256), sqlite3_column_int(s, 2) != 0});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<void, Error> ContentStore::store(qint64 page, const StoredContent &content)
{
    return exec(RowStore,
                [] {
                    return sql<Table>("INSERT OR REPLACE INTO {table} ({applicatieID}, {sha256},"
                                      " {vorige}) VALUES (?1, ?2, ?3)");
                },
                {page, content.sha256, content.vorige ? QVariant(*content.vorige) : QVariant()});
}

} // namespace cu::db
