#pragma once

#include "db/stores.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

namespace cu::db
{

// What a run knew of a warning's mail when it ended (the table verzonden), by Message-ID.
enum class SentMark {
    TextSent,  // the whole text went out and the end mark followed; no verdict was recorded
    Accounted, // its outcome was taken: delivered, or reported as maybe delivered
};

// The marks of warnings whose text went out. Each call is one step of its own, or part of the
// caller's running transaction. A Message-ID's mark is found by the part before '@', so that one
// set under another domain setting is found too (its part after '@' is kept as it was).
class SentMarks final : public Store
{
public:
    using Store::Store;

    [[nodiscard]] std::expected<std::optional<SentMark>, Error> find(const QString &messageId);
    // Sets the mark of a Message-ID, replacing the one it had (under any domain).
    [[nodiscard]] std::expected<void, Error> note(const QString &messageId, const QString &mailnaam,
                                                  SentMark mark, const QDateTime &tijd);
    [[nodiscard]] std::expected<void, Error> remove(const QString &messageId);
    // Removes the marks set before the given time.
    [[nodiscard]] std::expected<void, Error> removeBefore(const QDateTime &tijd);
};

} // namespace cu::db
