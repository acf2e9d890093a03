#include "db/database.h"
// Implemented by the database work.
namespace cu::db {
Database::~Database() = default;
std::expected<void, Error> createDatabase(const QString &) { return std::unexpected(Error{1, QStringLiteral("not built yet")}); }
}
