#include "check/remotesource.h"

#include "app/runtime.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/security.h"
#include "settings/instellingen.h"

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

QUrl addressOf(const db::Page &page)
{
    return QUrl(page.locatie + page.naam);
}

// The address, and where a redirect took it when that differs.
QString named(const QUrl &asked, const QUrl &final)
{
    QString shown = shownAddress(asked);
    if (final.isEmpty() || final == asked)
        return shown;
    return shown + u" -> "_s + shownAddress(final);
}

QString timeText(const RemoteResponse &r)
{
    return FilePageSource::tijdTekst(r.modified.isValid() ? r.modified : clock().now());
}

} // namespace

RemotePageSource::RemotePageSource(db::Database &db, settings::CheckMode mode, bool keepContent)
    : validators_(db), content_(db, keepContent), keepLimit_(keepContent ? kKeepLimit : 0),
      mode_(mode)
{
}

QList<QSslCertificate> RemotePageSource::trustedBesides()
{
    const QString file = settings::instellingen().cabestand;
    if (file.isEmpty())
        return {};
    auto ca = mail::readCaFile(file);
    if (!ca) {
        log::writeFailure(ca.error());
        return {};
    }
    return *ca;
}

bool RemotePageSource::reads(const db::Page &page) const
{
    return isRemote(page.locatie);
}

QString RemotePageSource::where(const db::Page &page) const
{
    // finalUrl_ belongs to the page last read; for another page only its own address is shown.
    return named(addressOf(page), page.id == page_ ? finalUrl_ : QUrl());
}

void RemotePageSource::enqueue(const db::Page &page, const QUrl &url)
{
    RemoteRequest request{page.id, url, {}, {}, content_.keepLimit(page.id, keepLimit_)};
    QString from;
    stored_.remove(page.id);
    if (!olderRowsForgotten_) {
        const auto forgotten = validators_.forgetOlderRows();
        olderRowsForgotten_ = forgotten.has_value();
        // Said once, so a run that asks for every page whole says why. Nothing is lost by it,
        // so the run's status stays as it is.
        if (!forgotten)
            log::writeFailure(QLatin1StringView(db::schema::RemotePages::table) + u": "_s +
                              forgotten.error().description);
    }
    // A page whose validators cannot be read, or may be an older version's, is asked for whole,
    // which is always right; so is one that meets a new rule, whose content must be compared
    // afresh.
    using Found = std::expected<std::optional<db::StoredValidators>, db::Error>;
    if (const Found stored = *olderRowsForgotten_ ? validators_.find(page.id) : Found();
        stored && !content_.meetsNewRule(page.id)) {
        if (const std::optional<db::StoredValidators> &known = *stored) {
            // Sent only to the address that gave them (the one a redirect ended at), if the
            // fetch reaches it.
            request.etag = known->etag;
            request.lastModified = known->lastModified;
            from = known->adres;
            stored_.insert(page.id, *known);
        }
    }
    queued_.insert(page.id, url);
    if (!fetcher_)
        fetcher_.emplace(trustedBesides());
    fetcher_->enqueue(std::move(request), std::move(from));
}

void RemotePageSource::readAhead(const std::vector<db::Page> &pages)
{
    // After a wait the walk reads the pages after the warned one afresh: what is asked for
    // already at the same address is kept, in its place, so it is not fetched again.
    QList<qint64> ids;
    for (const db::Page &p : pages)
        ids << p.id;
    content_.prepare(ids);
    QHash<qint64, QUrl> wanted;
    wanted.reserve(pages.size());
    for (const db::Page &p : pages)
        wanted.insert(p.id, addressOf(p));
    for (auto it = queued_.begin(); it != queued_.end();) {
        if (wanted.value(it.key()) == it.value()) {
            ++it;
        } else {
            if (fetcher_)
                fetcher_->forget(it.key());
            it = queued_.erase(it);
        }
    }
    for (const db::Page &p : pages)
        if (!queued_.contains(p.id))
            enqueue(p, wanted.value(p.id));
}

