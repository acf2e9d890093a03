/*
 * Gives what a compare rule sees of one page right now, as bytes to show to a user. comparedNow
 * merges the page's rule with the settings, compiles it, then reads the file or fetches the
 * address and runs the rule over the content. showCompared is the command-line route to it:
 * settings, database, page, stored rule, comparedNow, stdout, each step needing the one before.
 * Failures travel up as text and end on stderr there.
 */
#include "check/showntext.h"

#include "app/paths.h"
#include "check/content.h"
#include "check/remotefetch.h"
#include "check/remotesource.h"
#include "check/textrule.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"

#include <QUrl>

#include <cstdio>

namespace cu::check
{

using namespace Qt::StringLiterals;

namespace
{

// TextRule::text leaves the reason empty when the part is not found, so the sentence is made here,
// where the selector is at hand.
QString failureReason(const TextFailure &failure, const QString &deel)
{
    if (failure.kind == TextFailure::Kind::PartNotFound)
        return lang::reden(lang::Reden::DeelNietGevonden) + deel;
    return failure.reason;
}

} // namespace

std::expected<QByteArray, QString> comparedNow(const QString &locatie, const QString &naam,
                                               const db::StoredRule &rule)
{
    const auto &s = settings::instellingen();
    const EffectiveRule effective =
        effectiveRule({rule.wijze, rule.deel, rule.negeer}, s.vergelijk, s.negeer);
    std::optional<TextRule> compiled;
    // Compiled before anything is read, so a rule with a mistake costs no fetch. When bytes are
    // compared, compiled stays empty, and that decides further down what is returned.
    if (effective.tekst) {
        auto made = compileRule(effective);
        if (!made)
            return std::unexpected(made.error());
        compiled.emplace(std::move(*made));
    }

    QByteArray bytes;
    QByteArray charset;
    QByteArray mediaType;
    const QString where = locatie + naam;
    if (isRemote(locatie)) {
        RemoteFetcher fetcher(RemotePageSource::trustedBesides());
        // The 1 merely names the request to this local fetcher, and take() asks for the same
        // number. No validators are sent along, so the content is asked for whole.
        fetcher.enqueue({1, QUrl(where), {}, {}, kTextLimit});
        auto response = fetcher.take(1);
        if (!response)
            return std::unexpected(lang::reden(lang::Reden::OphalenGestopt));
        if (response->outcome != RemoteResponse::Outcome::Fetched)
            return std::unexpected(response->reason);
        // No bytes means the content went over kTextLimit. The shift turns bytes into MiB for the
        // message: 1048576 >> 20 is 1.
        if (!response->content.bytes)
            return std::unexpected(lang::reden(lang::Reden::GroterDanMiB).arg(kTextLimit >> 20));
        bytes = std::move(*response->content.bytes);
        charset = response->charset;
        mediaType = response->mediaType;
    } else {
        auto read = readPageContent(where, kTextLimit);
        if (!read)
            return std::unexpected(read.error());
        std::optional<QByteArray> &kept = read->bytes;
        if (!kept)
            return std::unexpected(lang::reden(lang::Reden::GroterDanMiB).arg(kTextLimit >> 20));
        bytes = std::move(*kept);
    }
    if (!compiled)
        return bytes;
    // For a file charset and mediaType are still empty, so the rule has just the bytes to judge
    // by.
    auto text = compiled->text(bytes, charset, mediaType);
    if (!text)
        return std::unexpected(failureReason(text.error(), effective.deel));
    return std::move(*text);
}

std::expected<db::Page, QString> findPage(db::Database &db, const QString &nameOrId)
{
    db::PageStore pages(db);
    bool isNumber = false;
    const qint64 id = nameOrId.toLongLong(&isNumber);
    if (isNumber) {
        // A number is tried as an id first. If no page has it, the search goes on by name, so a
        // page named 2024 is still found when there is no id 2024.
        auto found = pages.find(id);
        if (!found)
            return std::unexpected(found.error().description);
        if (*found)
            return **found;
    }
    auto all = pages.list();
    if (!all)
        return std::unexpected(all.error().description);
    std::optional<db::Page> match;
    // The list is walked to its end even after a match, as a second page of the same name must
    // give an error rather than an arbitrary choice.
    for (db::Page &p : *all) {
        if (p.naam != nameOrId)
            continue;
        if (match)
            return std::unexpected(lang::reden(lang::Reden::MeerPaginasMetNaam).arg(nameOrId));
        match = std::move(p);
    }
    if (!match)
        return std::unexpected(lang::reden(lang::Reden::GeenPaginaMetNaam).arg(nameOrId));
    return *match;
}

int showCompared(const QString &nameOrId)
{
    const auto fail = [](const QString &reason) {
        std::fputs(reason.toLocal8Bit().append('\n').constData(), stderr);
        return 2;
    };
    settings::HaalGebruikersnaam();
    if (auto loaded = settings::Store().load(settings::instellingen()); !loaded)
        return fail(loaded.error().path + u": "_s + loaded.error().reason);
    const QString path =
        settings::instellingen().databasePad + QLatin1StringView(db::kDatabaseFile);
    auto db = db::Database::open(path);
    if (!db)
        return fail(path + u": "_s + db.error().description);
    auto page = findPage(**db, nameOrId);
    if (!page)
        return fail(page.error());
    db::CompareStore rules(**db);
    auto rule = rules.find(page->id);
    if (!rule)
        return fail(rule.error().description);
    auto shown = comparedNow(page->locatie, page->naam, rule->value_or(db::StoredRule()));
    if (!shown)
        return fail(page->locatie + page->naam + u": "_s + shown.error());
    if (!shown->isEmpty() && !shown->endsWith('\n'))
        shown->append('\n');
    // Written by size, not as a C string: compared bytes may hold a NUL, at which fputs would
    // stop.
    std::fwrite(shown->constData(), 1, size_t(shown->size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace cu::check
