#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <optional>

namespace cu
{

// The text without its leading and trailing blanks (blanks only, not other white space).
QString trimBlanks(const QString &text);

// The number a text holds when it is exactly a whole number in plain decimal ("12", "-3"), so
// that an id from the screen never reaches the database as anything but a number.
std::optional<qint64> wholeNumber(const QString &text);

// A secret as a peer might quote it back: a password in any case, or an encoding of it whose
// case counts (base64's does).
struct Secret {
    QString text;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
};

// Bytes in base64 without the padding, so that a quote that left the "=" off is found too.
QString base64Form(const QByteArray &bytes);

// What a peer said, or "…" in its place where it holds one of the secrets anywhere: taking the
// secret out of a word would leave its letters to be read, and taking out a short one would
// mangle the text. Empty secrets are none.
QString withoutSecrets(const QString &said, std::initializer_list<Secret> secrets);

} // namespace cu
