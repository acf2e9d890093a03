#pragma once

#include <QString>

namespace cu::lang
{

// Why a warning cannot show the change of its page.
enum class ChangeNotShown {
    NoPrevious,     // the previous content was not kept (first sight, or kept no longer)
    TooLarge,       // the page file is larger than the limit for keeping it
    NotText,        // the page file is not text
    Unreadable,     // the page file could not be read again for the change
    Damaged,        // the kept content is damaged
    TooManyChanges, // the diff would cost too much: too many changes in a large file
    ForeignLink,    // the file is reached through a link whose owner does not own its target
};

// The lines a warning adds about the change, in the language of the page: Dutch for "NL" in any
// case, English for every other code.
QString changeNotShown(const QString &paginaTaal, ChangeNotShown reason);
QString noLineChanged(const QString &paginaTaal);
QString linesLeftOut(const QString &paginaTaal, qsizetype count);

} // namespace cu::lang
