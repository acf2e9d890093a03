#pragma once

#include "db/stores.h"

#include <QString>

#include <expected>
#include <vector>

namespace cu::db
{

// A changed page's part of the mail to one recipient, kept until that mail goes out.
struct BundlePiece {
    qint64 id = 0; // given by the table: the order the check met the pages
    QString mailnaam;
    QString taal;
    qint64 applicatieID = 0;
    QString stuk;
    QString messageId; // of the mail whose text carried it, in a run that ended before the verdict
};

// The pages waiting to be warned of together (the table bundel). Each call is one statement of
// its own, or part of the caller's running transaction.
class BundleStore final : public Store
{
public:
    using Store::Store;

    [[nodiscard]] std::expected<qint64, Error> add(const BundlePiece &piece);
    // Removes the pieces in one step.
    [[nodiscard]] std::expected<void, Error> remove(const std::vector<qint64> &ids);
    // Just before the end mark of the mail that carries the pieces: its Message-ID on each.
    [[nodiscard]] std::expected<void, Error> carriedBy(const std::vector<qint64> &ids,
                                                       const QString &messageId);
    // Every piece, in the order they were added.
    [[nodiscard]] std::expected<std::vector<BundlePiece>, Error> all();

private:
    // The statement once for each piece, bound to its id (?1) and a valid value (?2), in
    // one step.
    [[nodiscard]] std::expected<void, Error>
    eachPiece(int key, QByteArray (*sql)(), const std::vector<qint64> &ids, const QVariant &value);
};

} // namespace cu::db
