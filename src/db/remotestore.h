#pragma once

#include "db/stores.h"

#include <QString>

#include <expected>
#include <optional>

namespace cu::db
{

// The validators a web server gave for a page's content; either may be empty.
struct StoredValidators {
    QString adres;
    QString etag;
    QString lastModified;
};

// The validator rows of the remote pages, one per page, in the table schema::RemotePages. A
// page's row goes with the page (PageStore::remove).
class RemoteStore final : public Store
{
public:
    using Store::Store;

    // Forgets the rows an older version wrote, once for the file: a redirected page's may hold
    // the validators of another address under its own, which could answer 304 to a change
    // there. Each such page is then asked for whole once. While this fails the rows are not to
    // be used.
    [[nodiscard]] std::expected<void, Error> forgetOlderRows();
    // The row of a page; empty when the page has none.
    [[nodiscard]] std::expected<std::optional<StoredValidators>, Error> find(qint64 page);
    // Writes the row of a page, replacing the one it had; validators without an ETag and a
    // Last-Modified remove it, as they cannot make a request conditional.
    [[nodiscard]] std::expected<void, Error> store(qint64 page, const StoredValidators &v);
};

} // namespace cu::db
