#pragma once

// A fresh database file in a temporary directory, opened, with helpers that write through the
// record sets and look at the file through a second, independent connection.
#include "db/database.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace cu::test
{

struct TempDatabase {
    TempDatabase()
    {
        path = QDir(dir.path()).filePath(QLatin1String(db::kDatabaseFile));
        if (!db::createDatabase(path))
            qFatal("cannot create the test database");
        auto opened = db::Database::open(path);
        if (!opened)
            qFatal("cannot open the test database");
        db = std::move(*opened);
    }

    std::unique_ptr<db::RecordSet> set(const QString &source,
                                       db::SetKind kind = db::SetKind::Updatable)
    {
        auto rs = db->openRecordset(source, kind);
        if (!rs)
            qFatal("cannot open a record set");
        return std::move(*rs);
    }

    // Adds a page and returns the id the engine gave it.
    qint64 addPage(const QString &naam)
    {
        auto rs = set(QStringLiteral("beschikbare_applicaties"));
        rs->AddNew();
        rs->setField(1, naam);
        rs->setField(6, QStringLiteral("NL"));
        if (!rs->Update())
            qFatal("cannot add a page");
        rs->MoveLast();
        return rs->field(0).toLongLong();
    }

    void addRecipient(qint64 page, const QString &mailnaam)
    {
        auto rs = set(QStringLiteral("te_waarschuwen_gebruikers"));
        rs->AddNew();
        rs->setField(0, page);
        rs->setField(1, mailnaam);
        if (!rs->Update())
            qFatal("cannot add a recipient");
    }

    // Runs SQL on a second connection, as another process would.
    QVariant other(const QByteArray &sql) const
    {
        sqlite3 *h = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *s = nullptr;
        QVariant result;
        if (sqlite3_prepare_v2(h, sql.constData(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
            if (sqlite3_column_type(s, 0) == SQLITE_INTEGER)
                result = qlonglong(sqlite3_column_int64(s, 0));
            else
                result =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        }
        sqlite3_finalize(s);
        sqlite3_close(h);
        return result;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> db;
};

} // namespace cu::test
