#include "check/remotefetch.h"

#include "app/runtime.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// A pass of a wait sleeps at most this long, so a stop is seen soon whatever the network does.
constexpr std::chrono::milliseconds kLongestPass{250};
// Most responses come within this: waited for without running the program's events, which
// would run amid the caller's open transaction.
constexpr std::chrono::milliseconds kQuietWait{20};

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

// One request, shared by the walk's thread and the lane that fetches it.
struct RemoteFetcher::Transfer {
    Transfer(RemoteRequest r, QString h, int l)
        : request(std::move(r)), host(std::move(h)), lane(l), digest(request.keepLimit),
          lastMoved(clock().now())
    {
    }
    const RemoteRequest request;
    const QString host;
    const int lane;
    std::atomic<quint64> moves{0};    // counted by the lane at every sign of life
    std::atomic<bool> started{false}; // not while it waits in its lane
    std::atomic<bool> dropped{false}; // by the fetcher: the lane does not start it

    // The lane's.
    QNetworkRequest toSend; // until it starts
    QNetworkReply *reply = nullptr;
    ContentDigest digest;
    QString failure; // set when the fetch is given up before Qt ends it

    // The walk's, on the program's clock: when moves was last seen to change, and when the lane
    // was first seen to have sent the request.
    QDateTime lastMoved;
    QDateTime sentAt;
    quint64 movesSeen = 0;
    bool expiring = false;
};

namespace
{

// Qt's manager asks its jar from the thread it lives on; the lanes share one jar.
class SharedCookieJar final : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        const QMutexLocker lock(&mutex_);
        return QNetworkCookieJar::cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        const QMutexLocker lock(&mutex_);
        return QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    }

private:
    mutable QMutex mutex_;
};

} // namespace

// A manager on a thread of its own. Everything Qt does for a reply, and the digest of its body,
// happens there; the response is handed back to the fetcher's thread whole.
class RemoteFetcher::Lane
{
public:
    Lane(RemoteFetcher &fetcher, QNetworkCookieJar *cookies)
        : fetcher_(fetcher), limits_(fetcher.limits_), worker_(new QObject)
    {
        thread_.setObjectName(u"remote fetch"_s);
        worker_->moveToThread(&thread_);
        thread_.start();
        post([this, cookies] {
            manager_ = new QNetworkAccessManager(worker_);
            manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
            manager_->setCookieJar(cookies);
        });
    }
    ~Lane()
    {
        // The manager and its replies go on the thread they live on; the rest once it is done.
        QMetaObject::invokeMethod(
            worker_, [this] { delete std::exchange(manager_, nullptr); },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        delete worker_;
    }
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    // Runs fn on the lane's thread, after what was posted before.
    template <typename Fn> void post(Fn &&fn)
    {
        QMetaObject::invokeMethod(worker_, std::forward<Fn>(fn), Qt::QueuedConnection);
    }

    // Queues a request; the lane fetches one at a time per host, over one kept-alive connection,
    // and starts the next itself, so no request waits for the fetcher's thread to be free.
    void get(const std::shared_ptr<Transfer> &t, const QNetworkRequest &q)
    {
        post([this, t, q] {
            if (t->dropped)
                return;
            t->toSend = q;
            if (busy_.contains(t->host)) {
                waiting_[t->host].push_back(t);
            } else {
                busy_.insert(t->host);
                begin(t);
            }
        });
    }
    void abort(const std::shared_ptr<Transfer> &t, const QString &why)
    {
        post([t, why] {
            if (t->reply) {
                t->failure = why;
                t->reply->abort();
            }
        });
    }
    // Ends the fetch without a response.
    void drop(const std::shared_ptr<Transfer> &t)
    {
        t->dropped.store(true);
        post([this, t] {
            if (QNetworkReply *reply = std::exchange(t->reply, nullptr)) {
                reply->disconnect();
                reply->abort();
                reply->deleteLater();
                next(t->host);
            }
        });
    }

private:
    // The host's next request that was not dropped meanwhile, if any.
    void next(const QString &host)
    {
        const auto it = waiting_.find(host);
        while (it != waiting_.end() && !it->empty()) {
            std::shared_ptr<Transfer> t = std::move(it->front());
            it->pop_front();
            if (!t->dropped) {
                begin(t);
                return;
            }
        }
        waiting_.remove(host);
        busy_.remove(host);
    }

    void begin(const std::shared_ptr<Transfer> &t)
    {
        QNetworkReply *reply = manager_->get(t->toSend);
        t->toSend = {};
        t->reply = reply;
        t->started.store(true, std::memory_order_relaxed);
        const auto moved = [raw = t.get()] { raw->moves.fetch_add(1, std::memory_order_relaxed); };
        QObject::connect(reply, &QNetworkReply::redirected, reply, moved);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, t, moved] {
            moved();
            const QVariant length = t->reply->header(QNetworkRequest::ContentLengthHeader);
            const int status =
                t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A compressed body's length says nothing of what it decodes to: that is counted.
            if (status == 200 && length.isValid() && length.toLongLong() > limits_.maxBody &&
                t->reply->rawHeader("Content-Encoding").isEmpty()) {
                t->failure = tooLarge(limits_.maxBody);
                t->reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, t, moved] {
            moved();
            const int status =
                t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QByteArray block;
            while (!(block = t->reply->read(64 * 1024)).isEmpty()) {
                if (status != 200)
                    continue; // an error page is read to its end and dropped
                t->digest.add(block);
                if (t->digest.size() > limits_.maxBody) {
                    t->failure = tooLarge(limits_.maxBody);
                    t->reply->abort();
                    return;
                }
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, t] { finish(t); });
    }

    void finish(std::shared_ptr<Transfer> t) // a copy: disconnecting ends the slot that holds it
    {
        QNetworkReply *reply = std::exchange(t->reply, nullptr);
        if (!reply)
            return;
        RemoteResponse r = responseOf(*reply, *t);
        reply->disconnect();
        reply->deleteLater();
        next(t->host);
        fetcher_.handBack(std::move(t), std::move(r));
    }

    RemoteResponse responseOf(QNetworkReply &reply, Transfer &t) const
    {
        RemoteResponse r;
        r.finalUrl = reply.url();
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply.error();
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
            for (QByteArray block; !(block = reply.read(64 * 1024)).isEmpty();)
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
            r.reason = statusLine(reply);
        } else {
            r.reason = withoutPassword(reply.errorString(), t.request.url);
            r.reason = withoutPassword(r.reason, r.finalUrl);
        }
        if (r.outcome != RemoteResponse::Outcome::Failed) {
            r.etag = QString::fromLatin1(reply.rawHeader("ETag"));
            r.lastModified = QString::fromLatin1(reply.rawHeader("Last-Modified"));
            r.modified = reply.header(QNetworkRequest::LastModifiedHeader).toDateTime();
        }
        return r;
    }