std::expected<PageReading, QString>
RemotePageSource::measure(const db::Page &page, const std::function<void()> &beforeEvents)
{
    const QUrl url = addressOf(page);
    page_ = page.id;
    finalUrl_.clear();
    fresh_.reset();
    if (queued_.value(page.id) != url) {
        // Not read ahead, or changed since.
        if (fetcher_)
            fetcher_->forget(page.id);
        enqueue(page, url);
    }
    // A queued page is queued on the fetcher, which enqueue() makes first.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    auto response = fetcher_->take(page.id, beforeEvents);
    queued_.remove(page.id);
    const db::StoredValidators known = stored_.take(page.id);
    if (!response)
        return std::unexpected(shownAddress(url) + u": "_s +
                               lang::reden(lang::Reden::ControleGestopt));
    finalUrl_ = response->finalUrl;
    const QString fetched = finalUrl_.toString(QUrl::RemovePassword);
    // The stored time is of the address that answered now; a row of a version that kept the
    // asked address holds the time of the address its redirects ended at.
    const QDateTime knownModified =
        known.adres == fetched || known.adres == url.toString(QUrl::RemovePassword)
            ? httpDate(known.lastModified)
            : QDateTime();
    switch (response->outcome) {
    case RemoteResponse::Outcome::Failed:
        return std::unexpected(lang::teksten().txtNietBereikbaar + where(page) + u": "_s +
                               response->reason);
    case RemoteResponse::Outcome::Unchanged: {
        PageReading same;
        same.verdict = PageReading::Verdict::Unchanged;
        return same;
    }
    case RemoteResponse::Outcome::Fetched:
        break;
    }
    const auto look = content_.look(page.id, where(page), std::move(response->content),
                                    response->charset, response->mediaType);
    if (!look)
        return std::unexpected(look.error().in(where(page)));
    const bool differs = look->changed;
    PageReading reading;
    reading.length = response->length;
    reading.time = timeText(*response);
    reading.timeOfTheFetch = !response->modified.isValid();
    const auto byContent = [&] {
        reading.verdict = verdictByContent(differs, content_.firstSight());
        reading.digest = content_.digest();
        reading.byText = content_.byText();
    };
    // Without Last-Modified the time says nothing: time mode goes by the digest instead, and a
    // page whose digest is the same keeps its time.
    if (!response->modified.isValid() && mode_ == settings::CheckMode::ByTime) {
        byContent();
        if (!differs && !page.datum.isNull())
            reading.time = page.datum.toString();
    } else if (knownModified.isValid() && !page.datum.isNull() &&
               mode_ == settings::CheckMode::ByTime) {
        // datum keeps two digits of the year: 2100 and 1900 read alike there, not here.
        reading.verdict = knownModified != response->modified
                              ? PageReading::Verdict::Changed
                              : verdictByContent(false, content_.firstSight());
    } else if (mode_ == settings::CheckMode::ByContent) {
        byContent();
    }
    fresh_ = db::StoredValidators{fetched, response->etag, response->lastModified};
    return reading;
}

QStringList RemotePageSource::shownChange(const QString &language)
{
    return content_.shownChange(language);
}

std::expected<void, db::Error> RemotePageSource::keep()
{
    // Content goes first: validators stored without their digest could bring a 304 next run for
    // content that was never recorded.
    if (auto kept = content_.keep(); !kept)
        return kept;
    if (!fresh_)
        return {};
    return validators_.store(page_, *fresh_);
}

std::expected<RemoteMeasurement, QString> measureRemote(const QString &address)
{
    RemoteFetcher fetcher(RemotePageSource::trustedBesides());
    const QUrl url(address);
    fetcher.enqueue({1, url, {}, {}, 0});
    const auto response = fetcher.take(1);
    if (!response)
        return std::unexpected(lang::reden(lang::Reden::OphalenGestopt));
    if (response->outcome != RemoteResponse::Outcome::Fetched)
        return std::unexpected(response->reason);
    return RemoteMeasurement{response->length, timeText(*response)};
}

} // namespace cu::check
