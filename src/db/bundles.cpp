/*
 * Stores the pieces of gathered mails as rows and reads them back in the order they were added.
 * Each method hands the store's base a key and a captureless lambda that builds the SQL for it.
 * Removing pieces and marking them as carried share one helper, which runs a statement per id
 * inside a single transaction.
 */
#include "db/bundles.h"

#include "db/connection_p.h"
#include "db/database.h"
#include "db/schema.h"

namespace cu::db
{

using detail::columnValue;
using detail::sql;
using schema::Bundles;

namespace
{

enum Key { BundleAdd, BundleRemove, BundleCarried, BundleAll };

} // namespace

// Leaves out the piece's id and messageId: the table gives the first, and carriedBy sets the
// second later.
std::expected<qint64, Error> BundleStore::add(const BundlePiece &piece)
{
    auto added = exec(BundleAdd,
                      [] {
                          return sql<Bundles>("INSERT INTO {table} (mailnaam, taal, applicatieID,"
                                              " stuk) VALUES (?1, ?2, ?3, ?4)");
                      },
                      {piece.mailnaam, piece.taal, piece.applicatieID, piece.stuk});
    if (!added)
        return std::unexpected(added.error());
    // SQLite keeps this value per connection, so it is read before another insert can replace it.
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> BundleStore::eachPiece(int key, QByteArray (*sql)(),
                                                  const std::vector<qint64> &ids,
                                                  const QVariant &value)
{
    // Only the commit after the last id makes the changes final, so a failure at any id returns
    // before it. An empty list runs no statement and still commits.
    Transaction transaction(db_);
    if (auto s = statement(key, sql); !s)
        return std::unexpected(s.error());
    for (const qint64 id : ids) {
        // remove passes an invalid QVariant, so only ?1 is bound; carriedBy's string makes a valid
        // one, even when empty, and fills ?2.
        if (auto done = value.isValid() ? exec(key, sql, {id, value}) : exec(key, sql, {id}); !done)
            return done;
    }
    return transaction.commit();
}

std::expected<void, Error> BundleStore::remove(const std::vector<qint64> &ids)
{
    return eachPiece(BundleRemove, [] { return sql<Bundles>("DELETE FROM {table} WHERE id = ?1"); },
                     ids, {});
}

std::expected<void, Error> BundleStore::carriedBy(const std::vector<qint64> &ids,
                                                  const QString &messageId)
{
    return eachPiece(
        BundleCarried,
        [] { return sql<Bundles>("UPDATE {table} SET messageID = ?2 WHERE id = ?1"); }, ids,
        messageId);
}

std::expected<std::vector<BundlePiece>, Error> BundleStore::all()
{
    std::vector<BundlePiece> out;
    auto done = each(
        BundleAll,
        [] {
            return sql<Bundles>("SELECT id, mailnaam, taal, applicatieID, stuk, messageID FROM "
                                "{table} ORDER BY id");
        },
        {},
        [&](sqlite3_stmt *s) {
            // BundlePiece is filled by position, so the SELECT's columns have to stay in the order
            // of its members.
            const auto value = [&](int i) { return columnValue(s, i); };
            out.push_back({value(0).toLongLong(), value(1).toString(), value(2).toString(),
                           value(3).toLongLong(), value(4).toString(), value(5).toString()});
        });
    if (!done)
        return std::unexpected(done.error());
    return out;
}

} // namespace cu::db
