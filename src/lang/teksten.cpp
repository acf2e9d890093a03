/*
 * Holds the program's Dutch and English texts in tables of pairs and hands out one half of a pair
 * as a QString. The caption functions are told the language by their caller; the functions without
 * a language argument read one atomic flag. ZetTaal sets that flag, refills the shared Teksten
 * object and then passes the captions to a target, whereas setReasonLanguage touches the flag
 * alone. System errors, whether they come as a number or as words, are first matched to a Reden,
 * so that the same table of reasons words them.
 */
#include "lang/teksten.h"

#include "app/filelock.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace cu::lang
{
namespace
{

// One text in both languages. The pointers refer to string literals, which live as long as the
// program, so a Pair owns nothing and can sit in a constexpr table. A text that reads the same in
// both languages, such as "URL", is still given twice, because pick looks at one half only and
// does not fall back to the other.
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

// The fields that ZetTaal fills, as pointers to members, so that one loop can assign them all.
// Position is the only link with kTexts: the third row there, "grootte" and "size", goes to the
// third entry here, txtGrootte. A field of Teksten that is not listed here is left untouched when
// the language changes.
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
// Stops the build when a text is added without its field or the other way round, which also keeps
// the loop in ZetTaal within both arrays. It compares lengths only. Two rows swapped in one table
// still compile and then put each other's text in the wrong field, so insert at the same place in
// both.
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
constexpr auto kRedenen = std::to_array<Pair>({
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
    {u"geen ruimte meer op het apparaat", u"No space left on device"},
    {u"het bestandssysteem is alleen-lezen", u"Read-only file system"},
    {u"is een map", u"Is a directory"},
    {u"geen map", u"Not a directory"},
    {u"te veel niveaus van symbolische links", u"Too many levels of symbolic links"},
    {u"verbinding geweigerd", u"Connection refused"},
    {u"verbinding verlopen", u"Connection timed out"},
    {u"geen route naar de server", u"No route to host"},
    {u"het netwerk is onbereikbaar", u"Network is unreachable"},
    {u"verbinding verbroken door de andere kant", u"Connection reset by peer"},
    {u"gebroken pijp", u"Broken pipe"},
    {u"bestaat al", u"File exists"},
    {u"niet toegestaan", u"Operation not permitted"},
    {u"te veel open bestanden", u"Too many open files"},
    {u"bestandsnaam te lang", u"File name too long"},
    {u"het netwerk is onbereikbaar", u"Network unreachable"},
    {u"de server is onbereikbaar", u"Host unreachable"},
    {u"server niet gevonden", u"Host not found"},
    {u"antwoord langer dan %1 bytes", u"reply longer than %1 bytes"},
    {u"het domein bevat een besturingsteken", u"the domain holds a control character"},
    {u"de afzender bevat een besturingsteken", u"the sender holds a control character"},
    {u"het domein bevat een teken buiten ASCII", u"the domain holds a character outside ASCII"},
    {u"de afzender bevat een teken buiten ASCII", u"the sender holds a character outside ASCII"},
    {u"het adres van de ontvanger bevat een besturingsteken",
     u"the recipient address holds a control character"},
    {u"het adres van de ontvanger bevat een teken buiten ASCII",
     u"the recipient address holds a character outside ASCII"},
    {u"het onderwerp bevat een besturingsteken", u"the subject holds a control character"},
    {u"de tekst bevat een NUL-teken", u"the text holds a NUL character"},
    {u"mailserver %1: de poort is geen getal van 1 tot 65535",
     u"mailserver %1: the port is not a number from 1 to 65535"},
    {u"de aanmeldnaam bevat een besturingsteken of het wachtwoord een NUL",
     u"the user name holds a control character or the password a NUL"},
    {u"niet verbonden binnen %1 s", u"not connected within %1 s"},
    {u"%1 kwam niet binnen %2 s", u"no %1 within %2 s"},
    {u"gestopt tijdens het wachten op %1", u"stopped while waiting for the %1"},
    {u"gestopt tijdens het verbinden", u"stopped while connecting"},
    {u"de server sloot de verbinding vóór %1", u"connection closed by the server before the %1"},
    {u"de TLS-handdruk", u"TLS handshake"},
    {u"de begroeting", u"greeting"},
    {u"het antwoord op %1", u"reply to %1"},
    {u"instellingen", u"settings"},
    {u"de mail", u"the mail"},
    {u"begroeting", u"greeting"},
    {u"de tekst van de mail", u"the mail text"},
    {u"een opdracht zou een besturingsteken bevatten", u"a command would hold a control character"},
    {u"verbinding gesloten tijdens het wachten op verzenden",
     u"connection closed while waiting to send"},
    {u"niet klaar om te verzenden binnen %1 seconden", u"not ready to send within %1 seconds"},
    {u"wat er met de mail gebeurde kon niet worden vastgelegd; het einde van de tekst is niet "
     u"verzonden",
     u"what the mail came to could not be recorded; the end of its text was not sent"},
    {u"AUTH geweigerd: ", u"AUTH refused: "},
    {u"AUTH: de server biedt PLAIN noch LOGIN aan",
     u"AUTH: the server offers neither PLAIN nor LOGIN"},
    {u"geen verbinding: ", u"no connection: "},
    {u"de server sloot de verbinding tijdens de handdruk (%1)",
     u"the server closed the connection during the handshake (%1)"},
    {u"geen TLS-versie of versleuteling gemeenschappelijk?",
     u"no TLS version or cipher in common?"},
    {u"melding: ", u"alert: "},
    {u"ongeldige poort", u"invalid port"},
    {u"geen server opgegeven", u"no host given"},
    {u"ongeldig adres", u"invalid address"},
    {u"niet verbonden", u"not connected"},
    {u"de bewerking zou blokkeren", u"operation would block"},
    {u"in rust", u"idle"},
    {u"server opzoeken", u"looking up host"},
    {u"verbinden", u"connecting"},
    {u"verbonden", u"connected"},
    {u"sluiten", u"closing"},
    {u"bezig", u"busy"},
    {u"het antwoord werd afgebroken", u"the answer was cut off"},
    {u"groter dan %1 MiB", u"larger than %1 MiB"},
    {u"de kopregels waren groter dan %1 KiB", u"the headers were larger than %1 KiB"},
    {u"de kopregels waren groter dan %1 bytes", u"the headers were larger than %1 bytes"},
    {u"server %1 niet gevonden", u"Host %1 not found"},
    {u"zlib kan niet starten", u"zlib cannot start"},
    {u"de gzip-gegevens zijn beschadigd", u"its gzip data is damaged"},
    {u"de deflate-gegevens zijn beschadigd", u"its deflate data is damaged"},
    {u"de inhoud kon niet worden gedecodeerd: Content-Encoding %1 wordt niet ondersteund",
     u"the body could not be decoded: Content-Encoding %1 is not supported"},
    {u"de inhoud kon niet worden gedecodeerd: ", u"the body could not be decoded: "},
    {u"SSL-handdruk mislukt: ", u"SSL handshake failed: "},
    {u"meer dan %1 doorverwijzingen", u"more than %1 redirects"},
    {u"doorverwezen naar een %1:-adres", u"redirected to a %1: address"},
    {u"doorverwezen naar een ongeldig adres", u"redirected to an address that is not valid"},
    {u"doorverwezen van https naar http", u"redirected from https to http"},
    {u"304 Not Modified op een verzoek zonder validators",
     u"304 Not Modified to a request without validators"},
    {u"geen antwoord", u"no answer"},
    {u"geen geldig adres", u"not a valid address"},
    {u"geen antwoord binnen %1 s", u"no answer for %1 s"},
    {u"niet opgehaald binnen %1 s", u"not fetched within %1 s"},
    {u"de controle werd gestopt", u"the check was stopped"},
    {u"het ophalen werd gestopt", u"the fetch was stopped"},
    {u"%1: besturingsteken U+%2 op positie %3", u"%1: control character U+%2 at position %3"},
    {u"de selector", u"the selector"},
    {u"patroon \"%1\"", u"pattern \"%1\""},
    {u"meer dan %1 enkelvoudige selectors in totaal", u"more than %1 simple selectors in all"},
    {u"na de laatste komma ontbreekt een selector", u"a selector is missing after the last comma"},
    {u" op positie %1", u" at position %1"},
    {u"de combinator \"%1\" wordt niet ondersteund", u"the combinator \"%1\" is not supported"},
    {u"pseudoklassen en pseudo-elementen (\":\") worden niet ondersteund",
     u"pseudo-classes and pseudo-elements (\":\") are not supported"},
    {u"escapes (\"\\\") worden niet ondersteund", u"escapes (\"\\\") are not supported"},
    {u"naamruimten (\"|\") worden niet ondersteund", u"namespaces (\"|\") are not supported"},
    {u"onverwacht \"%1\"", u"unexpected \"%1\""},
    {u"%1 verwacht", u"%1 expected"},
    {u"%1 kan niet beginnen met \"%2\"", u"%1 cannot begin with \"%2\""},
    {u"een elementnaam", u"an element name"},
    {u"een id", u"an id"},
    {u"een klassenaam", u"a class name"},
    {u"een attribuutnaam", u"an attribute name"},
    {u"de attribuutoperator \"%1=\" wordt niet ondersteund",
     u"the attribute operator \"%1=\" is not supported"},
    {u"\"]\" verwacht aan het einde", u"\"]\" expected at the end"},
    {u"\"]\" verwacht", u"\"]\" expected"},
    {u"aan het einde ontbreekt een selector", u"a selector is missing at the end"},
    {u"de waarde tussen aanhalingstekens wordt niet gesloten",
     u"the quoted value has no closing quote"},
    {u"een waarde verwacht", u"a value expected"},
    {u"de selector is langer dan %1 tekens", u"the selector is longer than %1 characters"},
    {u"de patronen zijn samen langer dan %1 tekens",
     u"the patterns are longer than %1 characters in all"},
    {u"patroon \"%1\" is geen geldige reguliere expressie op positie %3 (PCRE2: %2)",
     u"pattern \"%1\": %2 at position %3"},
    {u"geen tekst: het bevat NUL- of besturingsbytes", u"not text: it holds NUL or control bytes"},
    {u"groter dan %1 MiB, te groot om de tekst te vergelijken",
     u"larger than %1 MiB, too large to compare its text"},
    {u"de parser kon niet starten", u"the parser could not start"},
    {u"een tekst van meer dan %1 bytes aan één stuk, te groot om te vergelijken",
     u"a text of more than %1 bytes in one piece, too large to compare"},
    {u"elementen dieper genest dan %1, te diep om de tekst te lezen",
     u"elements nested deeper than %1, too deep to read its text"},
    {u"de patronen gaven het op bij regel %1: meer dan %2 s over de hele pagina",
     u"the patterns gave up on line %1: more than %2 s over the whole page"},
    {u"patroon \"%1\" gaf het op bij regel %2 (PCRE2: %3)",
     u"pattern \"%1\" gave up on line %2: %3"},
    {u"regel %1%2 is geen instelling", u"line %1%2 is not a setting"},
    {u"regel %1%2 is geen UTF-8-tekst", u"line %1%2 is not UTF-8 text"},
    {u"; en nog %1 regels", u"; and %1 more lines"},
    {u"; niet gekopieerd: ", u"; not copied: "},
    {u"kan niet worden geschreven", u"cannot be written"},
    {u"het bestand zou groter worden dan 1 MiB", u"the file would be larger than 1 MiB"},
    {u"geen vrije naam ernaast", u"no free name beside it"},
    {u"het bestaande bestand %1 is niet schrijfbaar", u"Existing file %1 is not writable"},
    {u"niet 1, true, yes, on, 0, false, no of off; gelezen als 0",
     u"not 1, true, yes, on, 0, false, no or off; read as 0"},
    {u"niet -1, 0 of 1; gecontroleerd op datum (-1)", u"not -1, 0 or 1; checked by time (-1)"},
    {u"een symbolische link", u"a symbolic link"},
    {u"kan niet openen (fout %1)", u"cannot open (error %1)"},
    {u"kan niet vergrendelen (fout %1)", u"cannot lock (error %1)"},
    {u"de controlesom kon niet worden berekend", u"the digest could not be computed"},
    {u"ongeldige bestandsnaam", u"invalid file name"},
    {u"geen bestandsnaam opgegeven", u"No file name specified"},
    {u"kan niet worden gelezen", u"cannot be read"},
    {u"de vergelijkingsregel is geweigerd: ", u"the comparison rule is refused: "},
    {u"de tekst van de mail ging uit in een eerdere controle, die eindigde vóór het oordeel",
     u"the mail text went out in an earlier run, which ended before the verdict"},
    {u"deel niet gevonden: ", u"part not found: "},
    {u"meer dan één pagina heet %1: geef haar id op",
     u"more than one page is named %1: give its id"},
    {u"geen pagina heeft het id of de naam %1", u"no page has the id or the name %1"},
    {u"sleutelbos: geen antwoord binnen %1 s", u"credential store: no answer within %1 s"},
    {u"sleutelbos: ", u"credential store: "},
    {u"sleutelbos: geen wachtwoord bewaard voor %1",
     u"credential store: no password stored for %1"},
    {u"de tabel %1 ontbreekt", u"table %1 is missing"},
    {u"de tabel %1 heeft de kolommen %2 in plaats van %3",
     u"table %1 has the columns %2 instead of %3"},
    {u"de rij bestaat niet meer", u"the row no longer exists"},
    {u"wijziging niet getoond: %1 is een symbolische koppeling van een ander dan de eigenaar van "
     u"%2",
     u"change not shown: %1 is a symbolic link whose owner is not the owner of %2"},
    {u"wijziging niet getoond: het bestand is vervangen nadat het gelezen werd",
     u"change not shown: the file was replaced after it was read"},
    {u"geen toegang", u"permission denied"},
    {u"geen map", u"not a folder"},
    {u"map bestaat niet", u"no such folder"},
    {u"bestand bestaat niet", u"no such file"},
    {u"onvoldoende geheugen", u"out of memory"},
    {u"gzip: afgebroken", u"gzip: cut short"},
    {u"gestopt", u"stopped"},
    {u"leeg", u"empty"},
});
// The value of a Reden is the number of its row, so a new reason needs its enumerator and its row
// at the same position. The size check catches a forgotten row but not a misplaced one, which
// would make the reasons after it answer with their neighbour's text. Rows whose wording looks
// double are still separate entries: "Network is unreachable" and "Network unreachable" share
// their Dutch text, but systemText has to recognise both English forms.
static_assert(kRedenen.size() == kRedenCount);

// The language ZetTaal last set, for uiText and reden. Reasons are also worded on the threads
// that read and fetch pages.
std::atomic<bool> lastEnglish = false;

// The system errors worded by the table, each with its reason.
struct SystemError {
    // An errno value, named by its macro in the table because the numbers differ between
    // platforms.
    int number;
    Reden reden;
};
// The table is used in two directions: systemReason looks for the number, systemText for the
// wording. Both stop at the first match, so a number should appear once. For the reasons named
// here the English text in kRedenen is therefore more than display text: it is compared with what
// Qt or the C library said. Rewording "Permission denied" there would make systemText miss that
// message, unless the C library's own text for the number happens to match it.
constexpr auto kSystemErrors = std::to_array<SystemError>({
    {ENOENT, Reden::BestaatNiet},
    {EACCES, Reden::GeenToegang},
    {ENOSPC, Reden::GeenRuimte},
    {EROFS, Reden::AlleenLezen},
    {EISDIR, Reden::IsMap},
    {ENOTDIR, Reden::GeenMap},
    {ELOOP, Reden::TeVeelLinks},
    {ECONNREFUSED, Reden::VerbindingGeweigerd},
    {ETIMEDOUT, Reden::VerbindingVerlopen},
    {EHOSTUNREACH, Reden::GeenRoute},
    {ENETUNREACH, Reden::NetwerkOnbereikbaar},
    {ECONNRESET, Reden::VerbindingVerbroken},
    {EPIPE, Reden::GebrokenPijp},
    {EEXIST, Reden::BestaatAl},
    {EPERM, Reden::NietToegestaan},
    {EMFILE, Reden::TeVeelOpen},
    {ENAMETOOLONG, Reden::NaamTeLang},
});

// Makes a new QString from the chosen half, reading up to the literal's closing zero. Callers may
// change or keep the result, for instance by filling in a placeholder, without touching the
// tables.
QString pick(const Pair &p, bool english)
{
    return QString::fromUtf16(english ? p.en : p.nl);
}

} // namespace

// The one Teksten object of the program, made at the first call and returned by reference, so a
// caller that keeps the reference sees the new texts after ZetTaal. A QString copied out of it
// keeps the old language. Its fields have no lock: they must not be read on one thread while
// ZetTaal writes them on another. The atomic flag covers only the language choice, not these
// strings.
Teksten &teksten()
{
    static Teksten t;
    return t;
}

// Looks up the row whose number is the value of id, without a range check, so id must be a real
// Caption below kCaptionCount. The "&" stays in the text, where Qt's menus and buttons take the
// letter after it as the shortcut key. For Label1_3 the table is not the source of the text;
// ZetTaal handles that caption itself.
QString captionText(Caption id, bool english)
{
    return pick(kCaptions[std::to_underlying(id)], english);
}

// The language comes from the caller and not from the last one set, so a dialog can show its
// captions in a language that has been chosen but not yet applied to the rest of the program. As
// with captionText, the value of id is used as the row number without a check.
QString dialogCaption(DialogCaption id, bool english)
{
    return pick(kDialogCaptions[std::to_underlying(id)], english);
}

// Gives the text in the language set at the moment of the call. A window that has already shown it
// must ask again after a change, as ZetTaal does not send these texts to its target. Placeholders
// come back unfilled: for "Looked for: %1 in the folder %2" the caller supplies the file name and
// the folder, in that order of numbers, whatever their order in the sentence.
QString uiText(UiText id)
{
    // Relaxed order is enough, because the flag stands alone: no other data is handed from one
    // thread to another by way of it, and the tables it chooses from are constant.
    return pick(kUiTexts[std::to_underlying(id)], lastEnglish.load(std::memory_order_relaxed));
}

// Words the reason in the language last set and can be called from a worker thread, since it reads
// nothing but the atomic flag and constant tables.
QString reden(Reden id)
{
    return reden(id, reasonsInEnglish());
}

// Takes the language explicitly, which systemText needs: it asks for the English form to recognise
// a message, whatever language is set, and then for the wanted form to answer with. Any %1, %2 or
// %3 is left for the caller's arg. The two halves may use the numbers in a different order, as in
// the row on patterns that are not valid expressions, so keep each number's meaning the same in
// both languages.
QString reden(Reden id, bool english)
{
    return pick(kRedenen[std::to_underlying(id)], english);
}

// Turns an errno value into words, in the program's language where the table knows the number.
// With Dutch set, ENOENT finds BestaatNiet and gives "bestaat niet"; with English set it gives "No
// such file or directory". Pass the number itself, saved right after the failing call, because
// later calls may overwrite errno.
QString systemReason(int error)
{
    for (const SystemError &e : kSystemErrors)
        if (e.number == error)
            return reden(e.reden);
    // For a number outside the table the C library's text is better than none. It follows the
    // locale and not the flag, and is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Changes the language of the reasons and of uiText without refilling Teksten or sending captions.
// Returns true only when the language really changed: with Dutch set, a first "EN" gives true and
// a second "EN" gives false. An unknown code also gives false and leaves the flag as it was, so
// false does not tell the two apart.
bool setReasonLanguage(const QString &taal)
{
    const std::optional<bool> english = isEnglish(taal);
    // The bare english asks whether the code was recognised, not whether it means English: for
    // "NL" the optional holds false and still counts as present. The exchange stores the new value
    // and returns the old one in a single step, so when two threads set the same new language at
    // once, only one of them is told that it changed.
    return english && lastEnglish.exchange(*english, std::memory_order_relaxed) != *english;
}

bool reasonsInEnglish()
{
    return lastEnglish.load(std::memory_order_relaxed);
}

// Same translation as below, into the language set at the moment of the call. Text worded earlier
// is not brought along when the language changes afterwards.
QString systemText(const QString &said)
{
    return systemText(said, reasonsInEnglish());
}

// Finds the reason behind a message by its words, for callers that have only the text and no error
// number. The whole text must match, capitals included, either the English half of a row or the C
// library's current wording. With Dutch wanted, "Permission denied" matches the row of EACCES and
// comes back as "geen toegang". The same words with a file name in front match nothing.
QString systemText(const QString &said, bool english)
{
    // Qt words the errors of files as the C library does in English, and some of its sockets'
    // in words of its own; the C library may word them in the locale's language.
    for (const SystemError &e : kSystemErrors)
        if (said == reden(e.reden, true) || said == QString::fromLocal8Bit(std::strerror(e.number)))
            return reden(e.reden, english);
    // These reasons have no row in kSystemErrors, as they are recognised by Qt's own wording and
    // not by a number. Their English halves must stay letter for letter what Qt says: "Host not
    // found" becomes "server niet gevonden", but a changed capital would let the message through
    // untranslated.
    for (const Reden r :
         {Reden::QtNetwerkOnbereikbaar, Reden::QtServerOnbereikbaar, Reden::QtServerNietGevonden})
        if (said == reden(r, true))
            return reden(r, english);
    // An unknown message is passed on unchanged, so its details reach the reader even in another
    // language. An empty one stays empty.
    return said;
}

// Puts into words why a lock was not obtained, in the language last set. A symbolic link and a
// file that is not regular are told by the kind of refusal alone; for a failed open or lock, the
// error number that the lock kept supplies the reason.
QString lockReason(const FileLock &lock)
{
    switch (lock.why()) {
    case FileLock::Why::SymbolicLink:
        return reden(Reden::SymbolischeLink);
    case FileLock::Why::NotRegularFile:
        return reden(Reden::GeenGewoonBestand);
    case FileLock::Why::CannotOpen:
    case FileLock::Why::CannotLock:
#ifdef Q_OS_WIN
        // On Windows the number is shown as it is, inside a text that says which step failed:
        // error 5 while opening gives "cannot open (error 5)" in English. Both rows therefore need
        // their %1.
        return reden(lock.why() == FileLock::Why::CannotOpen ? Reden::SlotNietOpen
                                                             : Reden::SlotNietVast)
            .arg(lock.error());
#else
        // Elsewhere the number is looked up as an errno value, so 13 on Linux, EACCES, gives
        // "Permission denied" in English. The answer does not tell opening from locking: the same
        // number gives the same words for both.
        return systemReason(lock.error());
#endif
    case FileLock::Why::None:
        break;
    }
    // Reached when the lock has no refusal to report; the empty string then means that there is no
    // reason.
    return {};
}

// Reads a language code as one of three answers: false for Dutch, true for English, no value for
// everything else. Only the exact capitals count, so "nl" and an empty string have no value. Test
// for a value before using the answer, because "no value" means unknown and not Dutch. The texts
// about changes are looser: they take "nl" as Dutch and an unknown code as English.
std::optional<bool> isEnglish(const QString &taal)
{
    if (taal == u"NL")
        return false;
    if (taal == u"EN")
        return true;
    return std::nullopt;
}

// Switches the whole program to the language of taal. An unknown code returns before anything is
// written, so the flag, the texts and the captions keep the previous language together. The target
// is borrowed for the duration of the call and may be null. Unlike setReasonLanguage, this does
// not report whether anything changed, and it refills and resends everything even when the
// language is the same.
void ZetTaal(const QString &taal, CaptionTarget *target)
{
    const std::optional<bool> inEnglish = isEnglish(taal);
    if (!inEnglish)
        return;
    const bool english = *inEnglish;
    // From here on uiText and the reasons answer in the new language, also on other threads, while
    // the fields below are still being filled.
    lastEnglish.store(english, std::memory_order_relaxed);

    Teksten &t = teksten();
    // Row i goes into field i and overwrites the old text, so a change made to a field by hand is
    // lost at the next call.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        t.*kFields[i] = pick(kTexts[i], english);

    // Without a target the work ends here, with the flag and the shared texts already in the new
    // language.
    if (!target)
        return;
    // Each value from 0 up to kCaptionCount is cast to a Caption, so the enumerators must run on
    // from 0 without gaps. The target gets them in that order, one call each.
    for (int i = 0; i < kCaptionCount; ++i) {
        const auto id = static_cast<Caption>(i);
        // Label1_3 takes its text from the field filled just above, so the captions have to come
        // after the fields: after "EN" it shows "size", and in the reverse order it would show the
        // word of the previous language. The other captions come straight from the table.
        target->setCaption(id, id == Caption::Label1_3 ? t.txtGrootte : captionText(id, english));
    }
}

} // namespace cu::lang
