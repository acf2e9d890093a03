#include "lang/teksten.h"

#include <array>
#include <cerrno>
#include <cstring>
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
    {u"instellingen deels onleesbaar, kopie bewaard als ",
     u"settings partly unreadable, a copy kept as "},
    {u"instellingen onleesbaar: ", u"settings unreadable: "},
    {u"niet afgeleverd aan ", u"not delivered to "},
    {u"; volgende keer opnieuw", u"; will be tried again"},
    {u"na vijf dagen opgegeven, niet afgeleverd aan ",
     u"given up after five days, not delivered to "},
    {u"mogelijk afgeleverd aan ", u"maybe delivered to "},
    {u"controle overgeslagen: een andere controle loopt",
     u"check skipped: another check is running"},
    {u"controle overgeslagen, slotbestand onbruikbaar: ", u"check skipped, lock file unusable: "},
    {u"; verwijder het, of maak er een gewoon bestand van dat deze gebruiker mag schrijven",
     u"; remove it, or make it a regular file this user may write"},
    {u"De instellingen konden niet worden bewaard: ", u"The settings could not be saved: "},
    {u"instelling geweigerd: ", u"setting refused: "},
    {u"niet bereikbaar: ", u"not reachable: "},
    {u"%1 pagina('s) voor het eerst op inhoud gecontroleerd: alleen hun inhoud bewaard, niemand "
     u"gewaarschuwd",
     u"%1 page(s) checked by content for the first time: only their content stored, nobody "
     u"warned"},
    {u"controle: %1 pagina('s), %2 gewijzigd, %3 voor het eerst gezien, %4 niet bereikbaar of "
     u"onleesbaar; waarschuwingen: %5 verzonden, %6 niet afgeleverd, %7 volgende keer opnieuw, "
     u"%8 opgegeven",
     u"check: %1 page(s), %2 changed, %3 seen for the first time, %4 not reachable or "
     u"unreadable; warnings: %5 sent, %6 not delivered, %7 to be tried again, %8 given up"},
    {u"database niet geopend: ", u"database not opened: "},
    {u"; een lege maakt u met: ", u"; make an empty one with: "},
    {u"gegevensmap alleen voor de gebruiker gemaakt: ",
     u"data directory made private to the user: "},
    {u"deel niet gevonden: ", u"part not found: "},
    {u": nieuwe vergelijkingsregel, niemand gewaarschuwd", u": new comparison rule, nobody warned"},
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
    &Teksten::txtVolgendeKeer,
    &Teksten::txtOpgegeven,
    &Teksten::txtMogelijkAfgeleverd,
    &Teksten::txtOvergeslagen,
    &Teksten::txtSlotOnbruikbaar,
    &Teksten::txtSlotHerstel,
    &Teksten::txtInstellingenNietBewaard,
    &Teksten::txtInstellingGeweigerd,
    &Teksten::txtNietBereikbaar,
    &Teksten::txtEersteKeer,
    &Teksten::txtSamenvatting,
    &Teksten::txtDatabaseNietGeopend,
    &Teksten::txtDatabaseMaken,
    &Teksten::txtPriveGemaakt,
    &Teksten::txtDeelNietGevonden,
    &Teksten::txtNieuweRegel,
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
    {u"g&rootte", u"si&ze"},
    {u"&inhoud", u"&content"},
    {u"Wijzigingen in de waarschuwing tonen", u"Show the changes in the warning"},
    {u"&nederlands", u"d&utch"},
    {u"&engels", u"&english"},
    {u"logbestand", u"logfile"},
    // Two lines in Dutch: one would not fit the dialog's width.
    {u"Niet afgeleverde waarschuwingen\nlater opnieuw versturen",
     u"Retry undelivered warnings later"},
    {u"Eén bericht per ontvanger", u"One message per recipient"},
    {u"Bezorging", u"Delivery"},
    {u"Samenvatting na elke controle", u"A summary after every check"},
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

