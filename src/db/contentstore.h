#pragma once

#include "db/stores.h"

#include <QByteArray>

#include <expected>
#include <optional>
#include <vector>

namespace cu::db
{

// What the check stored of a page's content.
struct StoredContent {
    QByteArray sha256;
    std::optional<QByteArray> vorige; // the content, compressed; empty when it was not kept
};

// A page's digest, and whether its content is kept beside it (without reading the content).
struct StoredDigest {
    qint64 page = 0;
    QByteArray sha256;
    bool kept = false;
};

// The content rows of the pages, one per page, in the table schema::Contents. A page's row goes
// with the page (PageStore::remove).
class ContentStore final : public Store
{
public:
    using Store::Store;

    // The row of a page; empty when the page has none yet.
    [[nodiscard]] std::expected<std::optional<StoredContent>, Error> find(qint64 page);
    // The digests of the pages with ids from first to last that have a row, by ascending id.
    [[nodiscard]] std::expected<std::vector<StoredDigest>, Error> digestsBetween(qint64 first,
                                                                                 qint64 last);
    // Writes the row of a page, replacing the one it had.
    [[nodiscard]] std::expected<void, Error> store(qint64 page, const StoredContent &content);
};

} // namespace cu::db
