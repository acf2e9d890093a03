/*
 * Keeps undelivered warnings in the table wachtrij, with one prepared statement for each
 * operation. A method gives the base class's exec, each or first a key, a function that makes the
 * SQL and the values to bind, and passes an error on to its caller. SQLite picks the id in add;
 * remove and noteAttempt find the row by it. The result of lastId can bound a later call of
 * entries, which then leaves out what was added in between.
 */
#include "db/queue.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::columnValue;
using detail::sql;
using schema::Queue;

namespace
{

// Each store object caches its own statements, so these keys must differ from one another but not
// from another store's.
enum Key { QueueAdd, QueueRemove, QueueAttempt, QueueEntries, QueueLastId };

} // namespace

std::expected<qint64, Error> WarningQueue::add(const QueuedWarning &w)
{
    auto added = exec(QueueAdd,
                      [] {
                          return sql<Queue>("INSERT INTO {table} (mailnaam, onderwerp, tekst,"
                                            " applicatieID, eerstePoging, pogingen, reden)"
                                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
                      },
                      {w.mailnaam, w.onderwerp, w.tekst, w.applicatieID,
                       w.eerstePoging.toSecsSinceEpoch(), w.pogingen, w.reden});
    if (!added)
        return std::unexpected(added.error());
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> WarningQueue::remove(qint64 id)
{
    return exec(QueueRemove, [] { return sql<Queue>("DELETE FROM {table} WHERE id = ?1"); }, {id});
}

std::expected<void, Error> WarningQueue::noteAttempt(qint64 id, const QString &reason)
{
    return exec(QueueAttempt,
                [] {
                    // An id that is gone changes no row and still counts as success.
                    return sql<Queue>(
                        "UPDATE {table} SET pogingen = pogingen + 1, reden = ?2 WHERE id = ?1");
                },
                {id, reason});
}

std::expected<std::vector<QueuedWarning>, Error> WarningQueue::entries(qint64 upToId)
{
    std::vector<QueuedWarning> out;
    auto done = each(
        QueueEntries,
        [] {
            // Warnings first tried in the same second come in the order they were added.
            return sql<Queue>("SELECT id, mailnaam, onderwerp, tekst, applicatieID, eerstePoging,"
                              " pogingen, reden FROM {table} WHERE id <= ?1"
                              " ORDER BY eerstePoging, id");
        },
        {upToId},
        [&](sqlite3_stmt *s) {
            const auto value = [&](int i) { return columnValue(s, i); };
            // The positions follow the SELECT above, and their order the members of QueuedWarning.
            out.push_back({value(0).toLongLong(), value(1).toString(), value(2).toString(),
                           value(3).toString(), value(4).toLongLong(),
                           QDateTime::fromSecsSinceEpoch(value(5).toLongLong()), value(6).toInt(),
                           value(7).toString()});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

std::expected<qint64, Error> WarningQueue::lastId()
{
    // With ids 1 to 5 and 5 removed this gives 4, though the next add gets 6.
    auto found = first(
        QueueLastId, [] { return sql<Queue>("SELECT COALESCE(MAX(id), 0) FROM {table}"); }, {},
        [](sqlite3_stmt *s) { return sqlite3_column_int64(s, 0); });
    if (!found)
        return std::unexpected(found.error());
    // An aggregate always gives a row.
    if (const auto &row = *found; row)
        return *row;
    return std::unexpected(lastError());
}

} // namespace cu::db
