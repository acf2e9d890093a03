#include "check/remotefetch.h"

#include "app/runtime.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>
#include <utility>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// A pass of a wait sleeps at most this long, so a stop is seen soon whatever the network does.
constexpr std::chrono::milliseconds kLongestPass{250};

QString hostKey(const QUrl &url)
{
    return url.scheme().toLower() + u"://"_s + url.host().toLower() + u':' +
           QString::number(
               url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// Qt's own messages may quote the address whole; what reaches the log never holds the password.
QString withoutPassword(QString reason, const QUrl &url)
{
    if (url.password().isEmpty())
        return reason;
    const QString shown = shownAddress(url);
    for (const auto form : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
        reason.replace(url.toString(form), shown);
    return reason;
}

QString tooLarge(qint64 limit)
{
    constexpr qint64 mib = 1024 * 1024;
    return limit % mib == 0 ? u"larger than %1 MiB"_s.arg(limit / mib)
                            : u"larger than %1 bytes"_s.arg(limit);
}

QString statusLine(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString phrase =
        reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().simplified();
    return phrase.isEmpty() ? QString::number(status) : QString::number(status) + u' ' + phrase;
}

} // namespace

bool isRemote(const QString &locatie)
{
    return locatie.startsWith(u"http://"_s, Qt::CaseInsensitive) ||
           locatie.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

QString shownAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemovePassword);
}

struct RemoteFetcher::Transfer {
    Transfer(RemoteRequest r, QString h)
        : request(std::move(r)), host(std::move(h)), digest(request.keepLimit),
          lastMoved(clock().now())
    {
    }
    RemoteRequest request;
    QString host;
    QNetworkReply *reply = nullptr;
    int lane = 0;
    ContentDigest digest;
    QDateTime lastMoved;
    QString failure; // set when the fetch is given up before Qt ends it
};

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa)
    : RemoteFetcher(std::move(extraCa), Limits{})
{
}

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa, Limits limits)
    : limits_(limits), tls_(QSslConfiguration::defaultConfiguration()),
      cookies_(std::make_unique<QNetworkCookieJar>())
{
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCa.isEmpty())
        tls_.addCaCertificates(extraCa);
    // http_proxy, https_proxy and no_proxy, as every other program here honours them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

RemoteFetcher::~RemoteFetcher()
{
    clear();
}

void RemoteFetcher::enqueue(RemoteRequest request)
{
    QString host = hostKey(request.url);
    queued_.push_back({std::move(request), std::move(host)});
    startDue();
}

void RemoteFetcher::startDue()
{
    // Responses are taken in order, so only the first few waiting can be due; a long queue is not
    // scanned whole on every response.
    int scanned = 0;
    for (auto it = queued_.begin(); it != queued_.end() && scanned++ < limits_.ahead;) {
        if (running_.size() + done_.size() >= limits_.ahead)
            return;
        if (perHost_.value(it->host) >= limits_.perHost) {
            ++it;
            continue;
        }
        Queued q = std::move(*it);
        it = queued_.erase(it);
        start(std::move(q));
    }
}

int RemoteFetcher::laneFor(const QString &host)
{
    std::vector<int> &running = perLane_[host];
    running.resize(std::max(1, limits_.perHost));
    const int lane = int(std::ranges::min_element(running) - running.begin());
    ++running[lane];
    while (int(lanes_.size()) <= lane) {
        auto manager = std::make_unique<QNetworkAccessManager>();
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager->setCookieJar(cookies_.get());
        cookies_->setParent(nullptr); // the fetcher owns it, not the first lane
        lanes_.push_back(std::move(manager));
    }
    return lane;
}

void RemoteFetcher::start(Queued queued)
{
    RemoteRequest &request = queued.request;
    const qint64 id = request.id;
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        RemoteResponse failed;
        failed.finalUrl = request.url;
        failed.reason = u"not a valid address"_s;
        done_.insert(id, std::move(failed));
        return;
    }
    QNetworkRequest q(request.url);
    q.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("controleerurl/" CU_VERSION));
    if (!request.etag.isEmpty())
        q.setRawHeader("If-None-Match", request.etag.toLatin1());
    if (!request.lastModified.isEmpty())
        q.setRawHeader("If-Modified-Since", request.lastModified.toLatin1());
    q.setMaximumRedirectsAllowed(limits_.maxRedirects);
    q.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    q.setSslConfiguration(tls_); // also for http: a redirect may lead to https

    auto t = std::make_shared<Transfer>(std::move(request), std::move(queued.host));
    ++perHost_[t->host];
    t->lane = laneFor(t->host);
    running_.insert(id, t);
    QNetworkReply *reply = lanes_[t->lane]->get(q);
    t->reply = reply;
    Transfer *raw = t.get();
    const auto moved = [raw] { raw->lastMoved = clock().now(); };
    QObject::connect(reply, &QNetworkReply::redirected, reply, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, raw, moved] {
        moved();
        const QVariant length = raw->reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = raw->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A compressed body's length says nothing of what it decodes to: that is counted.
        if (status == 200 && length.isValid() && length.toLongLong() > limits_.maxBody &&
            raw->reply->rawHeader("Content-Encoding").isEmpty()) {
            raw->failure = tooLarge(limits_.maxBody);
            raw->reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, raw, moved] {
        moved();
        const int status = raw->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QByteArray block;
        while (!(block = raw->reply->read(64 * 1024)).isEmpty()) {
            if (status != 200)
                continue; // an error page is read to its end and dropped
            raw->digest.add(block);
            if (raw->digest.size() > limits_.maxBody) {
                raw->failure = tooLarge(limits_.maxBody);
                raw->reply->abort();
                return;
            }
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, raw] { finish(*raw); });
}

