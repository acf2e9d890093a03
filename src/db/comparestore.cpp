#include "db/comparestore.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::ResetGuard;

namespace
{

enum Key { RowFind, RowsBetween, RowStore, RowRemove, RowAny };

template <typename Table> QByteArray sql(const char *pattern)
{
    QByteArray out(pattern);
    out.replace("{table}", Table::table);
    for (size_t i = 0; i < Table::columns.size(); ++i)
        out.replace(QByteArray("{" + QByteArray::number(qsizetype(i)) + "}"), Table::columns[i]);
    return out;
}

QString text(sqlite3_stmt *s, int column)
{
    return detail::columnValue(s, column).toString();
}

std::optional<QByteArray> blob(sqlite3_stmt *s, int column)
{
    if (sqlite3_column_type(s, column) == SQLITE_NULL)
        return std::nullopt;
    return detail::columnValue(s, column).toByteArray();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

using Rules = schema::Comparisons;

std::expected<std::optional<StoredRule>, Error> CompareStore::find(qint64 page)
{
    auto s = statement(
        RowFind, [] { return sql<Rules>("SELECT {1}, {2}, {3} FROM {table} WHERE {0} = ?1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, page);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::optional<StoredRule>();
    return StoredRule{text(*s, 0), text(*s, 1), text(*s, 2)};
}

std::expected<QHash<qint64, StoredRule>, Error> CompareStore::between(qint64 first, qint64 last)
{
    auto s = statement(RowsBetween, [] {
        return sql<Rules>("SELECT {0}, {1}, {2}, {3} FROM {table} WHERE {0} BETWEEN ?1 AND ?2");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, first);
    sqlite3_bind_int64(*s, 2, last);
    QHash<qint64, StoredRule> out;
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW)
        out.insert(sqlite3_column_int64(*s, 0), {text(*s, 1), text(*s, 2), text(*s, 3)});
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return out;
}

std::expected<void, Error> CompareStore::store(qint64 page, const StoredRule &rule)
{
    auto s =
        rule.isEmpty()
            ? statement(RowRemove, [] { return sql<Rules>("DELETE FROM {table} WHERE {0} = ?1"); })
            : statement(RowStore, [] {
                  return sql<Rules>("INSERT OR REPLACE INTO {table} ({0}, {1}, {2}, {3})"
                                    " VALUES (?1, ?2, ?3, ?4)");
              });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    if (!rule.isEmpty()) {
        detail::bindValue(*s, 2, rule.wijze);
        detail::bindValue(*s, 3, rule.deel);
        detail::bindValue(*s, 4, rule.negeer);
    }
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

std::expected<bool, Error> CompareStore::any()
{
    auto s = statement(RowAny, [] { return sql<Rules>("SELECT 1 FROM {table} LIMIT 1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const int rc = sqlite3_step(*s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return rc == SQLITE_ROW;
}

// ---------------------------------------------------------------------------------------------
// Compared texts

using Texts = schema::ComparedTexts;

std::expected<std::optional<StoredText>, Error> ComparedTextStore::find(qint64 page)
{
    auto s = statement(
        RowFind, [] { return sql<Texts>("SELECT {1}, {2}, {3} FROM {table} WHERE {0} = ?1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, page);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::optional<StoredText>();
    return StoredText{blob(*s, 0).value_or(QByteArray()), blob(*s, 1).value_or(QByteArray()),
                      blob(*s, 2)};
}

std::expected<QHash<qint64, StoredText>, Error> ComparedTextStore::between(qint64 first,
                                                                           qint64 last)
{
    auto s = statement(RowsBetween, [] {
        return sql<Texts>("SELECT {0}, {1}, {2} FROM {table} WHERE {0} BETWEEN ?1 AND ?2");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, first);
    sqlite3_bind_int64(*s, 2, last);
    QHash<qint64, StoredText> out;
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW)
        out.insert(sqlite3_column_int64(*s, 0),
                   {blob(*s, 1).value_or(QByteArray()), blob(*s, 2).value_or(QByteArray()), {}});
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return out;
}

std::expected<void, Error> ComparedTextStore::store(qint64 page, const StoredText &t)
{
    auto s = statement(RowStore, [] {
        return sql<Texts>("INSERT OR REPLACE INTO {table} ({0}, {1}, {2}, {3})"
                          " VALUES (?1, ?2, ?3, ?4)");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    detail::bindValue(*s, 2, t.regel);
    detail::bindValue(*s, 3, t.sha256);
    detail::bindValue(*s, 4, t.vorige ? QVariant(*t.vorige) : QVariant());
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

std::expected<void, Error> ComparedTextStore::remove(qint64 page)
{
    auto s = statement(RowRemove, [] { return sql<Texts>("DELETE FROM {table} WHERE {0} = ?1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

std::expected<bool, Error> ComparedTextStore::any()
{
    auto s = statement(RowAny, [] { return sql<Texts>("SELECT 1 FROM {table} LIMIT 1"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const int rc = sqlite3_step(*s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return rc == SQLITE_ROW;
}

} // namespace cu::db
