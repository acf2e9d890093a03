#include "db/database.h"

#include "app/runtime.h"
#include "db/connection_p.h"
#include "db/schema.h"
#include "lang/teksten.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace cu::db
{

using detail::Connection;
using detail::lastError;
using detail::prepare;

namespace
{

// The engine's busy handler: while another program holds the lock, the window stays painted and
// closable; after busyWait, or once the program ended, the statement gives up with SQLITE_BUSY.
int waitForLock(void *connection, int count)
{
    auto &conn = *static_cast<Connection *>(connection);
    const double now = clock().secondsSinceMidnight();
    if (count == 0)
        conn.waitStart = now;
    double waited = now - conn.waitStart;
    if (waited < 0)
        waited += 86400.0; // past midnight
    if (programEnded() || waited * 1000.0 >= static_cast<double>(conn.busyWait.count()))
        return 0;
    conn.waiting = true;
    processPending();
    conn.waiting = false;
    return 1;
}

// Why sqlite3_open_v2 failed; without a handle the engine had no memory even for that.
[[nodiscard]] Error openError(int rc, sqlite3 *handle)
{
    return handle ? lastError(handle) : Error::sqlite(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

[[nodiscard]] std::expected<void, Error> exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(lastError(db));
    return {};
}

// Each table must exist with exactly the known columns in the known order: the program reaches
// columns by position. Reading the schema is also the first read of the file, so a file that is
// not a database, or one locked by another process, fails here.
struct FormatTable {
    const char *name;
    std::span<const char *const> columns;
};

constexpr FormatTable kFormatTables[] = {
    {schema::Pages::table, schema::Pages::columns},
    {schema::Recipients::table, schema::Recipients::columns},
    {schema::Texts::table, schema::Texts::columns},
};

[[nodiscard]] std::expected<void, Error> verifySchema(sqlite3 *db)
{
    for (const FormatTable &def : kFormatTables) {
        auto stmt = prepare(db, QByteArray("PRAGMA main.table_info(") + def.name + ")");
        if (!stmt)
            return std::unexpected(stmt.error());
        QStringList found;
        int rc;
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW)
            found << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt->get(), 1)));
        if (rc != SQLITE_DONE)
            return std::unexpected(lastError(db));

        QStringList expected;
        for (const char *c : def.columns)
            expected << QLatin1String(c);
        if (found.join(u',').compare(expected.join(u','), Qt::CaseInsensitive) != 0) {
            const QString table = QLatin1String(def.name);
            return std::unexpected(Error::sqlite(
                SQLITE_SCHEMA, found.isEmpty()
                                   ? lang::reden(lang::Reden::TabelOntbreekt).arg(table)
                                   : lang::reden(lang::Reden::TabelKolommen)
                                         .arg(table, found.join(u", "), expected.join(u", "))));
        }
    }
    return {};
}

// A file that can be read but not written opens without complaint: the engine falls back to
// read-only on a write-protected file, and in a directory where it cannot make its journal the
// first write fails. A write that makes the journal, rolled back, finds both at open. Another
// program holding the write lock shows that the file can be written.
[[nodiscard]] std::expected<void, Error> probeWrite(sqlite3 *db)
{
    auto version = prepare(db, "PRAGMA main.user_version");
    if (!version)
        return std::unexpected(version.error());
    if (sqlite3_step(version->get()) != SQLITE_ROW)
        return std::unexpected(lastError(db));
    // The value it holds: nothing changes, even if the rollback went wrong.
    const QByteArray same =
        "PRAGMA main.user_version = " + QByteArray::number(sqlite3_column_int64(version->get(), 0));
    version->reset();

    if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun)
        return begun.error().is(Error::Source::Sqlite, SQLITE_BUSY) ? std::expected<void, Error>{}
                                                                    : begun;
    const auto written = exec(db, same.constData());
    (void)exec(db, "ROLLBACK");
    return written;
}

