#pragma once

#include "app/error.h"

#include <QString>
#include <QVariant>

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
struct Source;
} // namespace detail

// An engine error: SQLite's result code and its description.
using Error = cu::Error;

class RecordSet;

enum class SetKind {
    Updatable, // a live view: reads see the rows as they are now; AddNew/Edit/Delete allowed
    Snapshot,  // a copy of the rows as they were at open; read-only
};

// The open database file zandvlok.mdb. Opened once at start and held until the end of the run.
class Database
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database file shared and read-write. Fails on a missing, unreadable,
    // locked, non-SQLite, wrong-schema or unwritable file. Waits up to busyWait for another
    // process's lock, at open and at every later statement, handling events meanwhile; work
    // asked for on this database inside such a wait fails at once with SQLITE_BUSY.
    static constexpr std::chrono::milliseconds kBusyWait{5000};
    static std::expected<std::unique_ptr<Database>, Error>
    open(const QString &path, std::chrono::milliseconds busyWait = kBusyWait);

    // A set over a table, by its name. Any other source (a query text among them) is refused
    // with an error. The new set stands on its first row, if any. A set keeps the connection
    // alive, so it may outlive this object.
    std::expected<std::unique_ptr<RecordSet>, Error> openRecordset(const QString &source,
                                                                   SetKind kind);
    // The set over every page, and the set over the recipients of one page (every column),
    // for the windows that walk them row by row.
    std::expected<std::unique_ptr<RecordSet>, Error> openPages(SetKind kind);
    std::expected<std::unique_ptr<RecordSet>, Error> openRecipientsOf(qint64 page, SetKind kind);

    sqlite3 *handle() const;
    // Changes the wait for another process's lock; returns the wait it replaces.
    std::chrono::milliseconds setBusyWait(std::chrono::milliseconds wait);

private:
    explicit Database(std::shared_ptr<detail::Connection> conn);
    std::expected<std::unique_ptr<RecordSet>, Error> open(const detail::Source &src, SetKind kind);
    std::shared_ptr<detail::Connection> conn_;
    friend class Transaction;
    friend class Store;
};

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
    std::expected<void, Error> commit();
    // Whether it began, and if not, why.
    std::expected<void, Error> begun() const;

private:
    Database &db_;
    bool open_ = false;
    bool savepoint_ = false;
    Error beginError_;
};

class RecordSet
{
public:
    virtual ~RecordSet() = default;

    virtual bool bof() const = 0; // BOF (EOF is a C macro, hence lower case)
    virtual bool eof() const = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;
    virtual void MoveNext() = 0;
    virtual void MovePrevious() = 0;
    virtual int RecordCount() const = 0;

    // Criteria "[column] = n" with n a whole number; anything else is refused and finds nothing.
    // When nothing matches the position is left as it was and NoMatch() is true; Edit and
    // Delete then do nothing (Update and Delete report "no current record") until the set moves.
    virtual bool FindFirst(const QString &criteria) = 0; // true when a row was found
    virtual bool NoMatch() const = 0;

    virtual void AddNew() = 0;
    virtual void Edit() = 0;
    // Stores the row of AddNew or Edit. An added row gets its identifier from the engine and is
    // appended to the set; the position stays where it was. An edited row that no longer exists
    // is reported as SQLITE_NOTFOUND. Without AddNew/Edit or on a snapshot: an error, no write.
    virtual std::expected<void, Error> Update() = 0;
    virtual std::expected<void, Error> Delete() = 0;
    virtual void Close() = 0;

    // Column n of the current row (null QVariant for a null or when there is no current row).
    virtual QVariant field(int n) const = 0;
    // Sets column n of the row being added or edited; a text is converted by the column's type.
    virtual void setField(int n, const QVariant &value) = 0;
    virtual int fieldCount() const = 0;
};

namespace schema
{
struct FeatureTable;
}

// Creates each of the tables that is not there yet; the tables already there, and their rows,
// stay as they are. Open does this for every feature table.
std::expected<void, Error> addTables(Database &db, std::span<const schema::FeatureTable> tables);

// The file name inside the database directory.
inline constexpr const char *kDatabaseFile = "zandvlok.mdb";

// Creates a new, empty database file with the three tables, the four message rows and the feature
// tables. Refuses an existing file. Used by the controleerurl-db tool and by test fixtures.
std::expected<void, Error> createDatabase(const QString &path);

} // namespace cu::db
