#pragma once

#include <QString>

#include <optional>

namespace cu
{
class FileLock;
}

namespace cu::lang
{

// The language-dependent texts; empty until ZetTaal first runs.
struct Teksten {
    QString titel;
    QString onderwerp;
    QString txtGrootte;
    QString txtMailnaam;
    QString txtLocatieFout;
    QString txtGeenMailnamen;
    QString txtVerwijderd;
    QString txtGestart;
    QString txtGestopt;
    QString txtInstellingenGewijzigd;
    QString txtToegevoegd;
    QString txtGewijzigd;
    QString txtBerichtNaar;
    QString txtVerbindFout;
    QString txtVerzondenNaar;
    QString txtVerzendFout;
    QString txtInstellingen;
    QString txtInstellingenOnleesbaar; // followed by the copy's name, ": " and the lines left out
    QString txtInstellingenOngemoeid;  // followed by the file's name, ": " and the reason
    // A warning the server did not accept: this, the address, ": " and the reason.
    QString txtNietAfgeleverd;
    // After txtNietAfgeleverd's reason, for a warning the queue keeps for the next run.
    QString txtVolgendeKeer;
    // A queued warning older than five days: this, the address, ": " and its last reason.
    QString txtOpgegeven;
    // A warning whose text went out whole without a verdict: this, the address, ": " and why.
    QString txtMogelijkAfgeleverd;
    // A run that found another run checking the same database.
    QString txtOvergeslagen;
    // A run that could not take the lock beside the database: this, the lock file's path, the
    // reason in brackets, and txtSlotHerstel.
    QString txtSlotOnbruikbaar;
    QString txtSlotHerstel;
    // A store that refused a save: this and the reason.
    QString txtInstellingenNietBewaard;
    // A stored value that was not used as it stood: this, "key=value: " and what was taken.
    QString txtInstellingGeweigerd;
    // Pages compared by content for the first time (%1): their digests stored, nobody warned.
    QString txtEersteKeer;
    // A check's outcome: pages checked, changed, seen for the first time, unreadable; warnings
    // sent, not delivered, queued, given up (%1 to %8).
    QString txtSamenvatting;
    // A page on a web server that could not be fetched: this, the address, ": " and the reason.
    QString txtNietBereikbaar;
    // A database that could not be opened: this, its path, ": " and the reason; for a file that
    // is not there, then txtDatabaseMaken and the command that makes an empty one.
    QString txtDatabaseNietGeopend;
    QString txtDatabaseMaken;
    // The program's data directory, open to others, made the user's alone: this and its path.
    QString txtPriveGemaakt;
    // A page whose selector matched nothing: this, the address, ": " and the selector.
    QString txtDeelNietGevonden;
    // After a page's address: its rule of comparison is new, so this run warned nobody of it.
    QString txtNieuweRegel;
};

// The one text table of the process.
Teksten &teksten();

// The captions ZetTaal sets, in the order it sets them.
enum class Caption {
    Dummy1,
    Dummy2,
    Dummy3,
    Dummy4,
    Appl1,
    Appl2,
    Appl4,
    Appl5,
    Appl7,
    Appl8,
    Appl10,
    Instel1,
    Label1_0,
    Label1_1,
    Label1_2,
    Label1_3,
    Label1_4,
    FrmSchijf,
    Instel5,
    Bood1,
    Bood2,
    Frame1,
    Option1,
    Option2,
};
inline constexpr int kCaptionCount = static_cast<int>(Caption::Option2) + 1;

// The caption ZetTaal gives one control in Dutch (english false) or English. For Label1_3 this
// is the txtGrootte of that language.
QString captionText(Caption id, bool english);

// The captions of the settings dialog, named after its controls.
enum class DialogCaption {
    Dummy1,
    Beheer1,
    Beheer2,
    Frame1,
    Frame2,
    Frame3,
    Frame4,
    Label1,
    Label2,
    Label3,
    Label4,
    Label5,
    Label6,
    Option1,
    Option2,
    ByContent,  // controle 1
    ShowChange, // verschil
    Option3,
    Option4,
    Check1,
    RetryLater,             // wachtrij
    OneMessagePerRecipient, // bundel
    DeliveryFrame,          // the frame of wachtrij and bundel
    Summary,                // samenvatting, in the logging frame
    // The security frame.
    SecurityFrame,
    SecurityNone,      // geen
    SecurityStartTls,  // STARTTLS
    SecurityTls,       // TLS
    UserNameLabel,     // aanmeldnaam
    PasswordLabel,     // the password
    RemovePassword,    // removes the stored password
    PasswordFileLabel, // wachtwoordbestand
    CaFileLabel,       // cabestand
    Bewaard,           // the password field's placeholder while one is stored
    NietBewaard,       // the start of the message when the store refuses, before its reason
};
inline constexpr int kDialogCaptionCount = static_cast<int>(DialogCaption::NietBewaard) + 1;

QString dialogCaption(DialogCaption id, bool english);

// Texts of the windows' confirmations, refusals and guides, in the language ZetTaal last set
// (Dutch before it first ran).
enum class UiText {
    Ja,
    Nee,
    Annuleer,
    AnnuleerItem,      // the Beheer menu item that leaves an editor without saving
    PaginaVerwijderen, // Verwijderen of a page
    AdresVerwijderen,  // Verwijderen of a recipient
    GeenAdres,         // before the refused text
    NaamLeeg,          // a page without a name
    UrlLeeg,           // a page without a URL
    GezochtIn,         // the file a page's measure looked for (%1) and its folder (%2)
    NietBewaardLeeg,   // a save refused: the empty field (%1, its caption)
    EerstInvoer,       // a save outside an editor: choose Nieuw or Muteren first
    EerstPagina,       // a recipient's save or Nieuw before a page was chosen
    Bericht,           // the message editor's title: which text
    Ondertekening,
    Nederlands, // ... and in which language
    Engels,
    AnderBericht,          // Boodschappen: the message of the other language
    AndereOndertekening,   // Boodschappen: the signature of the other language
    Zoeken,                // the log viewer's find field
    NietGevonden,          // ... and what it says when no line holds its text
    PoortOngeldig,         // before the mailserver setting
    WachtwoordbestandFout, // before the reason
    GeenMail,              // settings that let no mail go out: before the reason
    TochBewaren,           // after a settings problem
    InstellingenOpen,      // unsaved settings dialog
    GeenSleutelbos,        // after the credential store's failure
    Help,                  // the help window's title
    // Names for a screen reader of controls that show no text of their own.
    NaamEerste, // the navigation buttons
    NaamVorige,
    NaamVolgende,
    NaamLaatste,
    NaamMapKiezen,  // the folder button
    NaamVoortgang,  // List1 as the progress list
    NaamPaginas,    // List1 as the page list of recipient editing
    NaamLogbestand, // the log viewer
    NaamBestanden,  // the folder picker's lists, drives and path
    NaamMappen,
    NaamStations,
    NaamPad,
    NaamBladeren,    // a browse button, before its field's caption
    KiesBestand,     // the title of the settings dialog's file choosers
    HelpTekst,       // its guide, HTML
    GeenHandleiding, // the manual page could not be shown: man did not run
    MapToevoegen,    // the Beheer menu item that adds many pages at once
    // Its dialog: the title, the fields, the buttons, the list's columns and lines, the count.
    ImportTitel,
    ImportBron,
    ImportBladeren,
    ImportSubmappen,
    ImportTaal,
    ImportAdressen,
    ImportBekijken,
    ImportToevoegen,
    ImportSluiten,
    ImportWat,
    ImportPagina,
    ImportUrl,
    ImportPaginaTaal,
    ImportReden,
    ImportErbij,
    ImportBijwerken,
    ImportOverslaan,
    ImportGeweigerd,
    ImportTelling,
    ImportToegevoegd,
    ImportGeenAdres,
    ImportOnleesbaar,
};
inline constexpr int kUiTextCount = static_cast<int>(UiText::ImportOnleesbaar) + 1;

QString uiText(UiText id);

// The program's own reasons, in the language ZetTaal last set (Dutch before it first ran), as
// the window and the log give them; what a server says is given as it said it.
enum class Reden {
    Wachtwoordbestand, // before the file's name
    NietVanGebruiker,
    AnderenMogenErbij, // %1 the mode
    EersteRegelTeLang, // %1 the bound
    EersteRegelLeeg,
    GeenGewoonBestand,
    BestaatNiet,          // ENOENT
    GeenToegang,          // EACCES
    GeenStartTls,         // the server offers no STARTTLS
    OnbekendeBeveiliging, // %1 the value
    AanmeldenZonderBeveiliging,
    GroterDanBytes, // %1 the bound
    CaGeenPem,
    // System errors by number (systemReason); the English is the system's own.
    GeenRuimte,          // ENOSPC
    AlleenLezen,         // EROFS
    IsMap,               // EISDIR
    GeenMap,             // ENOTDIR
    TeVeelLinks,         // ELOOP
    VerbindingGeweigerd, // ECONNREFUSED
    VerbindingVerlopen,  // ETIMEDOUT
    GeenRoute,           // EHOSTUNREACH
    NetwerkOnbereikbaar, // ENETUNREACH
    VerbindingVerbroken, // ECONNRESET
    GebrokenPijp,        // EPIPE
    BestaatAl,           // EEXIST
    NietToegestaan,      // EPERM
    TeVeelOpen,          // EMFILE
    NaamTeLang,          // ENAMETOOLONG
    // Qt's own words for a socket error (systemText).
    QtNetwerkOnbereikbaar,
    QtServerOnbereikbaar,
    QtServerNietGevonden,
    // The mail transport. A step awaited (%1 of the timeouts) names itself with its article in
    // Dutch.
    AntwoordTeLang, // %1 the bound
    DomeinBesturingsteken,
    AfzenderBesturingsteken,
    DomeinNietAscii,
    AfzenderNietAscii,
    OntvangerBesturingsteken,
    OntvangerNietAscii,
    OnderwerpBesturingsteken,
    TekstNul,
    MailserverPoort, // %1 the mailserver setting
    AanmeldnaamOfWachtwoord,
    NietVerbondenBinnen, // %1 seconds
    GeenAntwoordBinnen,  // %1 the step awaited, %2 seconds
    GestoptBijWachten,   // %1 the step awaited
    GestoptBijVerbinden,
    GeslotenVoor,       // %1 the step awaited
    WachtOpTlsHanddruk, // the steps awaited
    WachtOpBegroeting,
    WachtOpAntwoord,  // %1 the command
    StapInstellingen, // the steps named after a failure line
    StapMail,
    StapBegroeting,
    StapMailtekst,
    OpdrachtBesturingsteken,
    GeslotenBijVerzenden,
    NietKlaarBinnen, // %1 seconds
    NietVastgelegd,
    AuthGeweigerd, // before the server's reply
    AuthGeenMethode,
    GeenVerbinding,   // before the socket's reason
    HanddrukGesloten, // %1 why, in brackets
    GeenGemeenschappelijk,
    TlsMelding, // before the TLS library's alert
    SocketPoort,
    SocketGeenServer,
    SocketAdres,
    SocketNietVerbonden,
    SocketBlokkeert,
    SocketRust, // the socket's states
    SocketOpzoeken,
    SocketVerbinden,
    SocketVerbonden,
    SocketSluiten,
    SocketBezig,
    // Pages on a web server.
    Afgebroken,
    GroterDanMiB,       // %1 the bound
    KopregelsKiB,       // %1 the bound
    KopregelsBytes,     // %1 the bound
    ServerNietGevonden, // %1 the host
    ZlibStartNiet,
    GzipBeschadigd,
    DeflateBeschadigd,
    CoderingOnbekend,       // %1 the Content-Encoding
    NietTeDecoderen,        // before the decoder's reason
    SslMislukt,             // before curl's words
    TeVeelDoorverwijzingen, // %1 the bound
    DoorverwezenSchema,     // %1 the scheme
    DoorverwezenOngeldig,
    DoorverwezenNaarHttp,
    NietGewijzigdZonderVraag,
    GeenAntwoord,
    OngeldigAdres,
    GeenAntwoordIn,      // %1 seconds
    NietOpgehaaldBinnen, // %1 seconds
    ControleGestopt,
    OphalenGestopt,
    // The text a reader sees: selectors and patterns as typed, and pages.
    Besturingsteken, // %1 what, %2 the code, %3 the position
    DeSelector,
    HetPatroon,      // %1 the pattern
    TeVeelSelectors, // %1 the bound
    SelectorNaKomma,
    OpPositie,      // %1 the position, after a reason
    CombinatorNiet, // %1 the combinator
    PseudoNiet,
    EscapeNiet,
    NaamruimteNiet,
    Onverwacht, // %1 the character
    Verwacht,   // %1 what
    BegintNiet, // %1 what, %2 the beginning
    EenElementnaam,
    EenId,
    EenKlassenaam,
    EenAttribuutnaam,
    OperatorNiet, // %1 the operator's first character
    HaakAanEinde,
    HaakVerwacht,
    SelectorAanEinde,
    AanhalingOpen,
    WaardeVerwacht,
    SelectorTeLang,  // %1 the bound
    PatronenTeLang,  // %1 the bound
    PatroonOngeldig, // %1 the pattern, %2 PCRE2's words, %3 the position
    GeenTekst,
    TekstTeGroot, // %1 the bound in MiB
    ParserStartNiet,
    StukTeGroot,       // %1 the bound
    TeDiep,            // %1 the bound
    PatronenOpgegeven, // %1 the line, %2 seconds
    PatroonGafOp,      // %1 the pattern, %2 the line, %3 PCRE2's words
    // The settings store.
    RegelGeenInstelling, // %1 the line, %2 " (key)" or nothing
    RegelGeenUtf8,       // %1 the line, %2 " (key)" or nothing
    MeerRegels,          // %1 how many more
    NietGekopieerd,      // before why
    NietTeSchrijven,
    BestandTeGroot,
    GeenVrijeNaam,
    BestandAlleenLezen, // %1 the file
    GeenWaarheid,
    GeenControle,
    // The lock beside the database.
    SymbolischeLink,
    SlotNietOpen, // %1 the system's error number
    SlotNietVast, // %1 the system's error number
    // Page files and their content.
    DigestNiet,
    OngeldigeBestandsnaam,
    GeenBestandsnaam,
    NietTeLezen,
    RegelGeweigerd, // before the rule's reason
    EerderVerstuurd,
    DeelNietGevonden, // before the part
    // A page asked for by its id or name (--toon).
    MeerPaginasMetNaam, // %1 the name
    GeenPaginaMetNaam,  // %1 the id or name
    // The credential store.
    SleutelbosStil, // %1 seconds
    Sleutelbos,     // before the store's words
    SleutelbosLeeg, // %1 the key
    // The database.
    TabelOntbreekt, // %1 the table
    TabelKolommen,  // %1 the table, %2 its columns, %3 those expected
    RijWeg,
    // The change check.
    KoppelingAndereEigenaar, // %1 the link, %2 its target
    BestandVervangen,
    // Many pages at once.
    MapGeenToegang,
    GeenMapBron,
    MapBestaatNiet,
    BestandBestaatNiet,
    GeenGeheugen,
    GzipAfgebroken,
    Gestopt,
    Leeg,
};
inline constexpr int kRedenCount = static_cast<int>(Reden::Leeg) + 1;

QString reden(Reden id);
// In a language given, for a line whose words the language does not change.
QString reden(Reden id, bool english);
// A system error number as a reason: the common ones in the window's language, the others as
// the system words them.
QString systemReason(int error);
// Why a lock could not be taken.
QString lockReason(const FileLock &lock);
// Sets the language of the reasons alone ("NL" or "EN"; any other code changes nothing), for
// those worded before ZetTaal runs; true when it changed.
bool setReasonLanguage(const QString &taal);
// What the system or Qt said (QFile's or a socket's error text) as a reason: the words of a
// common error in the window's language (or the one given), anything else as it was said.
QString systemText(const QString &said);
QString systemText(const QString &said, bool english);
// Whether reasons are worded in English now (ZetTaal, setReasonLanguage).
bool reasonsInEnglish();

// Whether a language code is English ("EN") or Dutch ("NL"), compared exactly; none for any
// other code.
std::optional<bool> isEnglish(const QString &taal);

// Whatever shows the captions: the main window (and through it the folder picker's caption).
class CaptionTarget
{
public:
    virtual ~CaptionTarget() = default;
    virtual void setCaption(Caption id, const QString &text) = 0;
};

// Sets the texts and then the captions for "NL" or "EN" (compared exactly); any other code
// changes nothing. The target may be null (nothing on screen yet, or a headless caller).
void ZetTaal(const QString &taal, CaptionTarget *target);

} // namespace cu::lang
