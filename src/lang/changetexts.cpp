/*
 * Words short notes about a page's change in Dutch or English, by the language code passed with
 * each call. The public functions hand both sentences to pick, which asks dutch which one to turn
 * into a QString. No state is kept, so notes in both languages can be made side by side.
 */
#include "lang/changetexts.h"

namespace cu::lang
{
namespace
{

// The whole code is compared: "nl" counts as Dutch, while "nl-BE" or an empty code gets English.
bool dutch(const QString &paginaTaal)
{
    return paginaTaal.compare(u"NL", Qt::CaseInsensitive) == 0;
}

// Both texts must end in a zero, as literals do, because fromUtf16 gets no length here.
QString pick(const QString &paginaTaal, const char16_t *nl, const char16_t *en)
{
    return QString::fromUtf16(dutch(paginaTaal) ? nl : en);
}

} // namespace

QString changeNotShown(const QString &paginaTaal, ChangeNotShown reason)
{
    switch (reason) {
    case ChangeNotShown::NoPrevious:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: de vorige inhoud is niet bewaard.",
                    u"The change cannot be shown: the previous content was not kept.");
    // The size is written out in both sentences, so a change of the limit must be made here too.
    case ChangeNotShown::TooLarge:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: het bestand is groter dan 1 MB.",
                    u"The change cannot be shown: the file is larger than 1 MB.");
    case ChangeNotShown::NotText:
        return pick(paginaTaal, u"De wijziging kan niet getoond worden: het bestand is geen tekst.",
                    u"The change cannot be shown: the file is not text.");
    case ChangeNotShown::Unreadable:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: het bestand kan niet gelezen worden.",
                    u"The change cannot be shown: the file cannot be read.");
    case ChangeNotShown::Damaged:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: de bewaarde inhoud is beschadigd.",
                    u"The change cannot be shown: the kept content is damaged.");
    case ChangeNotShown::TooManyChanges:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: te veel wijzigingen om te tonen.",
                    u"The change cannot be shown: too many changes to show.");
    case ChangeNotShown::ForeignLink:
        return pick(paginaTaal,
                    u"De wijziging kan niet getoond worden: het bestand wordt bereikt via een "
                    u"symbolische koppeling van een andere eigenaar.",
                    u"The change cannot be shown: the file is reached through a symbolic link of "
                    u"another owner.");
    }
    // Each enumerator returns from its own case, so only a value outside the enum gets here and
    // yields an empty string.
    return {};
}

QString noLineChanged(const QString &paginaTaal)
{
    return pick(paginaTaal, u"Geen regel van de tekst is gewijzigd.",
                u"No line of the text changed.");
}

QString linesLeftOut(const QString &paginaTaal, qsizetype count)
{
    // The number is filled in after the choice, so both sentences need their %1: 12 gives "… 12
    // lines left out".
    return pick(paginaTaal, u"\u2026 %1 regels weggelaten", u"\u2026 %1 lines left out").arg(count);
}

} // namespace cu::lang
