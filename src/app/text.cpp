/*
 * Strict helpers for text that is typed in or shown on the screen.
 */
#include "app/text.h"

namespace cu
{

QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Turning the number back into text rejects forms toLongLong accepts, such as "007", "+5" or "
    // 7".
    if (!ok || text != QString::number(n))
        return std::nullopt;
    return n;
}

} // namespace cu
