#pragma once

#include "app/error.h"

#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <span>

struct sqlite3;

namespace cu::db
{

namespace detail
{
struct Connection;
} // namespace detail

// An engine error: SQLite's result code (Error::Source::Sqlite) and its description.
using Error = cu::Error;

// The open database file zandvlok.mdb. Opened once at start and held until the end of the run.
class Database
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database file shared and read-write. Fails on a missing, unreadable,
    // locked, non-SQLite, wrong-schema or unwritable file. Waits up to openWait for another
    // process's lock at open, and up to busyWait at every later statement, handling events
    // meanwhile; work asked for on this database inside such a wait fails at once with
    // SQLITE_BUSY.
    static constexpr std::chrono::milliseconds kBusyWait{5000};
    // How long a run waits for another process's lock: at open, and during the check.
    static constexpr std::chrono::milliseconds kRunLockWait{60000};
    [[nodiscard]] static std::expected<std::unique_ptr<Database>, Error>
    open(const QString &path, std::chrono::milliseconds busyWait = kBusyWait,
         std::chrono::milliseconds openWait = kRunLockWait);

    sqlite3 *handle() const;
    // The file's full path, as the engine opened it.
    QString path() const;
    // How many rows this connection has changed since it opened: a caller that let events run
    // sees whether the windows wrote meanwhile.
    qint64 changeCount() const;
    // Changes the wait for another process's lock; returns the wait it replaces.
    std::chrono::milliseconds setBusyWait(std::chrono::milliseconds wait);

private:
    explicit Database(std::unique_ptr<detail::Connection> conn);
    std::unique_ptr<detail::Connection> conn_;
    friend class Transaction;
    friend class Store;
};

// Whether the error is another process's lock that outlasted the wait.
bool isLocked(const Error &error);

// Rolls back unless committed. BEGIN IMMEDIATE, or a savepoint inside a running transaction.
// If it could not begin, commit() returns that error (the statements in between then ran on
// their own).
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    [[nodiscard]] std::expected<void, Error> commit();
    // Whether it began, and if not, why.
    [[nodiscard]] std::expected<void, Error> begun() const;

private:
    Database &db_;
    bool open_ = false;
    bool savepoint_ = false;
    Error beginError_;
};

namespace schema
{
struct FeatureTable;
}

// Creates each of the tables that is not there yet; the tables already there, and their rows,
// stay as they are. Open does this for every feature table.
[[nodiscard]] std::expected<void, Error> addTables(Database &db,
                                                   std::span<const schema::FeatureTable> tables);

// The file name inside the database directory.
inline constexpr const char *kDatabaseFile = "zandvlok.mdb";

// Creates a new, empty database file with the three tables, the four message rows and the feature
// tables. Refuses an existing file. Used by the controleerurl-db tool and by test fixtures.
[[nodiscard]] std::expected<void, Error> createDatabase(const QString &path);

} // namespace cu::db
