/*
 * Brings pages in bulk from a folder, a CSV table or a sitemap into the database, and writes the
 * stored pages out as CSV. A source is first read into a Reading; plan compares its entries with
 * the stored pages by location and name and gives each an action, without writing anything. apply
 * makes its plan inside a transaction and then carries out the steps, so a caller can show a plan
 * first and apply the same Reading later. Notices of refused input travel beside the steps and
 * become Dutch or English text through describe.
 */
#include "import/bulkimport.h"

#include "check/remotefetch.h"
#include "import/csvtable.h"
#include "lang/teksten.h"

#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <utility>

using namespace Qt::StringLiterals;

namespace cu::import
{

namespace
{

using Key = std::pair<QString, QString>; // locatie, naam

// What makes two pages the same here. The URL and the language are not part of it, so an entry
// with a new URL still finds its stored page.
Key keyOf(const db::Page &page)
{
    return {page.locatie, page.naam};
}

// The addresses without repeats, in their first order.
QStringList joined(const QStringList &first, const QStringList &then)
{
    QStringList out;
    for (const QStringList *list : {&first, &then})
        for (const QString &a : *list)
            if (!out.contains(a))
                out.append(a);
    return out;
}

// Makes the page's addresses exactly the given ones; those kept keep their rows.
std::expected<void, db::Error> setAddresses(db::RecipientStore &store, qint64 page,
                                            const QStringList &addresses)
{
    auto stored = store.ofPage(page);
    if (!stored)
        return std::unexpected(stored.error());
    // Serves both loops: the addresses that have a row by now. With a, a, b stored and a, c
    // wanted, the first a stays, the second a and b are removed, and c is added. A failure halfway
    // leaves the earlier changes made, so the caller's transaction has to undo them.
    QStringList kept;
    for (const db::Recipient &r : *stored) {
        if (addresses.contains(r.mailnaam) && !kept.contains(r.mailnaam)) {
            kept.append(r.mailnaam);
            continue;
        }
        if (auto removed = store.remove(r.id, page); !removed)
            return removed;
    }
    for (const QString &a : addresses) {
        if (kept.contains(a))
            continue;
        if (auto added = store.add(page, a); !added)
            return std::unexpected(added.error());
        // An address given twice is stored once.
        kept.append(a);
    }
    return {};
}

} // namespace

// The order of the tests decides: a remote source ending in .csv is still a sitemap, and a folder
// named x.csv is a folder. What fits no test, a path that does not exist included, is taken for a
// sitemap too.
SourceKind kindOf(const QString &source)
{
    if (check::isRemote(source))
        return SourceKind::Sitemap;
    if (QFileInfo(source).isDir())
        return SourceKind::Folder;
    if (source.endsWith(u".csv"_s, Qt::CaseInsensitive))
        return SourceKind::Csv;
    return SourceKind::Sitemap;
}

Reading read(const QString &source, const Options &options)
{
    switch (kindOf(source)) {
    case SourceKind::Folder:
        return readFolder(source, options);
    case SourceKind::Csv:
        // Takes no options: plan fills in the default language and apply the default recipients.
        return readCsv(source);
    case SourceKind::Sitemap:
        break;
    }
    return readSitemap(source, options);
}

// Skipped entries are steps too, so a source whose pages are all stored already does not count as
// unread. Nor does an empty source without refusals.
bool nothingRead(const Plan &plan)
{
    return plan.steps.empty() && !plan.refused.empty();
}

std::expected<Plan, db::Error> plan(db::Database &db, const Reading &reading,
                                    const Options &options)
{
    auto stored = db::PageStore(db).list();
    if (!stored)
        return std::unexpected(stored.error());
    QHash<Key, qint64> existing;
    existing.reserve(static_cast<qsizetype>(stored->size()));
    for (const db::Page &p : *stored)
        existing.emplace(keyOf(p), p.id); // the first of pages stored twice
    QHash<Key, QString> seen;
    seen.reserve(static_cast<qsizetype>(reading.entries.size()));

    Plan out;
    out.refused = reading.refused;
    // The fatal problem joins the refused ones, so that one list holds them all and nothingRead
    // sees it as well.
    if (reading.fatal)
        out.refused.push_back(*reading.fatal);
    out.steps.reserve(reading.entries.size());
    for (const Entry &e : reading.entries) {
        Step step;
        step.entry = e;
        // The entry's own language goes first; the option only fills a gap. It is set on the
        // step's copy, which is what apply writes.
        if (!step.entry.page.taal)
            step.entry.page.taal = options.taal;
        const Key key = keyOf(e.page);
        if (const auto earlier = seen.constFind(key); earlier != seen.cend()) {
            step.action = Step::Action::Skip;
            step.skipped = Problem::Duplicate;
            step.detail = *earlier;
        } else if (const auto there = existing.constFind(key); there != existing.cend()) {
            // An update needs both the option and a source marked as a table; otherwise the stored
            // page is left as it is.
            if (options.bijwerken && reading.table) {
                step.action = Step::Action::Update;
                step.page = *there;
            } else {
                step.action = Step::Action::Skip;
                step.skipped = Problem::Exists;
            }
        }
        // Recorded only after the lookup above, or the entry would find itself and be skipped as
        // its own duplicate.
        seen.emplace(key, placeOf(e.where, e.line));
        // Each step is counted once, so the three counts add up to the number of steps; refused
        // input is in none of them.
        switch (step.action) {
        case Step::Action::Add:
            ++out.added;
            break;
        case Step::Action::Update:
            ++out.updated;
            break;
        case Step::Action::Skip:
            ++out.skipped;
            break;
        }
        out.steps.push_back(std::move(step));
    }
    return out;
}

std::expected<Plan, db::Error> apply(db::Database &db, const Reading &reading,
                                     const Options &options)
{
    db::Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun)
        return std::unexpected(begun.error());
    // Planned anew within the transaction, so that the page ids in the steps come from the same
    // state of the database as the writes that use them.
    auto planned = plan(db, reading, options);
    if (!planned)
        return planned;
    db::PageStore pages(db);
    db::RecipientStore recipients(db);
    for (const Step &step : planned->steps) {
        const Entry &e = step.entry;
        if (step.action == Step::Action::Add) {
            const auto id = pages.add(e.page);
            if (!id)
                return std::unexpected(id.error());
            // The recipients from the options come first, then the entry's own without repeats: a,
            // b and b, c give a, b, c. An entry that names none gets just those of the options.
            for (const QString &a :
                 joined(options.ontvangers, e.ontvangers.value_or(QStringList())))
                if (auto added = recipients.add(*id, a); !added)
                    return std::unexpected(added.error());
        } else if (step.action == Step::Action::Update) {
            auto found = pages.find(step.page);
            if (!found)
                return std::unexpected(found.error());
            // A page that is gone is passed over and does not fail the import.
            if (!*found)
                continue;
            // update writes every column, so the stored page is the starting point: its grootte
            // and datum survive, and only the URL and the language change.
            db::Page page = **found;
            page.url = e.page.url;
            page.taal = e.page.taal;
            if (auto updated = pages.update(page); !updated)
                return std::unexpected(updated.error());
            // No list leaves the recipients alone, while an empty list removes them all. The
            // recipients from the options are not added on an update.
            if (e.ontvangers)
                if (auto set = setAddresses(recipients, step.page, *e.ontvangers); !set)
                    return std::unexpected(set.error());
        }
    }
    // Any failed step has returned before this point, without a commit.
    if (auto committed = transaction.commit(); !committed)
        return std::unexpected(committed.error());
    return planned;
}

