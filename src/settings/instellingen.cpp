#include "settings/instellingen.h"

namespace cu::settings {

Instellingen &instellingen()
{
    static Instellingen i;
    return i;
}

QString LeesInstelling(const QString &, const QString &) { return {}; }
void BewaarInstelling(const QString &, const QString &, const QString &) {}
void SetupInstellingen(bool, lang::CaptionTarget *, QString *) {}
void HaalGebruikersnaam() {}
QString StripNull(const QString &text) { return text; }

} // namespace cu::settings