    RemoteFetcher &fetcher_;
    const Limits limits_;
    QThread thread_;
    QObject *worker_; // lives on thread_; the manager's parent
    // What follows is thread_'s.
    QNetworkAccessManager *manager_ = nullptr;
    QSet<QString> busy_; // the hosts with a request running
    QHash<QString, std::deque<std::shared_ptr<Transfer>>> waiting_;
};

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa)
    : RemoteFetcher(std::move(extraCa), Limits{})
{
}

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa, Limits limits)
    : limits_(limits), tls_(QSslConfiguration::defaultConfiguration()),
      cookies_(std::make_unique<SharedCookieJar>()), home_(std::make_unique<QObject>())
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
    lanes_.clear(); // before home_: no lane hands anything back after this
}

void RemoteFetcher::enqueue(RemoteRequest request)
{
    QString host = hostKey(request.url);
    queued_.push_back({std::move(request), std::move(host)});
    startDue();
}

void RemoteFetcher::startDue()
{
    // In the order queued, as many as may be ahead of the walk; the lanes keep to one a host each.
    while (!queued_.empty() && running_.size() + done_.size() < limits_.ahead) {
        Queued q = std::move(queued_.front());
        queued_.pop_front();
        start(std::move(q));
    }
}

int RemoteFetcher::laneFor(const QString &host)
{
    std::vector<int> &running = perLane_[host];
    running.resize(std::max(1, limits_.perHost));
    const int lane = int(std::ranges::min_element(running) - running.begin());
    ++running[lane];
    while (int(lanes_.size()) <= lane)
        lanes_.push_back(std::make_unique<Lane>(*this, cookies_.get()));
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
        done_.emplace(id, std::move(failed));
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

    const int lane = laneFor(queued.host);
    auto t = std::make_shared<Transfer>(std::move(request), std::move(queued.host), lane);
    running_.insert(id, t);
    lanes_[size_t(lane)]->get(t, q);
}