// The windows' own texts indexed by UiText.
constexpr std::array<Pair, kUiTextCount> kUiTexts{{
    {u"&Ja", u"&Yes"},
    {u"&Nee", u"&No"},
    {u"&Annuleer", u"&Cancel"},
    {u"&Annuleer", u"C&ancel"},
    {u"Pagina en haar adressen verwijderen?", u"Delete the page and its addresses?"},
    {u"Adres verwijderen?", u"Delete the address?"},
    {u"Dit is geen e-mailadres (naam@domein, zonder spaties): ",
     u"This is not an e-mail address (name@domain, without spaces): "},
    {u"Vul de naam van de pagina in.", u"Fill in the name of the page."},
    {u"Vul de URL van de pagina in.", u"Fill in the URL of the page."},
    {u"Gezocht: %1 in de map %2", u"Looked for: %1 in the folder %2"},
    {u"Niet bewaard: het veld %1 is leeg.", u"Not saved: the field %1 is empty."},
    {u"Niet bewaard: kies eerst Nieuw of Muteren.", u"Not saved: choose New or Change first."},
    {u"Kies eerst een pagina in de lijst.", u"Choose a page in the list first."},
    {u"Bericht", u"Message"},
    {u"Ondertekening", u"Signature"},
    {u"Nederlands", u"Dutch"},
    {u"Engels", u"English"},
    {u"Bericht in het &Engels", u"Message in &Dutch"},
    {u"Ondertekening in het E&ngels", u"Signature in D&utch"},
    {u"Zoeken (Enter: volgende, Shift+Enter: vorige)",
     u"Find (Enter: next, Shift+Enter: previous)"},
    {u"niet gevonden", u"not found"},
    {u"De poort van de mailserver ligt niet tussen 1 en 65535: ",
     u"The mail server's port does not lie between 1 and 65535: "},
    {u"Het wachtwoordbestand is niet bruikbaar: ", u"The password file cannot be used: "},
    {u"Met deze instellingen gaat er geen mail uit: ", u"With these settings no mail goes out: "},
    {u"Toch bewaren?", u"Save anyway?"},
    {u"De instellingen zijn gewijzigd en nog niet bewaard. Nu bewaren?",
     u"The settings were changed and not saved yet. Save them now?"},
    {u"Zonder desktopsessie is er geen sleutelbos: vul dan een wachtwoordbestand in "
     u"(van uzelf, alleen voor u leesbaar, chmod 600).",
     u"Without a desktop session there is no credential store: use a password file instead "
     u"(your own, readable by you only, chmod 600)."},
    {u"Help", u"Help"},
    {u"Eerste", u"First"},
    {u"Vorige", u"Previous"},
    {u"Volgende", u"Next"},
    {u"Laatste", u"Last"},
    {u"Map kiezen", u"Choose a folder"},
    {u"Voortgang", u"Progress"},
    {u"Pagina's", u"Pages"},
    {u"Logbestand", u"Log file"},
    {u"Bestanden", u"Files"},
    {u"Mappen", u"Folders"},
    {u"Stations", u"Drives"},
    {u"Pad", u"Path"},
    {u"Bladeren: ", u"Browse: "},
    {u"Kies een bestand", u"Choose a file"},
    {u"<h3>Controleer URL</h3>"
     u"<p>Bij de start wacht het programma tien seconden en controleert dan de pagina's, mailt "
     u"de waarschuwingen en stopt. Opent u in die tien seconden een menu, dan blijft het open "
     u"voor beheer.</p>"
     u"<p><b>Beheer</b>: <i>Nieuw</i> en <i>Muteren</i> voor pagina's, <i>Waarschuwen</i> voor "
     u"de adressen van een pagina, <i>Pagina</i> terug. Esc of <i>Annuleer</i> verlaat een "
     u"invoer zonder te bewaren. <b>Controleer</b> controleert nu. <b>Instelling</b>: de "
     u"instellingen, de teksten van de mail en het logbestand (Esc sluit, Ctrl+F zoekt).</p>"
     u"<p><i>Map toevoegen…</i> voegt veel pagina's tegelijk toe: een map met .html-bestanden "
     u"(bijvoorbeeld /var/www/html), een sitemap (bestand of adres, zoals "
     u"https://www.example.org/sitemap.xml) of een .csv-bestand met de kolommen "
     u"naam,locatie,URL,taal,ontvangers. <i>Bekijken</i> toont eerst wat erbij komt en wat niet "
     u"(en waarom); <i>Toevoegen</i> bewaart het, met de ingevulde adressen voor elke nieuwe "
     u"pagina. Op de opdrachtregel: controleerurl-db import en export.</p>"
     u"<p>Controle op <i>datum</i>, <i>grootte</i> of <i>inhoud</i> (in de instellingen).</p>"
     u"<p>Bij de controle op inhoud vergelijkt <i>de tekst die een lezer ziet</i> (in de "
     u"instellingen, of per pagina met <b>Beheer</b>, <i>Vergelijking…</i>) de tekst in plaats "
     u"van de bron: een formuliertoken of teller waarschuwt dan niemand. Een <i>deel</i> (CSS, "
     u"bijvoorbeeld <tt>#inhoud article</tt> of <tt>h1, .prijs</tt>) beperkt de tekst, en "
     u"<i>negeer regels</i> laat regels weg (<tt>^Bijgewerkt op</tt>, <tt>\\d+ bezoekers</tt>). "
     u"<i>Tonen</i> laat zien wat er vergeleken wordt, net als <tt>controleerurl --toon "
     u"NAAM</tt>.</p>"
     u"<p>Bestanden: het logbestand %1, de database %2; de instellingen in "
     u"PLUVEK/controleerurl.ini "
     u"in de configuratiemap van de gebruiker (~/.config).</p>"
     u"<p>Afsluitstatus: 0 alles afgeleverd, 1 database niet te openen, 2 een waarschuwing niet "
     u"afgeleverd, 3 gestopt door een signaal, 4 database niet te lezen of te schrijven.</p>"
     u"<p>Meer in de handleiding: <a href=\"man:controleerurl(1)\">controleerurl(1)</a>.</p>",
     u"<h3>Check URL</h3>"
     u"<p>At its start the program waits ten seconds, then checks the pages, mails the warnings "
     u"and ends. Open a menu within those ten seconds and it stays open for management.</p>"
     u"<p><b>Management</b>: <i>New</i> and <i>Change</i> for pages, <i>Warning</i> for the "
     u"addresses of a page, <i>Page</i> back. Esc or <i>Cancel</i> leaves an entry without "
     u"saving. <b>Checking</b> checks now. <b>Options</b>: the settings, the mail's texts and the "
     u"log file (Esc closes it, Ctrl+F finds).</p>"
     u"<p><i>Add folder…</i> adds many pages at once: a folder of .html files (for instance "
     u"/var/www/html), a sitemap (a file or an address such as "
     u"https://www.example.org/sitemap.xml) or a .csv file with the columns "
     u"naam,locatie,URL,taal,ontvangers. <i>Preview</i> first shows what would be added and what "
     u"not (and why); <i>Add</i> stores it, with the addresses filled in for every new page. On "
     u"the command line: controleerurl-db import and export.</p>"
     u"<p>The check goes by <i>date</i>, <i>size</i> or <i>content</i> (in the settings).</p>"
     u"<p>In the check by content, <i>the text a reader sees</i> (in the settings, or per page "
     u"with <b>Management</b>, <i>Comparison…</i>) compares the text instead of the source: a "
     u"form token or a counter then warns nobody. A <i>part</i> (CSS, for instance "
     u"<tt>#inhoud article</tt> or <tt>h1, .prijs</tt>) narrows the text, and <i>ignore "
     u"lines</i> leaves lines out (<tt>^Updated on</tt>, <tt>\\d+ visitors</tt>). <i>Show</i> "
     u"shows what is compared, as does <tt>controleerurl --toon NAME</tt>.</p>"
     u"<p>Files: the log %1, the database %2; the settings in PLUVEK/controleerurl.ini in the "
     u"user's configuration directory (~/.config).</p>"
     u"<p>Exit status: 0 all delivered, 1 database could not be opened, 2 a warning not "
     u"delivered, 3 stopped by a signal, 4 database could not be read or written.</p>"
     u"<p>More in the manual page: <a href=\"man:controleerurl(1)\">controleerurl(1)</a>.</p>"},
    {u"De handleiding kan niet worden getoond: het programma man ontbreekt.",
     u"The manual page cannot be shown: the program man is missing."},
    {u"Map &toevoegen…", u"Add &folder…"},
    {u"Map toevoegen", u"Add folder"},
    {u"&Map, sitemap (bestand of adres) of .csv-bestand:",
     u"&Folder, sitemap (file or address) or .csv file:"},
    {u"&Bladeren…", u"&Browse…"},
    {u"Met s&ubmappen", u"With &subfolders"},
    {u"&Taal als de pagina er geen noemt:", u"&Language where a page names none:"},
    {u"&Adressen voor elke toegevoegde pagina (gescheiden door spaties):",
     u"&Addresses for every page added (separated by spaces):"},
    {u"B&ekijken", u"&Preview"},
    {u"T&oevoegen", u"A&dd"},
    {u"&Sluiten", u"&Close"},
    {u"Wat", u"What"},
    {u"Pagina", u"Page"},
    {u"URL", u"URL"},
    {u"Taal", u"Language"},
    {u"Reden", u"Reason"},
    {u"toevoegen", u"add"},
    {u"bijwerken", u"update"},
    {u"overslaan", u"skip"},
    {u"geweigerd", u"refused"},
    {u"%1 toevoegen, %2 bijwerken, %3 overslaan, %4 geweigerd",
     u"%1 to add, %2 to update, %3 to skip, %4 refused"},
    {u"%1 pagina's toegevoegd.", u"%1 pages added."},
    {u"Vul minstens één adres in voor de pagina's die erbij komen.",
     u"Fill in at least one address for the pages to be added."},
    {u"De bron is niet te lezen: ", u"The source cannot be read: "},
}};

