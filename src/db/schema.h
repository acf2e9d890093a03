#pragma once

// Every table of the database file and its columns, named once. The three tables of the file's
// format are reached by column position; their order here is their stored order.

#include <array>
#include <span>
#include <vector>

namespace cu::db::schema
{

// The watched pages.
struct Pages {
    static constexpr const char *table = "beschikbare_applicaties";
    enum Column : int { Id, Naam, Locatie, Url, Grootte, Datum, Taal };
    static constexpr std::array<const char *, 7> columns{"applicatieID", "naam",  "locatie", "URL",
                                                         "grootte",      "datum", "taal"};
    static constexpr const char *create =
        "CREATE TABLE beschikbare_applicaties (applicatieID INTEGER PRIMARY KEY AUTOINCREMENT,"
        " naam TEXT, locatie TEXT, URL TEXT, grootte INTEGER, datum TEXT, taal TEXT);";
};

// The addresses to warn, each for one page.
struct Recipients {
    static constexpr const char *table = "te_waarschuwen_gebruikers";
    enum Column : int { PageId, Mailnaam, Id };
    static constexpr std::array<const char *, 3> columns{"applicatieID", "mailnaam", "mailID"};
    static constexpr const char *create =
        "CREATE TABLE te_waarschuwen_gebruikers (applicatieID INTEGER, mailnaam TEXT,"
        " mailID INTEGER PRIMARY KEY AUTOINCREMENT);"
        "CREATE INDEX te_waarschuwen_gebruikers_applicatieID"
        " ON te_waarschuwen_gebruikers (applicatieID);";
};

// The message texts, by key ("NL1", "EN2", ...).
struct Texts {
    static constexpr const char *table = "boodschappen";
    enum Column : int { Id, Sleutel, Tekst };
    static constexpr std::array<const char *, 3> columns{"id", "sleutel", "tekst"};
    static constexpr const char *create = "CREATE TABLE boodschappen (id INTEGER PRIMARY KEY "
                                          "AUTOINCREMENT, sleutel TEXT, tekst TEXT);";
};

// A table a feature keeps beside the three above. The tool creates it in a new file, and opening
// an older file adds it there; the three tables are never touched by this. `create` must be a
// "CREATE TABLE IF NOT EXISTS" statement (indexes in the same text, also "IF NOT EXISTS").
struct FeatureTable {
    const char *name;
    const char *create;
    // The column that holds a page id, where the rows go with their page: removing the page
    // removes them in the same transaction.
    const char *pageColumn = nullptr;
    // A nullable column the table gained later ("name TYPE"): opening an older file adds it.
    const char *addedColumn = nullptr;
};

// The content of each page as last checked: its SHA-256 digest, and its bytes compressed with
// qCompress where they are kept to show the next change (null otherwise). A row goes with its page.
struct Contents {
    static constexpr const char *table = "applicatie_inhoud";
    enum Column : int { PageId, Sha256, Vorige };
    static constexpr std::array<const char *, 3> columns{"applicatieID", "sha256", "vorige"};
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS applicatie_inhoud (applicatieID INTEGER PRIMARY KEY,"
        " sha256 BLOB NOT NULL, vorige BLOB);";
};

// What a web server said of each page on it at the last fetch that brought its content: the
// address fetched, without a password (the final one after redirects: the validators hold for
// that address only, and are sent back only on a hop to it), the ETag and the Last-Modified as
// received, sent back to ask for the page only if it changed.
// A row goes with its page.
struct RemotePages {
    static constexpr const char *table = "applicatie_http";
    enum Column : int { PageId, Adres, Etag, LastModified };
    static constexpr std::array<const char *, 4> columns{"applicatieID", "adres", "etag",
                                                         "lastModified"};
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS applicatie_http (applicatieID INTEGER PRIMARY KEY,"
        " adres TEXT NOT NULL, etag TEXT, lastModified TEXT);";
};

// What the feature tables' rows mean, kept in the file's user_version. 1: applicatie_http keeps the
// address a fetch ended at; before, the page's own address, with the validators of another
// address where a redirect led there.
inline constexpr int kRowsVersion = 1;

// How each page's content is compared, where it has a rule of its own: wijze "bron" (the bytes),
// "tekst" (the text a reader sees) or empty for the settings' default; deel a CSS selector of the
// part that matters, or empty; negeer patterns of lines to leave out, one per line. A row goes
// with its page.
struct Comparisons {
    static constexpr const char *table = "applicatie_vergelijk";
    enum Column : int { PageId, Wijze, Deel, Negeer };
    static constexpr std::array<const char *, 4> columns{"applicatieID", "wijze", "deel", "negeer"};
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS applicatie_vergelijk (applicatieID INTEGER PRIMARY KEY,"
        " wijze TEXT NOT NULL DEFAULT '', deel TEXT NOT NULL DEFAULT '',"
        " negeer TEXT NOT NULL DEFAULT '');";
};

// The compared text of each page checked by its text: regel the fingerprint of the rule it was
// made by, sha256 its digest, vorige the text compressed with qCompress where it is kept to show
// the next change. Beside the digest of the bytes in applicatie_inhoud, which spares the parse
// while they stay the same. A row goes with its page.
struct ComparedTexts {
    static constexpr const char *table = "applicatie_tekst";
    enum Column : int { PageId, Regel, Sha256, Vorige };
    static constexpr std::array<const char *, 4> columns{"applicatieID", "regel", "sha256",
                                                         "vorige"};
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS applicatie_tekst (applicatieID INTEGER PRIMARY KEY,"
        " regel BLOB NOT NULL, sha256 BLOB NOT NULL, vorige BLOB);";
};

// Warnings not delivered yet, kept to be tried again at later runs. eerstePoging is the time of
// the first attempt in seconds since 1970 (UTC); reden is why the last attempt failed.
struct Queue {
    static constexpr const char *table = "wachtrij";
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS wachtrij (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " mailnaam TEXT NOT NULL, onderwerp TEXT NOT NULL, tekst TEXT NOT NULL,"
        " applicatieID INTEGER, eerstePoging INTEGER NOT NULL, pogingen INTEGER NOT NULL DEFAULT 0,"
        " reden TEXT NOT NULL DEFAULT '');";
};

// The changed pages of a run that are warned of together, one row per page and recipient, kept
// beside the page's row until the recipient's mail is sent (or queued): stuk is the page's part of
// the mail, taal the page's language. Like a queued warning, a row outlives its page. messageID
// is set with the mark of the mail whose text carried the piece (null before): a later run
// reports that mail as maybe delivered rather than sending the piece in another.
struct Bundles {
    static constexpr const char *table = "bundel";
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS bundel (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " mailnaam TEXT NOT NULL, taal TEXT NOT NULL, applicatieID INTEGER, stuk TEXT NOT NULL,"
        " messageID TEXT);";
    static constexpr const char *messageIdColumn = "messageID TEXT";
};

// The warnings whose mail text went out, by Message-ID, set just before the end mark: afgehandeld
// 0 while no verdict is recorded (a later run reports such a warning as maybe delivered and
// never sends it again), 1 once its outcome is taken while its page's row waits for the
// page's other warnings; tijd is when it was set, in seconds since 1970 (UTC).
struct Marks {
    static constexpr const char *table = "verzonden";
    static constexpr const char *create =
        "CREATE TABLE IF NOT EXISTS verzonden (messageID TEXT PRIMARY KEY,"
        " mailnaam TEXT NOT NULL, afgehandeld INTEGER NOT NULL, tijd INTEGER NOT NULL);";
};

inline std::span<const FeatureTable> featureTables()
{
    // A queued warning outlives its page: it tells of a change made before the page went.
    static const std::vector<FeatureTable> tables{
        {Contents::table, Contents::create, Contents::columns[Contents::PageId]},
        {Queue::table, Queue::create},
        {Bundles::table, Bundles::create, nullptr, Bundles::messageIdColumn},
        {Marks::table, Marks::create},
        {RemotePages::table, RemotePages::create, RemotePages::columns[RemotePages::PageId]},
        {Comparisons::table, Comparisons::create, Comparisons::columns[Comparisons::PageId]},
        {ComparedTexts::table, ComparedTexts::create,
         ComparedTexts::columns[ComparedTexts::PageId]},
    };
    return tables;
}

} // namespace cu::db::schema