std::expected<int, QString> exportCsv(db::Database &db, const QString &file)
{
    const auto pages = db::PageStore(db).list();
    if (!pages)
        return std::unexpected(pages.error().description);
    const auto recipients = db::RecipientStore(db).all();
    if (!recipients)
        return std::unexpected(recipients.error().description);
    // Gathered in one pass, so that no query per page is needed; the addresses keep their stored
    // order.
    QHash<qint64, QStringList> addresses;
    for (const db::Recipient &r : *recipients)
        addresses[r.page].append(r.mailnaam);

    QByteArray out;
    // Only a reservation: 1,000 pages reserve 160,064 bytes, and longer rows make the array grow.
    out.reserve(static_cast<qsizetype>(pages->size()) * 160 + 64);
    CsvWriter csv(out);
    for (const char *name : kCsvColumns)
        csv.field(QString::fromLatin1(name));
    csv.endRow();
    for (const db::Page &p : *pages) {
        // The fields must follow the order of the column names written above.
        csv.field(p.naam);
        csv.field(p.locatie);
        csv.field(p.url);
        csv.field(p.taal.value_or(QString()));
        // A page without recipients gives an empty field; several share one field, separated by
        // spaces.
        csv.field(addresses.value(p.id).join(u' '));
        csv.endRow();
    }
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed export
    // leaves an existing file as it was.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        return std::unexpected(file + u": "_s + lang::systemText(f.errorString()));
    return static_cast<int>(pages->size());
}

