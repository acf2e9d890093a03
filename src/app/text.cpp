/*
 * Stateless string helpers: two normalise or parse input, and base64Form makes a spelling that a
 * caller can list among the secrets for withoutSecrets.
 */
#include "app/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cu
{

QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    // Stopping at from leaves an all-blank text empty, not of negative length.
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // "007" parses as 7 but prints as "7", so the comparison refuses it.
    if (!ok || text != QString::number(n))
        return std::nullopt;
    return n;
}

QString base64Form(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString withoutSecrets(const QString &said, std::initializer_list<Secret> secrets)
{
    const bool quoted = std::any_of(secrets.begin(), secrets.end(), [&said](const Secret &s) {
        // Every text contains the empty string, so an empty secret would otherwise blank
        // everything.
        return !s.text.isEmpty() && said.contains(s.text, s.cs);
    });
    return quoted ? u"…"_s : said;
}

} // namespace cu
