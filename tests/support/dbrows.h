#pragma once

#include "support/files.h"

// Rows of the page database written and read behind the program's back, for the tests.

#include "db/connection_p.h"
#include "db/database.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <memory>

namespace cu::test
{

using Row = QVariantList;

// Runs statements on the database file behind the program's back; a failure ends the test.
inline void execSql(const QString &dbPath, const QString &sql)
{
    sqlite3 *handle = nullptr;
    const int opened =
        sqlite3_open_v2(dbPath.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    const int done = opened == SQLITE_OK
                         ? sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr)
                         : opened;
    const QString why = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(done));
    sqlite3_close(handle);
    if (done != SQLITE_OK)
        qFatal("cannot run %s: %s", qPrintable(sql), qPrintable(why));
}

namespace detail
{

// A statement on the program's own kind of connection, which waits for another's lock as the
// program does; a failure ends the test.
inline db::detail::Stmt prepare(db::Database &db, const QString &sql)
{
    auto s = db::detail::prepare(db.handle(), sql.toUtf8());
    if (!s)
        qFatal("cannot prepare %s: %s", qPrintable(sql), qPrintable(s.error().description));
    return std::move(*s);
}

inline std::unique_ptr<db::Database> open(const QString &dbPath)
{
    auto db = db::Database::open(dbPath);
    if (!db)
        qFatal("cannot open %s: %s", qPrintable(dbPath), qPrintable(db.error().description));
    return std::move(*db);
}

} // namespace detail

// All rows of a table, every column, in stored order.
inline QList<Row> rows(const QString &dbPath, const QString &table)
{
    const auto db = detail::open(dbPath);
    const auto s = detail::prepare(*db, QStringLiteral("SELECT * FROM ") + table +
                                            QStringLiteral(" ORDER BY rowid"));
    QList<Row> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(s.get()); ++i)
            row << db::detail::columnValue(s.get(), i);
        out << row;
    }
    if (rc != SQLITE_DONE)
        qFatal("cannot read %s: %s", qPrintable(table), sqlite3_errmsg(db->handle()));
    return out;
}

inline QList<Row> pages(const QString &dbPath)
{
    return rows(dbPath, QStringLiteral("beschikbare_applicaties"));
}

inline QList<Row> recipients(const QString &dbPath)
{
    return rows(dbPath, QStringLiteral("te_waarschuwen_gebruikers"));
}

// Adds a row with the given values in the columns from firstColumn on and returns the engine's
// id of it; a failure ends the test.
inline qint64 addRow(const QString &dbPath, const QString &table, int firstColumn,
                     const QVariantList &values)
{
    const auto db = detail::open(dbPath);
    const auto columns = detail::prepare(*db, QStringLiteral("SELECT * FROM ") + table);
    QStringList names;
    QStringList params;
    for (int i = 0; i < values.size(); ++i) {
        names << QString::fromUtf8(sqlite3_column_name(columns.get(), firstColumn + i));
        params << QStringLiteral("?%1").arg(i + 1);
    }
    const auto insert =
        detail::prepare(*db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table, names.join(u", "), params.join(u", ")));
    for (int i = 0; i < values.size(); ++i) {
        if (db::detail::bindValue(insert.get(), i + 1, values[i]) != SQLITE_OK)
            qFatal("cannot bind a value for %s: %s", qPrintable(table),
                   sqlite3_errmsg(db->handle()));
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        qFatal("cannot add a row to %s: %s", qPrintable(table), sqlite3_errmsg(db->handle()));
    return sqlite3_last_insert_rowid(db->handle());
}

inline qint64 addPage(const QString &dbPath, const QString &naam, const QString &locatie = {},
                      const QString &url = {}, const QVariant &grootte = 1,
                      const QVariant &datum = QStringLiteral("010100000000"),
                      const QString &taal = QStringLiteral("NL"))
{
    return addRow(dbPath, QStringLiteral("beschikbare_applicaties"), 1,
                  {naam, locatie, url, grootte, datum, taal});
}

inline qint64 addRecipient(const QString &dbPath, qint64 page, const QString &mailnaam)
{
    return addRow(dbPath, QStringLiteral("te_waarschuwen_gebruikers"), 0, {page, mailnaam});
}

} // namespace cu::test
