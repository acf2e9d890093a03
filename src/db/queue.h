#pragma once

#include "db/stores.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <limits>
#include <vector>

namespace cu::db
{

// One warning as it would have gone out, with what its attempts came to.
struct QueuedWarning {
    qint64 id = 0; // given by the queue
    QString mailnaam;
    QString onderwerp;
    QString tekst;
    qint64 applicatieID = 0;
    QDateTime eerstePoging;
    int pogingen = 0;
    QString reden;
};

// The warnings not delivered yet (the table wachtrij). Each call is one statement of its own, so
// what it changed is stored when it returns (or is part of the caller's running transaction).
class WarningQueue final : public Store
{
public:
    using Store::Store;

    // Stores a new entry and returns its id.
    [[nodiscard]] std::expected<qint64, Error> add(const QueuedWarning &warning);
    [[nodiscard]] std::expected<void, Error> remove(qint64 id);
    // Counts one more attempt and keeps its reason.
    [[nodiscard]] std::expected<void, Error> noteAttempt(qint64 id, const QString &reason);
    // The entries with ids up to upToId, oldest first attempt first.
    [[nodiscard]] std::expected<std::vector<QueuedWarning>, Error>
    entries(qint64 upToId = std::numeric_limits<qint64>::max());
    // The highest id in the queue, 0 when it is empty.
    [[nodiscard]] std::expected<qint64, Error> lastId();
};

} // namespace cu::db
