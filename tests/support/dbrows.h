#pragma once

// Rows of the page database written and read behind the program's back, for the tests.

#include "db/database.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <sqlite3.h>

namespace cu::test
{

using Row = QVariantList;

// Runs statements on the database file behind the program's back.
inline void execSql(const QString &dbPath, const QString &sql)
{
    sqlite3 *handle = nullptr;
    const int opened =
        sqlite3_open_v2(dbPath.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    const int done = opened == SQLITE_OK
                         ? sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr)
                         : opened;
    sqlite3_close(handle);
    QCOMPARE(done, SQLITE_OK);
}

// All rows of a table (or query), in stored order.
inline QList<Row> rows(const QString &dbPath, const QString &source)
{
    QList<Row> out;
    auto db = db::Database::open(dbPath);
    if (!db)
        return out;
    auto set = (*db)->openRecordset(source, db::SetKind::Snapshot);
    if (!set)
        return out;
    for (; !(*set)->eof(); (*set)->MoveNext()) {
        Row row;
        for (int i = 0; i < (*set)->fieldCount(); ++i)
            row << (*set)->field(i);
        out << row;
    }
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

// Adds a row with the given columns (from column 1 on for a page, from 0 for a recipient) and
// returns the engine's id of it (column 0 of a page, 2 of a recipient).
inline qint64 addRow(const QString &dbPath, const QString &table, int firstColumn,
                     const QVariantList &values, int idColumn)
{
    auto db = db::Database::open(dbPath);
    if (!db)
        return -1;
    auto set = (*db)->openRecordset(table, db::SetKind::Updatable);
    if (!set)
        return -1;
    (*set)->AddNew();
    for (int i = 0; i < values.size(); ++i)
        (*set)->setField(firstColumn + i, values[i]);
    if (!(*set)->Update())
        return -1;
    (*set)->MoveLast();
    return (*set)->field(idColumn).toLongLong();
}

inline qint64 addPage(const QString &dbPath, const QString &naam, const QString &locatie = {},
                      const QString &url = {}, const QVariant &grootte = 1,
                      const QVariant &datum = QStringLiteral("010100000000"),
                      const QString &taal = QStringLiteral("NL"))
{
    return addRow(dbPath, QStringLiteral("beschikbare_applicaties"), 1,
                  {naam, locatie, url, grootte, datum, taal}, 0);
}

inline qint64 addRecipient(const QString &dbPath, qint64 page, const QString &mailnaam)
{
    return addRow(dbPath, QStringLiteral("te_waarschuwen_gebruikers"), 0, {page, mailnaam}, 2);
}

// Writes a file with the given contents.
inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(contents);
    return true;
}

} // namespace cu::test
