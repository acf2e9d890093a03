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

std::expected<std::vector<StoredDigest>, Error> ContentStore::digestsBetween(qint64 first,
                                                                             qint64 last)
{
    // A list in the order of the ids, not a table: the walk asks for them in that order.
    std::vector<StoredDigest> out;
    out.reserve(size_t(std::clamp<qint64>(last - first + 1, 0, 4096)));
    auto done = each(
        DigestsBetween,
        [] {
            // typeof() tells a kept content from none by the row's header: IS NOT NULL would
            // read all of a large one, from its overflow pages.
            return sql<Table>("SELECT {applicatieID}, {sha256}, typeof({vorige}) != 'null'"
                              " FROM {table} WHERE {applicatieID} BETWEEN ?1 AND ?2"
                              " ORDER BY {applicatieID}");
        },
        {first, last},
        [&](sqlite3_stmt *s) {
            // The digest as it is stored, a blob, without a QVariant between.
            QByteArray sha256 =
                sqlite3_column_type(s, 1) == SQLITE_BLOB
                    ? QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 1)),
                                 sqlite3_column_bytes(s, 1))
                    : detail::columnValue(s, 1).toByteArray();
            out.push_back(
                {sqlite3_column_int64(s, 0), std::move(sha256), sqlite3_column_int(s, 2) != 0});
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
