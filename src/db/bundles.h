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
    // Every piece, in the order they were added.
    [[nodiscard]] std::expected<std::vector<BundlePiece>, Error> all();
};

} // namespace cu::db
