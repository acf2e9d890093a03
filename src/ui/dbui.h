#pragma once

#include "db/database.h"

#include <expected>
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

} // namespace cu::ui