void RemoteFetcher::finish(Transfer &t)
{
    QNetworkReply *reply = t.reply;
    if (!reply)
        return;
    t.reply = nullptr;
    RemoteResponse r;
    r.finalUrl = reply->url();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (!t.failure.isEmpty()) {
        r.reason = t.failure;
    } else if (error == QNetworkReply::TooManyRedirectsError) {
        r.reason = u"more than %1 redirects"_s.arg(limits_.maxRedirects);
    } else if (error == QNetworkReply::InsecureRedirectError) {
        r.reason = u"redirected from https to http"_s;
    } else if (status == 304) {
        r.outcome = RemoteResponse::Outcome::Unchanged;
    } else if (status == 200 && error == QNetworkReply::NoError) {
        // What arrived after the last readyRead, if anything.
        for (QByteArray block; !(block = reply->read(64 * 1024)).isEmpty();)
            t.digest.add(block);
        auto content = t.digest.result();
        if (t.digest.size() > limits_.maxBody) {
            r.reason = tooLarge(limits_.maxBody);
        } else if (!content) {
            r.reason = content.error();
        } else {
            r.outcome = RemoteResponse::Outcome::Fetched;
            r.length = t.digest.size();
            r.content = std::move(*content);
        }
    } else if (status != 0) {
        r.reason = statusLine(*reply);
    } else {
        r.reason = withoutPassword(reply->errorString(), t.request.url);
        r.reason = withoutPassword(r.reason, r.finalUrl);
    }
    if (r.outcome != RemoteResponse::Outcome::Failed) {
        r.etag = QString::fromLatin1(reply->rawHeader("ETag"));
        r.lastModified = QString::fromLatin1(reply->rawHeader("Last-Modified"));
        r.modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    }
    const qint64 id = t.request.id;
    if (--perHost_[t.host] <= 0) {
        perHost_.remove(t.host);
        perLane_.remove(t.host);
    } else {
        --perLane_[t.host][t.lane];
    }
    reply->disconnect();
    reply->deleteLater();
    done_.insert(id, std::move(r));
    running_.remove(id); // t is gone from here on
    startDue();
}

void RemoteFetcher::expireStalled()
{
    const QDateTime now = clock().now();
    // Collected first: aborting finishes the transfer, which changes running_.
    QList<QNetworkReply *> stalled;
    for (const auto &t : std::as_const(running_)) {
        if (t->reply && t->lastMoved.secsTo(now) >= limits_.timeout.count()) {
            t->failure = u"no answer for %1 s"_s.arg(limits_.timeout.count());
            stalled << t->reply;
        }
    }
    for (QNetworkReply *reply : std::as_const(stalled))
        reply->abort();
}

std::chrono::milliseconds RemoteFetcher::untilNextExpiry() const
{
    QDateTime oldest;
    for (const auto &t : running_)
        if (!oldest.isValid() || t->lastMoved < oldest)
            oldest = t->lastMoved;
    if (!oldest.isValid())
        return kLongestPass;
    return std::min(kLongestPass, timeLeft(oldest.addSecs(limits_.timeout.count())));
}

std::optional<RemoteResponse> RemoteFetcher::take(qint64 id)
{
    if (!done_.contains(id) && !running_.contains(id)) {
        const auto it =
            std::ranges::find_if(queued_, [id](const Queued &q) { return q.request.id == id; });
        if (it == queued_.end())
            return std::nullopt;
        Queued q = std::move(*it);
        queued_.erase(it);
        start(std::move(q));
    }
    while (!done_.contains(id)) {
        if (stopRequested()) {
            clear();
            return std::nullopt;
        }
        processPending(untilNextExpiry());
        expireStalled();
    }
    RemoteResponse r = done_.take(id);
    startDue();
    return r;
}

void RemoteFetcher::clear()
{
    queued_.clear();
    for (const auto &t : std::as_const(running_)) {
        if (QNetworkReply *reply = std::exchange(t->reply, nullptr)) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
    running_.clear();
    perHost_.clear();
    perLane_.clear();
    done_.clear();
}

} // namespace cu::check
