#include "lang/teksten.h"

#include <array>
#include <utility>

namespace cu::lang
{
namespace
{

struct Pair {
    const char16_t *nl;
    const char16_t *en;
};

// The texts in the order of the fields of Teksten.
constexpr auto kTexts = std::to_array<Pair>({
    {u"Controleer URL", u"Check URL"},
    {u"wijziging inhoud HTML-pagina", u"change in content HTML-pagina"},
    {u"grootte", u"size"},
    {u"mailnaam", u"mailname"},
    {u"Locatie klopt niet; bestand niet gevonden!", u"Location isn't correct; file not found!"},
    {u"Nog geen mailnamen ingevoerd", u"No mailname's yet"},
    {u" verwijderd", u" deleted"},
    {u"applicatie gestart", u"application started"},
    {u"applicatie gestopt", u"application ended"},
    {u"systeeminstellingen gewijzigd", u"systemsetup changed"},
    {u" toegevoegd", u" inserted"},
    {u" gewijzigd", u" changed"},
    {u"bericht naar ", u"message to "},
    {u"fout bij het verbinden met de mailserver", u"error connecting to mailserver"},
    {u"verzonden naar ", u"send to "},
    {u"fout bij versturen van de mail", u"error sending mail"},
    {u"Instellingen applicatie", u"Options application"},
    {u"instellingen onleesbaar, bewaard als ", u"settings unreadable, kept as "},
    {u"instellingen onleesbaar: ", u"settings unreadable: "},
    {u"niet afgeleverd aan ", u"not delivered to "},
    {u"na vijf dagen opgegeven, niet afgeleverd aan ",
     u"given up after five days, not delivered to "},
    {u"De instellingen konden niet worden bewaard: ", u"The settings could not be saved: "},
});

constexpr auto kFields = std::to_array<QString Teksten::*>({
    &Teksten::titel,
    &Teksten::onderwerp,
    &Teksten::txtGrootte,
    &Teksten::txtMailnaam,
    &Teksten::txtLocatieFout,
    &Teksten::txtGeenMailnamen,
    &Teksten::txtVerwijderd,
    &Teksten::txtGestart,
    &Teksten::txtGestopt,
    &Teksten::txtInstellingenGewijzigd,
    &Teksten::txtToegevoegd,
    &Teksten::txtGewijzigd,
    &Teksten::txtBerichtNaar,
    &Teksten::txtVerbindFout,
    &Teksten::txtVerzondenNaar,
    &Teksten::txtVerzendFout,
    &Teksten::txtInstellingen,
    &Teksten::txtInstellingenOnleesbaar,
    &Teksten::txtInstellingenOngemoeid,
    &Teksten::txtNietAfgeleverd,
    &Teksten::txtOpgegeven,
    &Teksten::txtInstellingenNietBewaard,
});
static_assert(kFields.size() == kTexts.size());

// Caption texts indexed by Caption. Label1_3 has none of its own: it shows txtGrootte.
constexpr std::array<Pair, kCaptionCount> kCaptions{{
    {u"&Beheer", u"&Management"},
    {u"&Controleer", u"&Checking"},
    {u"&Instelling", u"&Options"},
    {u"&Ondersteuning", u"&Support"},
    {u"&Nieuw", u"&New"},
    {u"&Muteren", u"&Change"},
    {u"&Bewaren", u"&Save"},
    {u"&Verwijderen", u"&Delete"},
    {u"&Waarschuwen", u"&Warning"},
    {u"&Pagina", u"&Page"},
    {u"&Stoppen", u"&Exit"},
    {u"&Applicatie", u"&Application"},
    {u"naam", u"name"},
    {u"locatie", u"location"},
    {u"URL", u"URL"},
    {u"grootte", u"size"},
    {u"datum", u"date"},
    {u"Harde Schijf", u"Hard Disk"},
    {u"&Boodschappen", u"&Messages"},
    {u"&Bericht", u"&Message"},
    {u"&Ondertekening", u"&Signature"},
    {u"taal", u"language"},
    {u"&Nederlands", u"&Dutch"},
    {u"&Engels", u"&English"},
}};

// Settings dialog captions indexed by DialogCaption.
constexpr std::array<Pair, kDialogCaptionCount> kDialogCaptions{{
    {u"&Beheer", u"&Management"},
    {u"&Bewaren", u"&Save"},
    {u"&Annuleer", u"&Cancel"},
    {u"Applicatie", u"Aplication"},
    {u"Controle", u"Checking"},
    {u"Taal", u"Language"},
    {u"Loggen", u"Logging"},
    {u"mailserver", u"mailserver"},
    {u"domain", u"domain"},
    {u"afzender", u"afzender?"},
    {u"HTTP-adres", u"HTTP-adress"},
    {u"HTTP-direktorie", u"HTTP-directory"},
    {u"database", u"database"},
    {u"&datum", u"&date"},
    {u"&grootte", u"&size"},
    {u"&inhoud", u"&content"},
    {u"Wijzigingen in de waarschuwing tonen", u"Show the changes in the warning"},
    {u"&nederlands", u"&dutch"},
    {u"&engels", u"&english"},
    {u"logbestand", u"logfile"},
    // Two lines in Dutch: one would not fit the dialog's width.
    {u"Niet afgeleverde waarschuwingen\nlater opnieuw versturen",
     u"Retry undelivered warnings later"},
    {u"Eén bericht per ontvanger", u"One message per recipient"},
    {u"Beveiliging", u"Security"},
    {u"&geen", u"&none"},
    {u"&STARTTLS", u"&STARTTLS"},
    {u"&TLS", u"&TLS"},
    {u"aanmeldnaam", u"user name"},
    {u"wachtwoord", u"password"},
    {u"verwijderen", u"remove"},
    {u"wachtwoordbestand", u"password file"},
    {u"CA-bestand", u"CA file"},
    {u"(bewaard)", u"(stored)"},
    {u"Het wachtwoord is niet bewaard: ", u"The password was not stored: "},
}};

QString pick(const Pair &p, bool english)
{
    return QString::fromUtf16(english ? p.en : p.nl);
}

} // namespace

Teksten &teksten()
{
    static Teksten t;
    return t;
}

QString captionText(Caption id, bool english)
{
    return pick(kCaptions[std::to_underlying(id)], english);
}

QString dialogCaption(DialogCaption id, bool english)
{
    return pick(kDialogCaptions[std::to_underlying(id)], english);
}

std::optional<bool> isEnglish(const QString &taal)
{
    if (taal == u"NL")
        return false;
    if (taal == u"EN")
        return true;
    return std::nullopt;
}

void ZetTaal(const QString &taal, CaptionTarget *target)
{
    const std::optional<bool> inEnglish = isEnglish(taal);
    if (!inEnglish)
        return;
    const bool english = *inEnglish;

    Teksten &t = teksten();
    for (std::size_t i = 0; i < kFields.size(); ++i)
        t.*kFields[i] = pick(kTexts[i], english);

    if (!target)
        return;
    for (int i = 0; i < kCaptionCount; ++i) {
        const auto id = static_cast<Caption>(i);
        target->setCaption(id, id == Caption::Label1_3 ? t.txtGrootte : captionText(id, english));
    }
}

} // namespace cu::lang
