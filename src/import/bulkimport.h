#pragma once

// Many pages at once: read from a folder of HTML files, a sitemap (file or web address, a sitemap
// index, either gzipped) or a CSV table; planned against the pages already stored (what would be
// added, updated, skipped or refused, and why); then stored in one transaction. The database tool
// and the window share it.

#include "db/database.h"
#include "db/stores.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

namespace cu::import
{

// Why an entry of a source is not stored as it stands, or why a source cannot be read at all.
enum class Problem {
    // An entry refused.
    NotAnAddress,       // the address
    NoName,             //
    NoLocation,         //
    NoUrl,              //
    BadLanguage,        // the value
    FieldCount,         // the number of fields found
    QuoteNotClosed,     //
    NotWebAddress,      // a <loc> that is no http(s) address
    NoPageName,         // a <loc> that ends in "/"
    TooManyAddresses,   // the first <loc> over the limit: it and the rest are left out
    TooManySitemaps,    // a <sitemap> over the limit of an index
    NestedIndex,        // a sitemap index named by a sitemap index
    FolderUnreadable,   // the reason
    FolderLoop,         // a folder reached again through a symbolic link
    LinkOfAnotherOwner, // a symbolic link whose owner does not own its target: the target
    FileUnreadable,     // the reason
    // An entry skipped: nothing wrong with it, but it is not added.
    Exists,    // a page with that location and name is stored already
    Duplicate, // the same location and name came earlier in the source: where
    // The source as a whole.
    NoSource,    // nothing there, or neither folder, .csv nor sitemap: the reason
    NotUtf8,     //
    NotCsv,      // the header row is not the table's: what it lacks
    NotXml,      // libxml2's message
    DtdRefused,  // a sitemap with a DOCTYPE: entities are never expanded
    TooLarge,    // over the size limit: the limit
    FetchFailed, // the reason
    NotSitemap,  // the root element
};

// A problem with where it was found: the source file (or address), its line (0: none) and what
// the text of the problem is followed by.
struct Notice {
    Problem problem;
    QString where;
    int line = 0;
    QString detail;
};

// One page as a source gives it. For a CSV row, ontvangers holds its addresses (none when the
// table has no such column).
struct Entry {
    QString where; // the file, the address or the table
    int line = 0;
    db::Page page; // naam, locatie, URL and taal (none: the default)
    std::optional<QStringList> ontvangers;
};

// What a source yields: the pages, and the entries refused on the way. fatal says why the source
// could not be read at all.
struct Reading {
    std::vector<Entry> entries;
    std::vector<Notice> refused;
    std::optional<Notice> fatal;
    bool table = false; // read from a CSV table: its rows may update stored pages
};

struct Options {
    bool subfolders = true; // a folder: also every folder under it
    QString http;           // a folder: the address of the folder, as the setting http holds it
    QString taal = QStringLiteral("NL"); // where a page names no language of its own
    QStringList ontvangers;              // the addresses every page added gets besides its own
    bool bijwerken = false; // a CSV row of a stored page updates its URL, language and addresses
};

// The most addresses one sitemap may hold, and the most sitemaps an index may name, as the
// sitemap protocol allows; and the most bytes a sitemap may be, unpacked.
inline constexpr int kMaxSitemapAddresses = 50'000;
inline constexpr int kMaxIndexSitemaps = 50;
inline constexpr qint64 kMaxSitemapBytes = 50 * 1024 * 1024;

enum class SourceKind { Folder, Sitemap, Csv };
// What kind of source the text names: a folder, a .csv file (by its name), else a sitemap (a file
// or an http(s) address).
SourceKind kindOf(const QString &source);

[[nodiscard]] Reading readFolder(const QString &folder, const Options &options);
[[nodiscard]] Reading readSitemap(const QString &fileOrAddress, const Options &options);
[[nodiscard]] Reading readCsv(const QString &file);
// By kindOf.
[[nodiscard]] Reading read(const QString &source, const Options &options);

// An entry as the plan has it: to be added, updated or skipped (problem says why).
struct Step {
    enum class Action { Add, Update, Skip };
    Action action = Action::Add;
    Entry entry;
    std::optional<Problem> skipped; // Exists or Duplicate
    QString detail;
    qint64 page = 0; // the stored page an Update changes
};

struct Plan {
    std::vector<Step> steps;
    std::vector<Notice> refused; // the reading's, and the rows the options refuse
    int added = 0;
    int updated = 0;
    int skipped = 0;
};

// Whether nothing of the source could be read: it failed as a whole, or each of its entries was
// refused (every sitemap of an index failed, every row of a table was wrong). A source whose pages
// are all stored already is no such failure: it leaves nothing to do.
[[nodiscard]] bool nothingRead(const Plan &plan);

// What the reading would do to the stored pages, without changing any.
[[nodiscard]] std::expected<Plan, db::Error> plan(db::Database &db, const Reading &reading,
                                                  const Options &options);
// Plans again and stores the plan, all in one transaction: all of it or nothing. The plan that
// was stored is returned.
[[nodiscard]] std::expected<Plan, db::Error> apply(db::Database &db, const Reading &reading,
                                                   const Options &options);

// Every page with its addresses as CSV: UTF-8, a header row, CR LF, fields quoted where they must
// be. Written to the file whole or not at all; the number of pages written.
[[nodiscard]] std::expected<int, QString> exportCsv(db::Database &db, const QString &file);

// Where an entry or a notice was found, as it is shown: the source, and ":LINE" when it has one.
QString placeOf(const QString &where, int line);

// The text of a problem in Dutch or English, with its detail.
QString describe(const Notice &notice, bool english);
QString describe(Problem problem, const QString &detail, bool english);

} // namespace cu::import