// The program's own reasons indexed by Reden.
constexpr std::array<Pair, kRedenCount> kRedenen{{
    {u"wachtwoordbestand ", u"password file "},
    {u"is niet van de gebruiker die het programma draait",
     u"does not belong to the user running the program"},
    {u"anderen mogen het lezen of schrijven (modus %1; 0600 of 0400 is nodig)",
     u"others may read or write it (mode %1; 0600 or 0400 is needed)"},
    {u"de eerste regel is langer dan %1 bytes", u"the first line is longer than %1 bytes"},
    {u"de eerste regel is leeg", u"the first line is empty"},
    {u"geen gewoon bestand", u"not a regular file"},
    {u"bestaat niet", u"No such file or directory"},
    {u"geen toegang", u"Permission denied"},
    {u"STARTTLS: de server biedt het niet aan; er wordt niets meer verstuurd",
     u"STARTTLS: the server does not offer it; nothing more is sent"},
    {u"beveiliging \"%1\" is geen van geen, starttls, tls: er gaat geen mail uit",
     u"beveiliging \"%1\" is none of geen, starttls, tls: no mail is sent"},
    {u"aanmeldnaam is ingevuld maar beveiliging is geen: er gaat geen wachtwoord onversleuteld uit",
     u"aanmeldnaam is set but beveiliging is geen: no password goes out unencrypted"},
    {u"groter dan %1 bytes", u"larger than %1 bytes"},
    {u"er was geen PEM-certificaat te lezen", u"no PEM certificate could be read"},
}};

// The language ZetTaal last set, for uiText.
bool lastEnglish = false;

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

QString uiText(UiText id)
{
    return pick(kUiTexts[std::to_underlying(id)], lastEnglish);
}

QString reden(Reden id)
{
    return pick(kRedenen[std::to_underlying(id)], lastEnglish);
}

QString systemReason(int error)
{
    switch (error) {
    case ENOENT:
        return reden(Reden::BestaatNiet);
    case EACCES:
        return reden(Reden::GeenToegang);
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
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
    lastEnglish = english;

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
