#pragma once

#include <QString>

namespace cu::lang
{

// Why a warning cannot show the change of its page.
enum class GeenWijziging {
    GeenVorige, // the previous content was not kept (first sight, or kept no longer)
    TeGroot,    // the page file is larger than the limit for keeping it
    GeenTekst,  // the page file is not text
    Onleesbaar, // the page file could not be read again for the change
    Beschadigd, // the kept content is damaged
    TeVeel,     // the diff would cost too much: too many changes in a large file
};

// The lines a warning adds about the change, in the language of the page: Dutch for "NL" in any
// case, English for every other code.
QString wijzigingOnbekend(const QString &paginaTaal, GeenWijziging reden);
QString geenRegelsGewijzigd(const QString &paginaTaal);
QString regelsWeggelaten(const QString &paginaTaal, qsizetype aantal);

} // namespace cu::lang
