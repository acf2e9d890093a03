#include "db/marks.h"

#include "db/connection_p.h"
#include "db/schema.h"

namespace cu::db
{

using detail::sql;
using schema::Marks;

namespace
{

enum Key { MarkFind, MarkNote, MarkRemove, MarkRemoveBefore };

} // namespace

std::expected<std::optional<SentMark>, Error> SentMarks::find(const QString &messageId)
{
    return first(
        MarkFind, [] { return sql<Marks>("SELECT afgehandeld FROM {table} WHERE messageID = ?1"); },
        {messageId},
        [](sqlite3_stmt *s) {
            return sqlite3_column_int(s, 0) != 0 ? SentMark::Accounted : SentMark::TextSent;
        });
}

std::expected<void, Error> SentMarks::note(const QString &messageId, const QString &mailnaam,
                                           SentMark mark, const QDateTime &tijd)
{
    return exec(
        MarkNote,
        [] {
            return sql<Marks>("INSERT OR REPLACE INTO {table} (messageID, mailnaam,"
                              " afgehandeld, tijd) VALUES (?1, ?2, ?3, ?4)");
        },
        {messageId, mailnaam, mark == SentMark::Accounted ? 1 : 0, tijd.toSecsSinceEpoch()});
}

std::expected<void, Error> SentMarks::remove(const QString &messageId)
{
    return exec(MarkRemove, [] { return sql<Marks>("DELETE FROM {table} WHERE messageID = ?1"); },
                {messageId});
}

std::expected<void, Error> SentMarks::removeBefore(const QDateTime &tijd)
{
    return exec(MarkRemoveBefore, [] { return sql<Marks>("DELETE FROM {table} WHERE tijd < ?1"); },
                {tijd.toSecsSinceEpoch()});
}

} // namespace cu::db