struct DefaultText {
    const char *sleutel;
    const char *tekst;
};

constexpr DefaultText kDefaultTexts[] = {
    {"NL1", "Beste lezer,\r\n\r\nDe volgende pagina is gewijzigd:"},
    {"NL2", "Met vriendelijke groet,\r\nDe webmaster"},
    {"EN1", "Dear reader,\r\n\r\nThe following page has changed:"},
    {"EN2", "Kind regards,\r\nThe webmaster"},
};

// Whether the table has the column; checked again under the write lock, as another program may
// be adding it meanwhile.
[[nodiscard]] std::expected<bool, Error> hasColumn(sqlite3 *db, const char *table,
                                                   const QByteArray &column)
{
    auto s = prepare(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    if (!s)
        return std::unexpected(s.error());
    if (auto bound = detail::bindAll(db, s->get(),
                                     {QString::fromLatin1(table), QString::fromLatin1(column)});
        !bound)
        return std::unexpected(bound.error());
    const int rc = sqlite3_step(s->get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::unexpected(detail::errorOf(db, rc));
    return rc == SQLITE_ROW;
}

[[nodiscard]] std::expected<void, Error> addColumn(sqlite3 *db, const schema::FeatureTable &t)
{
    const QByteArray definition(t.addedColumn);
    const QByteArray column = definition.left(definition.indexOf(' '));
    auto has = hasColumn(db, t.name, column);
    if (!has)
        return std::unexpected(has.error());
    if (*has)
        return {};
    if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun)
        return begun;
    has = hasColumn(db, t.name, column);
    std::expected<void, Error> added;
    if (!has)
        added = std::unexpected(has.error());
    else if (!*has)
        added =
            exec(db, QByteArray("ALTER TABLE " + QByteArray(t.name) + " ADD COLUMN " + definition)
                         .constData());
    if (added)
        added = exec(db, "COMMIT");
    if (!added)
        (void)exec(db, "ROLLBACK");
    return added;
}

[[nodiscard]] std::expected<void, Error>
addFeatureTables(sqlite3 *db, std::span<const schema::FeatureTable> tables)
{
    for (const schema::FeatureTable &t : tables) {
        auto made = exec(db, t.create);
        if (made && t.addedColumn)
            made = addColumn(db, t);
        if (!made) {
            Error named = made.error();
            named.description = QLatin1String(t.name) + QStringLiteral(": ") + named.description;
            return std::unexpected(named);
        }
    }
    return {};
}

[[nodiscard]] std::expected<void, Error> fillNewDatabase(sqlite3 *db)
{
    for (const char *create :
         {"BEGIN;", schema::Pages::create, schema::Recipients::create, schema::Texts::create})
        if (auto made = exec(db, create); !made)
            return made;
    if (auto made = addFeatureTables(db, schema::featureTables()); !made)
        return made;
    auto insert = prepare(
        db, detail::sql<schema::Texts>("INSERT INTO {table} ({sleutel}, {tekst}) VALUES (?1, ?2)"));
    if (!insert)
        return std::unexpected(insert.error());
    for (const DefaultText &t : kDefaultTexts) {
        detail::ResetGuard guard{insert->get()};
        if (auto bound = detail::bindAll(
                db, insert->get(), {QString::fromUtf8(t.sleutel), QString::fromUtf8(t.tekst)});
            !bound)
            return bound;
        if (auto stored = detail::finish(db, insert->get()); !stored)
            return stored;
    }
    insert->reset();
    return exec(db, "COMMIT;");
}

} // namespace

Database::Database(std::unique_ptr<Connection> conn) : conn_(std::move(conn))
{
}

sqlite3 *Database::handle() const
{
    return conn_->db;
}

QString Database::path() const
{
    const char *name = sqlite3_db_filename(conn_->db, "main");
    return name ? QString::fromUtf8(name) : QString();
}

qint64 Database::changeCount() const
{
    return sqlite3_total_changes64(conn_->db);
}

