#pragma once

// Internals shared by the database and its stores.

#include "db/database.h"
#include "db/stores.h"

#include <QByteArray>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>
#include <expected>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace cu::db::detail
{

// The engine connection of a Database.
struct Connection {
    explicit Connection(sqlite3 *handle) : db(handle) {}
    ~Connection() { sqlite3_close_v2(db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *db;
    // How long a statement waits for another program's lock, turning the event pump meanwhile.
    std::chrono::milliseconds busyWait{0};
    double waitStart = 0; // seconds since midnight when the current wait began
    // True while a wait turns the event pump: the events handled then (a menu, a timer) must not
    // start work on this connection, since the engine is in the middle of a statement.
    bool waiting = false;

    // The error for work asked for inside a wait; nothing when the connection is free.
    [[nodiscard]] std::optional<Error> refusedInsideWait() const
    {
        if (!waiting)
            return std::nullopt;
        return Error::sqlite(SQLITE_BUSY, QString::fromUtf8(sqlite3_errstr(SQLITE_BUSY)));
    }
};

struct StmtDeleter {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

[[nodiscard]] inline Error lastError(sqlite3 *db)
{
    return Error::sqlite(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

[[nodiscard]] inline std::expected<Stmt, Error> prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v3(db, sql.constData(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::unexpected(lastError(db));
    }
    return Stmt(s);
}

// The error of a call that returned rc: the connection's message where it is about rc.
[[nodiscard]] inline Error errorOf(sqlite3 *db, int rc)
{
    if (sqlite3_errcode(db) == rc)
        return lastError(db);
    return Error::sqlite(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

[[nodiscard]] inline int bindValue(sqlite3_stmt *s, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(s, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(s, index, v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return sqlite3_bind_int64(s, index, v.toLongLong());
        return sqlite3_bind_double(s, index, v.toDouble());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(s, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob64(s, index, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text64(s, index, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Binds the values to ?1, ?2, ... in order; the first bind that fails ends it.
[[nodiscard]] inline std::expected<void, Error> bindAll(sqlite3 *db, sqlite3_stmt *s,
                                                        std::initializer_list<QVariant> values)
{
    int index = 1;
    for (const QVariant &v : values) {
        if (const int rc = bindValue(s, index++, v); rc != SQLITE_OK)
            return std::unexpected(errorOf(db, rc));
    }
    return {};
}

// Steps once: true at a row, false at the end.
[[nodiscard]] inline std::expected<bool, Error> step(sqlite3 *db, sqlite3_stmt *s)
{
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::unexpected(lastError(db));
    return rc == SQLITE_ROW;
}

// Steps a statement that returns no rows to its end.
[[nodiscard]] inline std::expected<void, Error> finish(sqlite3 *db, sqlite3_stmt *s)
{
    if (sqlite3_step(s) != SQLITE_DONE)
        return std::unexpected(lastError(db));
    return {};
}

// The statement text of a table: "{table}" and each "{column}" replaced by the schema's names.
template <typename Table> QByteArray sql(const char *pattern)
{
    QByteArray out(pattern);
    out.replace("{table}", Table::table);
    if constexpr (requires { Table::columns; }) {
        for (const char *c : Table::columns) {
            const QByteArray placeholder = QByteArray("{") + c + '}';
            out.replace(placeholder, c);
        }
    }
    Q_ASSERT(!out.contains('{'));
    return out;
}

inline QVariant columnValue(sqlite3_stmt *s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                          sqlite3_column_bytes(s, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, i)),
                                   sqlite3_column_bytes(s, i)));
    default:
        return QVariant();
    }
}

// Resets a statement when leaving a scope, so no statement stays active between calls.
struct ResetGuard {
    sqlite3_stmt *s;
    ~ResetGuard()
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

} // namespace cu::db::detail

namespace cu::db
{

template <typename OnRow>
std::expected<void, Error> Store::each(int key, QByteArray (*sql)(), Values values, OnRow onRow)
{
    auto s = statement(key, sql);
    if (!s)
        return std::unexpected(s.error());
    detail::ResetGuard guard{*s};
    if (auto bound = detail::bindAll(db_.handle(), *s, values); !bound)
        return bound;
    for (;;) {
        const auto row = detail::step(db_.handle(), *s);
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return {};
        onRow(*s);
    }
}

template <typename Read>
std::expected<std::optional<std::invoke_result_t<Read &, sqlite3_stmt *>>, Error>
Store::first(int key, QByteArray (*sql)(), Values values, Read read)
{
    auto s = statement(key, sql);
    if (!s)
        return std::unexpected(s.error());
    detail::ResetGuard guard{*s};
    if (auto bound = detail::bindAll(db_.handle(), *s, values); !bound)
        return std::unexpected(bound.error());
    const auto row = detail::step(db_.handle(), *s);
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::nullopt;
    return read(*s);
}

} // namespace cu::db
