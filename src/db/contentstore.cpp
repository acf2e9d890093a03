#include "db/contentstore.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::ResetGuard;
using Table = schema::Contents;

namespace
{

enum Key { RowFind, RowStore, DigestsBetween };

QByteArray sql(const char *pattern)
{
    QByteArray out(pattern);
    out.replace("{table}", Table::table);
    out.replace("{id}", Table::columns[Table::PageId]);
    out.replace("{sha256}", Table::columns[Table::Sha256]);
    out.replace("{vorige}", Table::columns[Table::Vorige]);
    return out;
}

} // namespace

std::expected<std::optional<StoredContent>, Error> ContentStore::find(qint64 page)
{
    auto s = statement(
        RowFind, [] { return sql("SELECT {sha256}, {vorige} FROM {table} WHERE {id} = ?1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, page);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::optional<StoredContent>();
    StoredContent out;
    out.sha256 = detail::columnValue(*s, 0).toByteArray();
    if (sqlite3_column_type(*s, 1) != SQLITE_NULL)
        out.vorige = detail::columnValue(*s, 1).toByteArray();
    return out;
}

std::expected<QHash<qint64, StoredDigest>, Error> ContentStore::digestsBetween(qint64 first,
                                                                               qint64 last)
{
    auto s = statement(DigestsBetween, [] {
        return sql("SELECT {id}, {sha256}, {vorige} IS NOT NULL FROM {table} WHERE {id} BETWEEN "
                   "?1 AND ?2");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, first);
    sqlite3_bind_int64(*s, 2, last);
    QHash<qint64, StoredDigest> out;
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW)
        out.insert(sqlite3_column_int64(*s, 0),
                   {detail::columnValue(*s, 1).toByteArray(), sqlite3_column_int(*s, 2) != 0});
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return out;
}

std::expected<void, Error> ContentStore::store(qint64 page, const StoredContent &content)
{
    auto s = statement(RowStore, [] {
        return sql("INSERT OR REPLACE INTO {table} ({id}, {sha256}, {vorige}) VALUES (?1, ?2, ?3)");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    detail::bindValue(*s, 2, content.sha256);
    detail::bindValue(*s, 3, content.vorige ? QVariant(*content.vorige) : QVariant());
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

} // namespace cu::db