// ---------------------------------------------------------------------------------------------
// Texts

QString placeOf(const QString &where, int line)
{
    return line > 0 ? where + u':' + QString::number(line) : where;
}

// The detail is put straight after the text, so a text that takes one ends in a space: Duplicate
// with "list.csv:2" gives "given before in the source: list.csv:2".
QString describe(Problem problem, const QString &detail, bool english)
{
    struct Pair {
        const char16_t *nl;
        const char16_t *en;
    };
    auto text = [problem]() -> Pair {
        // Without a default case, a compiler can warn when a new Problem has no text here.
        switch (problem) {
        case Problem::NotAnAddress:
            return {u"geen e-mailadres: ", u"not an e-mail address: "};
        case Problem::NoName:
            return {u"geen naam", u"no name"};
        case Problem::NoLocation:
            return {u"geen locatie", u"no location"};
        case Problem::NoUrl:
            return {u"geen URL", u"no URL"};
        case Problem::BadLanguage:
            return {u"taal is niet NL of EN: ", u"language is not NL or EN: "};
        case Problem::FieldCount:
            return {u"aantal velden klopt niet met de kopregel: ",
                    u"number of fields does not match the header: "};
        case Problem::QuoteNotClosed:
            return {u"aanhalingsteken niet gesloten", u"quote not closed"};
        case Problem::NotWebAddress:
            return {u"geen http- of https-adres: ", u"not an http or https address: "};
        case Problem::NoPageName:
            return {u"adres eindigt op / (geen paginanaam): ",
                    u"address ends in / (no page name): "};
        case Problem::TooManyAddresses:
            return {u"meer dan 50.000 adressen in één sitemap; vanaf hier weggelaten",
                    u"more than 50,000 addresses in one sitemap; left out from here"};
        case Problem::TooManySitemaps:
            return {u"meer dan 50 sitemaps in één index; vanaf hier weggelaten",
                    u"more than 50 sitemaps in one index; left out from here"};
        case Problem::NestedIndex:
            return {u"sitemap-index binnen een sitemap-index: ",
                    u"sitemap index inside a sitemap index: "};
        case Problem::FolderUnreadable:
            return {u"map niet leesbaar: ", u"folder not readable: "};
        case Problem::FolderLoop:
            return {u"map al gelezen (symbolische koppeling): ",
                    u"folder read already (symbolic link): "};
        case Problem::LinkOfAnotherOwner:
            return {u"symbolische koppeling niet gevolgd: de eigenaar is niet die van ",
                    u"symbolic link not followed: its owner is not the owner of "};
        case Problem::FileUnreadable:
            return {u"bestand niet leesbaar: ", u"file not readable: "};
        case Problem::Exists:
            return {u"staat er al", u"already there"};
        case Problem::Duplicate:
            return {u"staat eerder in de bron: ", u"given before in the source: "};
        case Problem::NoSource:
            return {u"niet te lezen: ", u"cannot be read: "};
        case Problem::NotUtf8:
            return {u"geen UTF-8-tekst", u"not UTF-8 text"};
        case Problem::NotCsv:
            return {u"geen tabel met de kolommen naam,locatie,URL,taal,ontvangers: ",
                    u"not a table with the columns naam,locatie,URL,taal,ontvangers: "};
        case Problem::NotXml:
            return {u"geen geldige XML: ", u"not valid XML: "};
        case Problem::DtdRefused:
            return {u"een sitemap met DOCTYPE wordt niet gelezen",
                    u"a sitemap with a DOCTYPE is not read"};
        case Problem::TooLarge:
            return {u"groter dan ", u"larger than "};
        case Problem::FetchFailed:
            return {u"niet op te halen: ", u"cannot be fetched: "};
        case Problem::NotSitemap:
            return {u"geen sitemap (urlset of sitemapindex): ",
                    u"not a sitemap (urlset or sitemapindex): "};
        }
        return {u"?", u"?"};
    }();
    return QString::fromUtf16(english ? text.en : text.nl) + detail;
}

QString describe(const Notice &notice, bool english)
{
    return placeOf(notice.where, notice.line) + u": "_s +
           describe(notice.problem, notice.detail, english);
}

} // namespace cu::import
