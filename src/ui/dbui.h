#pragma once

#include "db/database.h"

#include <expected>
#include <memory>
#include <optional>

namespace cu::ui
{

// A database failure while editing: "number description" under the program's title.
void reportError(const db::Error &error);

// The value of a database result; a failure is reported as above and gives none.
template <typename T> std::optional<T> orReport(std::expected<T, db::Error> result)
{
    if (!result) {
        reportError(result.error());
        return std::nullopt;
    }
    return std::move(*result);
}

// Whether a database operation succeeded; a failure is reported as above.
bool orReport(const std::expected<void, db::Error> &result);

// A set for an editor's navigation; a failure is reported as above and gives null.
std::unique_ptr<db::RecordSet>
openOrReport(std::expected<std::unique_ptr<db::RecordSet>, db::Error> opened);

} // namespace cu::ui
