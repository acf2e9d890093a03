#pragma once

#include <QString>

#include <optional>

namespace cu
{

// The text without its leading and trailing blanks (blanks only, not other white space).
QString trimBlanks(const QString &text);

// The number a text holds when it is exactly a whole number in plain decimal ("12", "-3"), so
// that an id from the screen never reaches the database as anything but a number.
std::optional<qint64> wholeNumber(const QString &text);

} // namespace cu
