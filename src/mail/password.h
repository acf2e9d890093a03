#pragma once

#include <QString>
#include <QtGlobal>

#include <expected>
#include <optional>

namespace cu::mail
{

// Why no password could be had, and whether trying again in a later run may help (a credential
// store that is locked or not reachable) or not (a password file refused).
struct PasswordError {
    QString reason;
    bool mayPass = false;
};

// The longest first line a password file may have, line end not counted.
inline constexpr qsizetype kMaxPasswordLine = 4096;

// The first line of a password file. The file must be a regular file of the process's user that
// nobody else may read or write (mode 0600 or 0400), as ssh and PostgreSQL ask of their secrets.
[[nodiscard]] std::expected<QString, PasswordError> readPasswordFile(const QString &path);

// The platform's credential store (Secret Service, Credential Manager), under the executable's
// name and "user@server". Every call is bounded by kStoreWait, so a store that does not answer
// costs a few seconds, never a hang.
namespace credentials
{
inline constexpr int kStoreWait = 5; // seconds
QString key(const QString &user, const QString &server);
// Nothing when none is stored under the key.
[[nodiscard]] std::expected<std::optional<QString>, PasswordError> read(const QString &key);
[[nodiscard]] std::expected<void, PasswordError> write(const QString &key, const QString &password);
[[nodiscard]] std::expected<void, PasswordError> remove(const QString &key);
// The password under the key; none stored is an error too.
[[nodiscard]] std::expected<QString, PasswordError> password(const QString &key);
} // namespace credentials

} // namespace cu::mail
