#pragma once

// A fresh database file in a temporary directory, opened, with helpers that write through the
// stores and look at the file through a second, independent connection.
#include "db/database.h"
#include "db/stores.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace cu::test
{

struct TempDatabase {
    TempDatabase()
    {
        if (!dir.isValid())
            qFatal("cannot make a temporary directory: %s", qPrintable(dir.errorString()));
        path = QDir(dir.path()).filePath(QLatin1String(db::kDatabaseFile));
        if (auto made = db::createDatabase(path); !made)
            qFatal("cannot create the test database: %s", qPrintable(made.error().description));
        auto opened = db::Database::open(path);
        if (!opened)
            qFatal("cannot open the test database: %s", qPrintable(opened.error().description));
        db = std::move(*opened);
    }

    // Adds a page and returns the id the engine gave it.
    qint64 addPage(const QString &naam)
    {
        db::Page page;
        page.naam = naam;
        page.taal = QStringLiteral("NL");
        auto added = db::PageStore(*db).add(page);
        if (!added)
            qFatal("cannot add a page: %s", qPrintable(added.error().description));
        return *added;
    }

    void addRecipient(qint64 page, const QString &mailnaam)
    {
        auto added = db::RecipientStore(*db).add(page, mailnaam);
        if (!added)
            qFatal("cannot add a recipient: %s", qPrintable(added.error().description));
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
