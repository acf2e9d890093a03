#pragma once

#include "db/database.h"

#include <QByteArray>

#include <expected>
#include <optional>

namespace cu::db
{

// What the check stored of a page's content.
struct StoredContent {
    QByteArray sha256;
    std::optional<QByteArray> vorige; // the content, compressed; empty when it was not kept
};

// The digest rows of the pages, one per page, in the table schema::Contents.
class ContentStore
{
public:
    explicit ContentStore(Database &db);
    ~ContentStore();
    ContentStore(const ContentStore &) = delete;
    ContentStore &operator=(const ContentStore &) = delete;

    // The row of a page; empty when the page has none yet.
    std::expected<std::optional<StoredContent>, Error> find(qint64 page);
    // Writes the row of a page, replacing the one it had.
    std::expected<void, Error> store(qint64 page, const StoredContent &content);
    // Removes the row of a page, if it has one.
    std::expected<void, Error> remove(qint64 page);

private:
    struct Statements;
    Database &db_;
    std::unique_ptr<Statements> st_;
};

} // namespace cu::db
