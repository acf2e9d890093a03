/*
 * Keeps the rows of the table bundel: it inserts one piece, deletes a list of them by id and reads
 * them all back. Failures return the engine's error to the caller. An insert joins whatever
 * transaction is running, while a removal opens its own, which becomes a savepoint inside the
 * caller's.
 */
#include "db/bundles.h"

#include "db/connection_p.h"
#include "db/database.h"

namespace cu::db
{

using detail::bindValue;
using detail::columnValue;
using detail::ResetGuard;

namespace
{

enum Key { BundleAdd, BundleRemove, BundleAll };

} // namespace

std::expected<qint64, Error> BundleStore::add(const BundlePiece &piece)
{
    auto s = statement(BundleAdd, [] {
        return QByteArray(
            "INSERT INTO bundel (mailnaam, taal, applicatieID, stuk) VALUES (?1, ?2, ?3, ?4)");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindValue(*s, 1, piece.mailnaam);
    bindValue(*s, 2, piece.taal);
    bindValue(*s, 3, piece.applicatieID);
    bindValue(*s, 4, piece.stuk);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    // The connection remembers only its latest insert, so the id is read before another one can
    // follow.
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> BundleStore::remove(const std::vector<qint64> &ids)
{
    // After a failed deletion the early return leaves this uncommitted, and its destructor
    // restores the rows already deleted.
    Transaction transaction(db_);
    auto s = statement(BundleRemove, [] { return QByteArray("DELETE FROM bundel WHERE id = ?1"); });
    if (!s)
        return std::unexpected(s.error());
    for (const qint64 id : ids) {
        // Resets the statement before the next id is bound and before the commit.
        ResetGuard guard{*s};
        sqlite3_bind_int64(*s, 1, id);
        if (sqlite3_step(*s) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    return transaction.commit();
}

std::expected<std::vector<BundlePiece>, Error> BundleStore::all()
{
    auto s = statement(BundleAll, [] {
        return QByteArray("SELECT id, mailnaam, taal, applicatieID, stuk FROM bundel ORDER BY id");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    std::vector<BundlePiece> out;
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
        const auto value = [&](int i) { return columnValue(*s, i); };
        // Filled by position: the SELECT's column order must match BundlePiece's fields.
        out.push_back({value(0).toLongLong(), value(1).toString(), value(2).toString(),
                       value(3).toLongLong(), value(4).toString()});
    }
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return out;
}

} // namespace cu::db