void RemoteFetcher::handBack(std::shared_ptr<Transfer> t, RemoteResponse response)
{
    {
        const std::lock_guard lock(handedBackMutex_);
        handedBack_.emplace_back(std::move(t), std::move(response));
    }
    handedBackReady_.notify_one();
    QMetaObject::invokeMethod(
        home_.get(), [this] { takeHandedBack(); }, Qt::QueuedConnection);
}

void RemoteFetcher::takeHandedBack()
{
    std::vector<std::pair<std::shared_ptr<Transfer>, RemoteResponse>> taken;
    {
        const std::lock_guard lock(handedBackMutex_);
        taken.swap(handedBack_);
    }
    for (auto &[t, response] : taken)
        delivered(t, std::move(response));
}

void RemoteFetcher::release(const Transfer &t)
{
    if (const auto lanes = perLane_.find(t.host); lanes != perLane_.end()) {
        --(*lanes)[size_t(t.lane)];
        if (std::ranges::all_of(*lanes, [](int n) { return n == 0; }))
            perLane_.erase(lanes);
    }
}

void RemoteFetcher::delivered(const std::shared_ptr<Transfer> &t, RemoteResponse response)
{
    const qint64 id = t->request.id;
    if (running_.value(id) != t)
        return; // forgotten meanwhile
    release(*t);
    done_.emplace(id, std::move(response));
    running_.remove(id);
    startDue();
}

void RemoteFetcher::forget(qint64 id)
{
    if (const std::shared_ptr<Transfer> t = running_.take(id)) {
        lanes_[size_t(t->lane)]->drop(t);
        release(*t);
    } else if (!done_.remove(id)) {
        std::erase_if(queued_, [id](const Queued &q) { return q.request.id == id; });
        return;
    }
    startDue();
}

void RemoteFetcher::expireStalled()
{
    const QDateTime now = clock().now();
    for (const auto &t : std::as_const(running_)) {
        if (!t->started.load(std::memory_order_relaxed)) {
            t->lastMoved = now; // waiting in its lane is no stall
            continue;
        }
        if (!t->sentAt.isValid())
            t->sentAt = now;
        if (const quint64 moves = t->moves.load(std::memory_order_relaxed); moves != t->movesSeen) {
            t->movesSeen = moves;
            t->lastMoved = now;
        }
        if (t->expiring)
            continue;
        if (t->lastMoved.secsTo(now) >= limits_.timeout.count()) {
            t->expiring = true;
            lanes_[size_t(t->lane)]->abort(t, u"no answer for %1 s"_s.arg(limits_.timeout.count()));
        } else if (t->sentAt.secsTo(now) >= limits_.whole.count()) {
            t->expiring = true;
            lanes_[size_t(t->lane)]->abort(t,
                                           u"not fetched within %1 s"_s.arg(limits_.whole.count()));
        }
    }
}

std::chrono::milliseconds RemoteFetcher::untilNextExpiry() const
{
    QDateTime next;
    for (const auto &t : running_) {
        if (t->expiring)
            continue;
        QDateTime due = t->lastMoved.addSecs(limits_.timeout.count());
        if (t->sentAt.isValid())
            due = std::min(due, t->sentAt.addSecs(limits_.whole.count()));
        if (!next.isValid() || due < next)
            next = due;
    }
    if (!next.isValid())
        return kLongestPass;
    return std::min(kLongestPass, timeLeft(next));
}

void RemoteFetcher::waitQuietly(qint64 id)
{
    const auto until = std::chrono::steady_clock::now() + kQuietWait;
    while (!done_.contains(id) && !stopRequested()) {
        {
            std::unique_lock lock(handedBackMutex_);
            if (!handedBackReady_.wait_until(lock, until, [this] { return !handedBack_.empty(); }))
                return;
        }
        takeHandedBack();
    }
}

std::optional<RemoteResponse> RemoteFetcher::take(qint64 id,
                                                  const std::function<void()> &beforeEvents)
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
    waitQuietly(id);
    bool eventsRan = false;
    while (!done_.contains(id)) {
        if (stopRequested()) {
            clear();
            return std::nullopt;
        }
        if (!std::exchange(eventsRan, true) && beforeEvents)
            beforeEvents();
        processPending(untilNextExpiry());
        takeHandedBack();
        expireStalled();
    }
    RemoteResponse r = done_.take(id);
    startDue();
    return r;
}

void RemoteFetcher::clear()
{
    queued_.clear();
    for (const auto &t : std::as_const(running_))
        lanes_[size_t(t->lane)]->drop(t);
    running_.clear();
    perLane_.clear();
    done_.clear();
}

} // namespace cu::check