std::chrono::milliseconds Database::setBusyWait(std::chrono::milliseconds wait)
{
    return std::exchange(conn_->busyWait, wait);
}

Database::~Database() = default;

std::expected<std::unique_ptr<Database>, Error> Database::open(const QString &path,
                                                               std::chrono::milliseconds busyWait,
                                                               std::chrono::milliseconds openWait)
{
    sqlite3 *handle = nullptr;
    // Read-write and never create: a missing file is an error, not a new empty database.
    // One thread uses a connection (the stores are not shared), so the engine's lock around
    // every call, which cost more than a page's row, is left out.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto conn = std::make_unique<Connection>(handle);
    if (rc != SQLITE_OK)
        return std::unexpected(openError(rc, handle));
    // Another program's lock is waited out as the run waits for one later.
    conn->busyWait = openWait;
    sqlite3_busy_handler(handle, waitForLock, conn.get());
    if (auto ok = verifySchema(handle); !ok)
        return std::unexpected(ok.error());
    // Without a wait: a lock held by another program already answers the question.
    conn->busyWait = std::chrono::milliseconds(0);
    const auto probed = probeWrite(handle);
    conn->busyWait = openWait;
    if (!probed)
        return std::unexpected(probed.error());
    auto db = std::unique_ptr<Database>(new Database(std::move(conn)));
    if (auto added = addTables(*db, schema::featureTables()); !added)
        return std::unexpected(added.error());
    db->setBusyWait(busyWait);
    return db;
}

bool isLocked(const Error &error)
{
    return error.is(Error::Source::Sqlite, SQLITE_BUSY);
}

std::expected<void, Error> addTables(Database &db, std::span<const schema::FeatureTable> tables)
{
    return addFeatureTables(db.handle(), tables);
}

Transaction::Transaction(Database &db) : db_(db)
{
    if (auto refused = db_.conn_->refusedInsideWait()) {
        beginError_ = *refused;
        return;
    }
    sqlite3 *h = db_.handle();
    // Inside a running transaction this one becomes a savepoint, so its rollback stays its own.
    savepoint_ = !sqlite3_get_autocommit(h);
    auto begun = exec(h, savepoint_ ? "SAVEPOINT cu_transaction" : "BEGIN IMMEDIATE");
    if (!begun) {
        beginError_ = begun.error();
        return;
    }
    open_ = true;
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    sqlite3 *h = db_.handle();
    if (savepoint_)
        (void)exec(h, "ROLLBACK TO cu_transaction; RELEASE cu_transaction");
    else if (!sqlite3_get_autocommit(h))
        (void)exec(h, "ROLLBACK");
}

std::expected<void, Error> Transaction::begun() const
{
    if (beginError_.source != Error::Source::None)
        return std::unexpected(beginError_);
    return {};
}

std::expected<void, Error> Transaction::commit()
{
    if (!open_) {
        if (beginError_.source != Error::Source::None)
            return std::unexpected(beginError_);
        return {};
    }
    auto done = exec(db_.handle(), savepoint_ ? "RELEASE cu_transaction" : "COMMIT");
    if (!done)
        return done; // still open: the destructor rolls it back
    open_ = false;
    return {};
}

std::expected<void, Error> createDatabase(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return std::unexpected(
            Error::sqlite(SQLITE_CANTOPEN, QStringLiteral("the file already exists: ") + path));
    if (!info.dir().exists())
        return std::unexpected(
            Error::sqlite(SQLITE_CANTOPEN, QStringLiteral("no such directory: ") + info.path()));

    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto conn = std::make_unique<Connection>(handle);
    std::expected<void, Error> result;
    if (rc != SQLITE_OK)
        result = std::unexpected(openError(rc, handle));
    else
        result = fillNewDatabase(handle);
    conn.reset();
    if (!result) {
        // Leave nothing half made behind.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    return result;
}

} // namespace cu::db
