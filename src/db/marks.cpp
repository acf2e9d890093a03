#include "db/marks.h"

#include "db/connection_p.h"

namespace cu::db
{

using detail::bindValue;
using detail::ResetGuard;

namespace
{

enum Key { MarkFind, MarkNote, MarkRemove, MarkRemoveBefore };

} // namespace

std::expected<std::optional<SentMark>, Error> SentMarks::find(const QString &messageId)
{
    auto s = statement(MarkFind, [] {
        return QByteArray("SELECT afgehandeld FROM verzonden WHERE messageID = ?1");
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindValue(*s, 1, messageId);
    const int rc = sqlite3_step(*s);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        return std::unexpected(lastError());
    return sqlite3_column_int(*s, 0) != 0 ? SentMark::Accounted : SentMark::TextSent;
}

std::expected<void, Error> SentMarks::run(int key, QByteArray (*sql)(), const QVariantList &values)
{
    auto s = statement(key, sql);
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    for (int i = 0; i < values.size(); ++i)
        bindValue(*s, i + 1, values[i]);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

std::expected<void, Error> SentMarks::note(const QString &messageId, const QString &mailnaam,
                                           SentMark mark, const QDateTime &tijd)
{
    return run(MarkNote,
               [] {
                   return QByteArray("INSERT OR REPLACE INTO verzonden (messageID, mailnaam,"
                                     " afgehandeld, tijd) VALUES (?1, ?2, ?3, ?4)");
               },
               {messageId, mailnaam, mark == SentMark::Accounted ? 1 : 0, tijd.toSecsSinceEpoch()});
}

std::expected<void, Error> SentMarks::remove(const QString &messageId)
{
    return run(MarkRemove, [] { return QByteArray("DELETE FROM verzonden WHERE messageID = ?1"); },
               {messageId});
}

std::expected<void, Error> SentMarks::removeBefore(const QDateTime &tijd)
{
    return run(MarkRemoveBefore, [] { return QByteArray("DELETE FROM verzonden WHERE tijd < ?1"); },
               {tijd.toSecsSinceEpoch()});
}

} // namespace cu::db
