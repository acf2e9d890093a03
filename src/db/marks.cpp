/*
 * Reads and writes marks in the Marks table by the part of a Message-ID before '@'. Lookup and
 * removal turn the ID into the same half-open text range, and setting a mark clears that range
 * before it inserts the new row.
 */
#include "db/marks.h"

#include "db/connection_p.h"
#include "db/database.h"
#include "db/schema.h"

namespace cu::db
{

using detail::sql;
using schema::Marks;

namespace
{

enum Key { MarkFind, MarkNote, MarkRemove, MarkRemoveBefore };

// The marks of a Message-ID whatever its domain (the part after '@', a setting that may have
// changed since the mark was set): the IDs from "local@" up to "localA", 'A' following '@'.
QString from(const QString &messageId)
{
    // Without an '@', indexOf gives -1 and left(-1) keeps the whole string, so "a1" becomes "a1@".
    return QString(messageId.left(messageId.indexOf(u'@')) + u'@');
}

QString upTo(const QString &messageId)
{
    return QString(messageId.left(messageId.indexOf(u'@')) + u'A');
}

} // namespace

std::expected<std::optional<SentMark>, Error> SentMarks::find(const QString &messageId)
{
    return first(
        MarkFind,
        [] {
            return sql<Marks>(
                "SELECT afgehandeld FROM {table} WHERE messageID >= ?1 AND messageID < ?2");
        },
        {from(messageId), upTo(messageId)},
        [](sqlite3_stmt *s) {
            return sqlite3_column_int(s, 0) != 0 ? SentMark::Accounted : SentMark::TextSent;
        });
}

std::expected<void, Error> SentMarks::note(const QString &messageId, const QString &mailnaam,
                                           SentMark mark, const QDateTime &tijd)
{
    // An early return leaves this uncommitted, so a failed insert also undoes the delete and the
    // old mark stays.
    Transaction step(db_);
    if (auto removed = remove(messageId); !removed)
        return removed;
    if (auto noted = exec(
            MarkNote,
            [] {
                return sql<Marks>("INSERT INTO {table} (messageID, mailnaam, afgehandeld, tijd)"
                                  " VALUES (?1, ?2, ?3, ?4)");
            },
            {messageId, mailnaam, mark == SentMark::Accounted ? 1 : 0, tijd.toSecsSinceEpoch()});
        !noted)
        return noted;
    return step.commit();
}

std::expected<void, Error> SentMarks::remove(const QString &messageId)
{
    return exec(
        MarkRemove,
        [] { return sql<Marks>("DELETE FROM {table} WHERE messageID >= ?1 AND messageID < ?2"); },
        {from(messageId), upTo(messageId)});
}

std::expected<void, Error> SentMarks::removeBefore(const QDateTime &tijd)
{
    // Whole seconds, compared strictly: a mark set in the same second as the limit stays.
    return exec(MarkRemoveBefore, [] { return sql<Marks>("DELETE FROM {table} WHERE tijd < ?1"); },
                {tijd.toSecsSinceEpoch()});
}

} // namespace cu::db
