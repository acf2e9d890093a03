#include "db/queue.h"

#include "db/connection_p.h"

namespace cu::db
{

using detail::bindValue;
using detail::columnValue;
using detail::lastError;
using detail::prepare;

namespace
{

// Runs a statement that returns no rows, with its values bound in order.
std::expected<void, Error> run(sqlite3 *db, const QByteArray &sql, const QVariantList &values)
{
    auto st = prepare(db, sql);
    if (!st)
        return std::unexpected(st.error());
    for (int i = 0; i < values.size(); ++i)
        bindValue(st->get(), i + 1, values[i]);
    if (sqlite3_step(st->get()) != SQLITE_DONE)
        return std::unexpected(lastError(db));
    return {};
}

} // namespace

std::expected<qint64, Error> WarningQueue::add(const QueuedWarning &w)
{
    sqlite3 *db = db_.handle();
    if (auto stored = run(db,
                          "INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID,"
                          " eerstePoging, pogingen, reden) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                          {w.mailnaam, w.onderwerp, w.tekst, w.applicatieID,
                           w.eerstePoging.toSecsSinceEpoch(), w.pogingen, w.reden});
        !stored)
        return std::unexpected(stored.error());
    return sqlite3_last_insert_rowid(db);
}

std::expected<void, Error> WarningQueue::remove(qint64 id)
{
    return run(db_.handle(), "DELETE FROM wachtrij WHERE id = ?1", {id});
}

std::expected<void, Error> WarningQueue::noteAttempt(qint64 id, const QString &reason)
{
    return run(db_.handle(),
               "UPDATE wachtrij SET pogingen = pogingen + 1, reden = ?2 WHERE id = ?1",
               {id, reason});
}

std::expected<std::vector<QueuedWarning>, Error> WarningQueue::entries(qint64 upToId) const
{
    sqlite3 *db = db_.handle();
    auto st = prepare(db, "SELECT id, mailnaam, onderwerp, tekst, applicatieID, eerstePoging,"
                          " pogingen, reden FROM wachtrij WHERE id <= ?1"
                          " ORDER BY eerstePoging, id");
    if (!st)
        return std::unexpected(st.error());
    sqlite3_bind_int64(st->get(), 1, upToId);
    std::vector<QueuedWarning> out;
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
        const auto value = [&](int i) { return columnValue(st->get(), i); };
        out.push_back({value(0).toLongLong(), value(1).toString(), value(2).toString(),
                       value(3).toString(), value(4).toLongLong(),
                       QDateTime::fromSecsSinceEpoch(value(5).toLongLong()), value(6).toInt(),
                       value(7).toString()});
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError(db));
    return out;
}

std::expected<qint64, Error> WarningQueue::lastId() const
{
    sqlite3 *db = db_.handle();
    auto st = prepare(db, "SELECT COALESCE(MAX(id), 0) FROM wachtrij");
    if (!st)
        return std::unexpected(st.error());
    if (sqlite3_step(st->get()) != SQLITE_ROW)
        return std::unexpected(lastError(db));
    return sqlite3_column_int64(st->get(), 0);
}

} // namespace cu::db
