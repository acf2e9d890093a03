/*
 * Stores undelivered warnings in the table wachtrij and hands them back for another attempt.
 * Adding, removing and counting an attempt go through run(), which binds a list of values and
 * expects no rows; entries() and lastId() step their own statements to read results. A caller can
 * take lastId() first and pass it to entries() later, which leaves out warnings added in between
 * with higher ids.
 */
#include "db/queue.h"

#include "db/connection_p.h"

namespace cu::db
{

using detail::bindValue;
using detail::columnValue;
using detail::ResetGuard;

namespace
{

enum Key { QueueAdd, QueueRemove, QueueAttempt, QueueEntries, QueueLastId };

} // namespace

// Runs a statement that returns no rows, with its values bound in order.
std::expected<void, Error> WarningQueue::run(int key, QByteArray (*sql)(),
                                             const QVariantList &values)
{
    auto s = statement(key, sql);
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    // SQLite numbers parameters from 1, the list from 0: values[0] goes to ?1.
    for (int i = 0; i < values.size(); ++i)
        bindValue(*s, i + 1, values[i]);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

std::expected<qint64, Error> WarningQueue::add(const QueuedWarning &w)
{
    // The values follow the order of ?1 to ?7. The time is stored in whole seconds, so a first
    // attempt at 12:00:00.900 reads back as 12:00:00.
    if (auto stored = run(QueueAdd,
                          [] {
                              return QByteArray(
                                  "INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID,"
                                  " eerstePoging, pogingen, reden)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
                          },
                          {w.mailnaam, w.onderwerp, w.tekst, w.applicatieID,
                           w.eerstePoging.toSecsSinceEpoch(), w.pogingen, w.reden});
        !stored)
        return std::unexpected(stored.error());
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> WarningQueue::remove(qint64 id)
{
    // An id that is no longer there deletes nothing and still succeeds.
    return run(QueueRemove, [] { return QByteArray("DELETE FROM wachtrij WHERE id = ?1"); }, {id});
}

std::expected<void, Error> WarningQueue::noteAttempt(qint64 id, const QString &reason)
{
    return run(QueueAttempt,
               [] {
                   // The engine does the counting, so no earlier read is needed: 2 becomes 3, and
                   // the new reason replaces the old one.
                   return QByteArray(
                       "UPDATE wachtrij SET pogingen = pogingen + 1, reden = ?2 WHERE id = ?1");
               },
               {id, reason});
}

std::expected<std::vector<QueuedWarning>, Error> WarningQueue::entries(qint64 upToId)
{
    // The limit goes by id, the order by first attempt. If entry 7 was first tried at 10:00 and
    // entry 5 at 10:05, 7 comes first; with upToId 6 only 5 is returned.
    auto s = statement(QueueEntries, [] {
        return QByteArray("SELECT id, mailnaam, onderwerp, tekst, applicatieID, eerstePoging,"
                          " pogingen, reden FROM wachtrij WHERE id <= ?1"
                          " ORDER BY eerstePoging, id");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, upToId);
    std::vector<QueuedWarning> out;
    int rc;
    // Copies all rows before returning, so the statement is reset by the time the caller changes
    // the queue.
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
        const auto value = [&](int i) { return columnValue(*s, i); };
        out.push_back({value(0).toLongLong(), value(1).toString(), value(2).toString(),
                       value(3).toString(), value(4).toLongLong(),
                       QDateTime::fromSecsSinceEpoch(value(5).toLongLong()), value(6).toInt(),
                       value(7).toString()});
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return out;
}

std::expected<qint64, Error> WarningQueue::lastId()
{
    // MAX over an empty table gives one row holding NULL, which COALESCE turns into 0; a step
    // without a row is therefore an error.
    auto s = statement(QueueLastId,
                       [] { return QByteArray("SELECT COALESCE(MAX(id), 0) FROM wachtrij"); });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    if (sqlite3_step(*s) != SQLITE_ROW)
        return std::unexpected(lastError());
    return sqlite3_column_int64(*s, 0);
}

} // namespace cu::db
