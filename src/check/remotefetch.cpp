#include "check/remotefetch.h"

#include "app/runtime.h"
#include "app/text.h"
#include "lang/teksten.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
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

QString cutOff()
{
    return lang::reden(lang::Reden::Afgebroken);
}
// Of a body that is dropped (an error page, a redirect's) no more is read than this.
constexpr qint64 kDroppedBody = 1024 * 1024;

QString hostKey(const QUrl &url)
{
    return url.scheme().toLower() + u"://"_s + url.host().toLower() + u':' +
           QString::number(
               url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// Messages may quote the address whole; what reaches the log never holds the password.
QString withoutPassword(QString reason, const QUrl &url)
{
    if (url.password().isEmpty())
        return reason;
    const QString shown = shownAddress(url);
    for (const auto form : {QUrl::PrettyDecoded, QUrl::FullyEncoded})
        reason.replace(url.toString(form), shown);
    return reason;
}

// What a server says (its status phrase, a header quoted), or "…" in its place where it holds
// the address's password anywhere, in any case, or the Basic credential that carried it.
QString withoutPasswordText(const QString &said, const QUrl &url)
{
    const QString password = url.password(QUrl::FullyDecoded);
    if (password.isEmpty())
        return said;
    return withoutSecrets(
        said, {{password, Qt::CaseInsensitive},
               {url.password(QUrl::FullyEncoded), Qt::CaseInsensitive},
               {base64Form(url.userName(QUrl::FullyDecoded).toUtf8() + ':' + password.toUtf8())}});
}

// curl's messages may quote an address it was given whole, such as the proxy of the
// environment: none keeps its user name and password.
QString withoutUserInfo(QString detail)
{
    static const QRegularExpression userInfo(u"([A-Za-z][A-Za-z0-9+.-]*://)[^/?#@\\s'\"]*@"_s);
    return detail.replace(userInfo, u"\\1"_s);
}

QString tooLarge(qint64 limit)
{
    constexpr qint64 mib = 1024 * 1024;
    return limit % mib == 0 ? lang::reden(lang::Reden::GroterDanMiB).arg(limit / mib)
                            : lang::reden(lang::Reden::GroterDanBytes).arg(limit);
}

QString headersTooLarge(qint64 limit)
{
    return limit % 1024 == 0 ? lang::reden(lang::Reden::KopregelsKiB).arg(limit / 1024)
                             : lang::reden(lang::Reden::KopregelsBytes).arg(limit);
}

QString hostNotFound(const QString &host)
{
    return lang::reden(lang::Reden::ServerNietGevonden).arg(host);
}

void initCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

// The media type of a Content-Type, in lower case without its parameters.
QByteArray mediaTypeOf(QByteArrayView contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return trimmed(semicolon < 0 ? contentType : contentType.first(semicolon))
        .toByteArray()
        .toLower();
}

// The charset parameter of a Content-Type, unquoted; empty without one.
QByteArray charsetOf(QByteArrayView contentType)
{
    const QList<QByteArray> parts = contentType.toByteArray().split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArrayView part = trimmed(parts[i]);
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || trimmed(part.first(eq)).compare("charset", Qt::CaseInsensitive) != 0)
            continue;
        QByteArrayView value = trimmed(part.sliced(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.sliced(1, value.size() - 2);
        return value.toByteArray();
    }
    return {};
}

// Inflates a gzip or deflate body as it arrives, and says whether the stream reached its end.
class Decoder
{
public:
    enum class Kind { Identity, Gzip, Deflate };
    Decoder() = default;
    ~Decoder() { reset(Kind::Identity); }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    void reset(Kind kind)
    {
        if (open_)
            inflateEnd(&z_);
        open_ = false;
        ended_ = false;
        halfMagic_ = false;
        trailing_ = false;
        kind_ = kind;
        pending_.clear();
    }
    Kind kind() const { return kind_; }
    // A lone first byte of the magic at the end is trailing, as other bytes after the end are.
    bool ended() const { return kind_ == Kind::Identity || ended_; }

    // Feeds the decoded bytes to out, which returns false to stop; false when the data is
    // damaged (error says so) or out stopped.
    template <typename Out> bool feed(QByteArrayView in, Out &&out, QString *error)
    {
        if (kind_ == Kind::Identity)
            return out(in);
        if (trailing_)
            return true;
        if (!open_) {
            // deflate is meant as a zlib stream; some servers send it raw.
            pending_.append(in);
            if (kind_ == Kind::Deflate && pending_.size() < 2)
                return true;
            int bits = 15 + 16;
            if (kind_ == Kind::Deflate) {
                const auto b0 = uchar(pending_[0]), b1 = uchar(pending_[1]);
                bits = ((b0 & 0x0f) == 8 && (b0 * 256 + b1) % 31 == 0) ? 15 : -15;
            }
            z_ = {};
            if (inflateInit2(&z_, bits) != Z_OK) {
                *error = lang::reden(lang::Reden::ZlibStartNiet);
                return false;
            }
            open_ = true;
            const QByteArray first = std::exchange(pending_, {});
            return inflateAll(first, out, error);
        }
        if (halfMagic_) {
            // The last piece ended with the first byte of the next member's magic.
            halfMagic_ = false;
            QByteArray joined;
            joined.reserve(in.size() + 1);
            joined.append(char(kGzipMagic[0])).append(in);
            return inflateAll(joined, out, error);
        }
        return inflateAll(in, out, error);
    }

private:
    static constexpr uchar kGzipMagic[2] = {0x1f, 0x8b};

    template <typename Out> bool inflateAll(QByteArrayView in, Out &&out, QString *error)
    {
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z_.avail_in = uInt(in.size());
        while (z_.avail_in > 0) {
            if (ended_) {
                // Another gzip member follows, or trailing bytes that are no part of the page
                // (a stray newline, padding), ignored as browsers do. The first byte of the
                // magic alone may be split from the rest by the piece's end.
                if (kind_ == Kind::Gzip && z_.next_in[0] == kGzipMagic[0] && z_.avail_in == 1) {
                    halfMagic_ = true;
                    return true;
                }
                if (kind_ != Kind::Gzip || z_.next_in[0] != kGzipMagic[0] ||
                    z_.next_in[1] != kGzipMagic[1]) {
                    trailing_ = true;
                    return true;
                }
                inflateReset(&z_);
                ended_ = false;
            }
            z_.next_out = out_;
            z_.avail_out = sizeof out_;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const auto made = qsizetype(sizeof out_ - z_.avail_out);
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK && !(rc == Z_BUF_ERROR && made > 0)) {
                *error = lang::reden(kind_ == Kind::Gzip ? lang::Reden::GzipBeschadigd
                                                         : lang::Reden::DeflateBeschadigd);
                return false;
            }
            if (made > 0 && !out(QByteArrayView(reinterpret_cast<const char *>(out_), made)))
                return false;
        }
        return true;
    }

    Kind kind_ = Kind::Identity;
    z_stream z_{};
    bool open_ = false;
    bool ended_ = false;
    bool halfMagic_ = false; // ended, and the first byte of another member came
    bool trailing_ = false;  // ended, and what came since is no part of the page
    QByteArray pending_;
    Bytef out_[64 * 1024];
};

} // namespace

bool isRemote(const QString &locatie)
{
    // Asked of every page of a run: a folder is told apart by its first letter.
    if (!locatie.startsWith(u'h', Qt::CaseInsensitive))
        return false;
    return locatie.startsWith(QLatin1StringView("http://"), Qt::CaseInsensitive) ||
           locatie.startsWith(QLatin1StringView("https://"), Qt::CaseInsensitive);
}

QString shownAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemovePassword);
}

QDateTime httpDate(const QString &value)
{
    if (value.isEmpty())
        return {};
    const time_t when = curl_getdate(value.toLatin1().constData(), nullptr);
    return when == -1 ? QDateTime() : QDateTime::fromSecsSinceEpoch(qint64(when), Qt::UTC);
}

bool validValidator(const QString &value)
{
    return value.size() <= kMaxValidator && !value.contains(u'\r') && !value.contains(u'\n') &&
           !value.contains(QChar(0));
}

// One request, shared by the walk's thread and the engine that fetches it.
struct RemoteFetcher::Transfer {
    Transfer(RemoteRequest r, QString h, QString from)
        : request(std::move(r)), host(std::move(h)),
          validatorsFrom(from.isEmpty() ? request.url.toString(QUrl::RemovePassword)
                                        : std::move(from)),
          lastMoved(clock().now())
    {
    }
    const RemoteRequest request;
    const QString host;
    const QString validatorsFrom;     // the address they are sent to, without its password
    std::atomic<quint64> moves{0};    // counted by the engine at every sign of life
    std::atomic<bool> started{false}; // not while it waits for its host's turn
    std::atomic<bool> dropped{false}; // by the fetcher: the engine does not start it

    // The walk's, on the program's clock: when moves was last seen to change, and when the
    // engine started it (as soon as the walk's thread heard of it).
    QDateTime lastMoved;
    QDateTime sentAt;
    quint64 movesSeen = 0;
    bool expiring = false;
};

// libcurl's multi interface on a thread of its own: the connections, HTTP/2, TLS and the
// digest of every body happen there; a response is handed back to the fetcher's thread whole.
class RemoteFetcher::Engine
{
public:
    Engine(RemoteFetcher &fetcher, const QList<QSslCertificate> &extraCa)
        : fetcher_(fetcher), limits_(fetcher.limits_)
    {
        initCurlOnce();
        for (const QSslCertificate &c : extraCa) {
            const QByteArray der = c.toDer();
            const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
            if (X509 *x = d2i_X509(nullptr, &p, long(der.size())))
                extraCa_.push_back(x);
        }
        if (CURL *probe = curl_easy_init()) {
            const char *path = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path &&
                QFileInfo(QString::fromLocal8Bit(path)).isDir())
                caPath_ = path;
            curl_easy_cleanup(probe);
        }
        multi_ = curl_multi_init();
        // No CURLMOPT_MAX_HOST_CONNECTIONS: curl would count the host a redirect or a proxy
        // leads to, and hold transfers over its count unsent, where they look silent. The
        // engine's own count per asked host bounds the connections instead.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, long(std::max(16, limits_.ahead)));
        // One cookie jar for every transfer, as a browser's session has.
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        thread_ = std::thread([this] { run(); });
    }
    ~Engine()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        for (auto &[t, job] : jobs_)
            close(*job);
        jobs_.clear();
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        for (X509 *x : extraCa_)
            X509_free(x);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Fetches at most perHost at once on one host; the engine starts the next itself, so no
    // request waits for the fetcher's thread to be free.
    void get(const std::shared_ptr<Transfer> &t)
    {
        post([this, t] {
            if (t->dropped)
                return;
            if (active_.value(t->host) < std::max(1, limits_.perHost))
                begin(t);
            else
                waiting_[t->host].push_back(t);
        });
    }
    void abort(const std::shared_ptr<Transfer> &t, const QString &why)
    {
        post([this, t, why] {
            if (const auto it = jobs_.find(t.get()); it != jobs_.end()) {
                Job &job = *it->second;
                job.failure = why;
                finish(job, CURLE_OK);
            }
        });
    }
    // Ends the fetch without a response.
    void drop(const std::shared_ptr<Transfer> &t)
    {
        t->dropped.store(true);
        post([this, t] {
            if (const auto it = jobs_.find(t.get()); it != jobs_.end()) {
                close(*it->second);
                jobs_.erase(it);
                next(t->host);
            }
        });
    }

private:
    // One request's transfer, from its first hop to the last redirect.
    struct Job {
        std::shared_ptr<Transfer> t;
        Engine *engine = nullptr;
        CURL *easy = nullptr;
        curl_slist *headers = nullptr;
        curl_slist *resolve = nullptr;
        QUrl url; // of this hop, with the credentials when they go there
        int redirects = 0;
        bool validators = false;  // the request's are fit to send
        bool conditional = false; // validators sent
        bool retried = false;     // asked again without them
        char error[CURL_ERROR_SIZE] = {};
        // The answer of this hop.
        int status = 0;
        QByteArray phrase;
        qint64 headerBytes = 0;
        qint64 contentLength = -1;
        bool chunked = false;
        bool headersDone = false;
        QByteArray encoding, etag, lastModified, contentType, location;
        qint64 raw = 0;          // body bytes as they came, before decoding
        bool droppedCut = false; // a body not wanted was left unread after kDroppedBody
        std::optional<ContentDigest> digest;
        Decoder decoder;
        QString failure; // set when the fetch is given up before curl ends it

        // What the server said, fit for a reason.
        QString said(const QString &text) const
        {
            return withoutPasswordText(withoutPasswordText(text, t->request.url), url);
        }

        void newAnswer()
        {
            status = 0;
            phrase.clear();
            contentLength = -1;
            chunked = headersDone = false;
            encoding.clear();
            etag.clear();
            lastModified.clear();
            contentType.clear();
            location.clear();
            raw = 0;
            droppedCut = false;
            digest.reset();
            decoder.reset(Decoder::Kind::Identity);
        }
    };

    template <typename Fn> void post(Fn &&fn)
    {
        {
            const std::lock_guard lock(mutex_);
            posted_.emplace_back(std::forward<Fn>(fn));
        }
        curl_multi_wakeup(multi_);
    }

    void run()
    {
        for (;;) {
            std::vector<std::function<void()>> todo;
            {
                const std::lock_guard lock(mutex_);
                if (quit_)
                    return;
                todo.swap(posted_);
            }
            for (auto &fn : todo)
                fn();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg *m = curl_multi_info_read(multi_, &left)) {
                if (m->msg != CURLMSG_DONE)
                    continue;
                Job *job = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &job);
                if (job)
                    finish(*job, m->data.result);
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void begin(const std::shared_ptr<Transfer> &t)
    {
        ++active_[t->host];
        auto job = std::make_unique<Job>();
        job->t = t;
        job->engine = this;
        job->url = t->request.url;
        job->easy = curl_easy_init();
        Job &j = *job;
        jobs_.emplace(t.get(), std::move(job));
        t->started.store(true, std::memory_order_relaxed);
        fetcher_.begun(t);
        j.validators = validValidator(t->request.etag) && validValidator(t->request.lastModified);
        hop(j, toTheirAddress(j));
    }

    // The validators name a version of the address that gave them: elsewhere they would have a
    // 304 answer for a page never fetched.
    static bool toTheirAddress(const Job &j)
    {
        return j.validators && !j.retried &&
               j.url.toString(QUrl::RemovePassword) == j.t->validatorsFrom;
    }

    // Sends the request for job.url, with the validators or without.
    void hop(Job &j, bool withValidators)
    {
        CURL *e = j.easy;
        curl_multi_remove_handle(multi_, e);
        j.newAnswer();
        j.headerBytes = 0;
        j.error[0] = 0;

        // The name as curl sends it: a Unicode one in its ASCII form.
        const QString host = j.url.host(QUrl::EncodeUnicode);
        const int port =
            j.url.port(j.url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80);
        curl_slist_free_all(std::exchange(j.resolve, nullptr));
        if (limits_.lookup && QHostAddress(host).isNull()) {
            const QStringList found = limits_.lookup(host);
            if (found.isEmpty()) {
                j.failure = hostNotFound(j.said(j.url.host()));
                finish(j, CURLE_OK);
                return;
            }
            j.resolve = curl_slist_append(
                nullptr, (host + u':' + QString::number(port) + u':' + found.join(u','))
                             .toUtf8()
                             .constData());
        }

        curl_slist_free_all(std::exchange(j.headers, nullptr));
        const RemoteRequest &r = j.t->request;
        j.conditional = withValidators && (!r.etag.isEmpty() || !r.lastModified.isEmpty());
        j.headers = curl_slist_append(j.headers, "Accept-Encoding: gzip, deflate");
        if (withValidators && !r.etag.isEmpty())
            j.headers = curl_slist_append(
                j.headers, QByteArray("If-None-Match: " + r.etag.toLatin1()).constData());
        if (withValidators && !r.lastModified.isEmpty())
            j.headers = curl_slist_append(
                j.headers,
                QByteArray("If-Modified-Since: " + r.lastModified.toLatin1()).constData());

        QUrl bare = j.url;
        bare.setUserInfo({});
        curl_easy_setopt(e, CURLOPT_URL, bare.toEncoded().constData());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &j);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, j.error);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // each hop is checked here
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        // Over https a connection that may speak HTTP/2 is waited for rather than another
        // opened; plain http never multiplexes, and waiting there would hold the host to one.
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, long(j.url.scheme().toLower() == u"https"_s));
        curl_easy_setopt(e, CURLOPT_USERAGENT, "controleerurl/" CU_VERSION);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, j.headers);
        curl_easy_setopt(e, CURLOPT_RESOLVE, j.resolve);
        // Decoded here, so that a stream cut off before its end is seen.
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &j);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &j);
        curl_easy_setopt(e, CURLOPT_SHARE, share_);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's store by its hashed directory, which reads the one CA a chain needs,
        // rather than the bundle file, parsed whole for every connection.
        if (!caPath_.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(e, CURLOPT_CAPATH, caPath_.constData());
        }
        // Signs of life before the answer: the socket made, TLS begun, the request going out.
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Engine::onSocket);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &j);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Engine::onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &j);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Engine::onRequest);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &j);
        // The password only after the server asked for one, and only where it was typed.
        if (!j.url.userName().isEmpty() || !j.url.password().isEmpty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME,
                             j.url.userName(QUrl::FullyDecoded).toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PASSWORD,
                             j.url.password(QUrl::FullyDecoded).toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        } else {
            curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
            curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
        }
        j.t->moves.fetch_add(1, std::memory_order_relaxed);
        curl_multi_add_handle(multi_, e);
    }

    static int onSocket(void *user, curl_socket_t, curlsocktype)
    {
        static_cast<Job *>(user)->t->moves.fetch_add(1, std::memory_order_relaxed);
        return CURL_SOCKOPT_OK;
    }
    static int onRequest(void *user, char *, char *, int, int)
    {
        static_cast<Job *>(user)->t->moves.fetch_add(1, std::memory_order_relaxed);
        return CURL_PREREQFUNC_OK;
    }
    static CURLcode onSslContext(CURL *, void *context, void *user)
    {
        Job &j = *static_cast<Job *>(user);
        j.t->moves.fetch_add(1, std::memory_order_relaxed);
        if (j.engine->extraCa_.empty())
            return CURLE_OK;
        X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(context));
        for (X509 *x : j.engine->extraCa_)
            X509_STORE_add_cert(store, x); // one already there is no error worth a failure
        ERR_clear_error();
        return CURLE_OK;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *user)
    {
        Job &j = *static_cast<Job *>(user);
        const size_t n = size * count;
        j.t->moves.fetch_add(1, std::memory_order_relaxed);
        j.headerBytes += qint64(n);
        if (j.headerBytes > j.engine->limits_.maxHeaders) {
            j.failure = headersTooLarge(j.engine->limits_.maxHeaders);
            return 0;
        }
        QByteArrayView line(data, qsizetype(n));
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            j.newAnswer();
            const qsizetype sp = line.indexOf(' ');
            if (sp > 0) {
                QByteArrayView rest = line.sliced(sp + 1);
                const qsizetype sp2 = rest.indexOf(' ');
                j.status = rest.first(sp2 < 0 ? rest.size() : sp2).toInt();
                if (sp2 >= 0)
                    j.phrase = trimmed(rest.sliced(sp2 + 1)).toByteArray();
            }
            return n;
        }
        if (line.isEmpty()) {
            if (j.status == 200 && !j.headersDone) {
                j.headersDone = true;
                if (!j.engine->bodyComing(j))
                    return 0;
            }
            return n;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return n;
        const QByteArrayView name = trimmed(line.first(colon));
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        const auto is = [&name](const char *h) {
            return name.compare(h, Qt::CaseInsensitive) == 0;
        };
        if (is("content-length")) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            j.contentLength = ok && length >= 0 ? length : -1;
        } else if (is("transfer-encoding")) {
            j.chunked = value.contains("chunked");
        } else if (is("content-encoding")) {
            j.encoding = value.toByteArray().toLower();
        } else if (is("etag")) {
            j.etag = value.toByteArray();
        } else if (is("last-modified")) {
            j.lastModified = value.toByteArray();
        } else if (is("content-type")) {
            j.contentType = value.toByteArray();
        } else if (is("location")) {
            j.location = value.toByteArray();
        }
        return n;
    }

    // At the end of a 200's headers: whether its body is to be read.
    bool bodyComing(Job &j) const
    {
        Decoder::Kind kind = Decoder::Kind::Identity;
        for (const QByteArray &token : j.encoding.split(',')) {
            const QByteArrayView c = trimmed(token);
            if (c.isEmpty() || c == "identity")
                continue;
            if (kind != Decoder::Kind::Identity ||
                (c != "gzip" && c != "x-gzip" && c != "deflate")) {
                j.failure = lang::reden(lang::Reden::CoderingOnbekend)
                                .arg(j.said(QString::fromLatin1(j.encoding)));
                return false;
            }
            kind = c == "deflate" ? Decoder::Kind::Deflate : Decoder::Kind::Gzip;
        }
        // A compressed body's length says nothing of what it decodes to: that is counted.
        if (kind == Decoder::Kind::Identity && !j.chunked && j.contentLength > limits_.maxBody) {
            j.failure = tooLarge(limits_.maxBody);
            return false;
        }
        j.decoder.reset(kind);
        j.digest.emplace(j.t->request.keepLimit);
        return true;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *user)
    {
        Job &j = *static_cast<Job *>(user);
        const size_t n = size * count;
        j.t->moves.fetch_add(1, std::memory_order_relaxed);
        if (j.status != 200 || !j.digest) {
            // An error page is dropped; one that goes on and on is not read to its end.
            j.raw += qint64(n);
            if (j.raw <= kDroppedBody)
                return n;
            j.droppedCut = true;
            return 0;
        }
        j.raw += qint64(n);
        const qint64 limit = j.engine->limits_.maxBody;
        QString error;
        const bool fed = j.decoder.feed(
            QByteArrayView(data, qsizetype(n)),
            [&j, limit](QByteArrayView part) {
                j.digest->add(part);
                return j.digest->size() <= limit;
            },
            &error);
        if (fed)
            return n;
        j.failure =
            error.isEmpty() ? tooLarge(limit) : lang::reden(lang::Reden::NietTeDecoderen) + error;
        return 0;
    }

    // Why curl ended the transfer, in the words the log gives.
    QString reasonOf(const Job &j, CURLcode code) const
    {
        // curl is never given the page's password; the proxy's may be quoted.
        QString detail = withoutUserInfo(j.error[0] ? QString::fromUtf8(j.error).trimmed()
                                                    : QString::fromUtf8(curl_easy_strerror(code)));
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return hostNotFound(j.said(j.url.host()));
        case CURLE_COULDNT_CONNECT: {
            long os = 0;
            curl_easy_getinfo(j.easy, CURLINFO_OS_ERRNO, &os);
            return os == ECONNREFUSED ? lang::systemReason(ECONNREFUSED) : detail;
        }
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return lang::reden(lang::Reden::SslMislukt) + detail;
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP2:
        case CURLE_RECV_ERROR:
            return j.status == 200 ? cutOff() : detail;
        case CURLE_OUT_OF_MEMORY:
            // curl's own bound on one header line (100 KB) ends it so
            return j.headersDone ? detail : headersTooLarge(limits_.maxHeaders);
        default:
            return detail;
        }
    }

    QString statusLine(const Job &j) const
    {
        return j.phrase.isEmpty() ? QString::number(j.status)
                                  : QString::number(j.status) + u' ' +
                                        j.said(QString::fromLatin1(j.phrase).simplified());
    }

    // The hop after a redirect, or why there is none.
    std::optional<QString> redirect(Job &j)
    {
        if (j.redirects >= limits_.maxRedirects)
            return lang::reden(lang::Reden::TeVeelDoorverwijzingen).arg(limits_.maxRedirects);
        QUrl next = j.url.resolved(QUrl(QString::fromUtf8(j.location)));
        const QString scheme = next.scheme().toLower();
        if (!scheme.isEmpty() && scheme != u"http"_s && scheme != u"https"_s)
            return lang::reden(lang::Reden::DoorverwezenSchema).arg(j.said(scheme));
        if (!next.isValid() || next.host().isEmpty())
            return lang::reden(lang::Reden::DoorverwezenOngeldig);
        if (j.url.scheme().toLower() == u"https"_s && scheme == u"http"_s)
            return lang::reden(lang::Reden::DoorverwezenNaarHttp);
        // The credentials go only where they were typed: the same scheme, host and port.
        const QUrl &asked = j.t->request.url;
        if (next.userInfo().isEmpty() && hostKey(next) == hostKey(asked))
            next.setUserInfo(asked.userInfo());
        ++j.redirects;
        j.url = next;
        hop(j, toTheirAddress(j));
        return std::nullopt;
    }

    void finish(Job &j, CURLcode code)
    {
        RemoteResponse r;
        r.finalUrl = j.url;
        if (!j.failure.isEmpty()) {
            r.reason = j.failure;
        } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && j.droppedCut)) {
            r.reason = reasonOf(j, code);
        } else if (j.status == 304) {
            if (j.conditional)
                r.outcome = RemoteResponse::Outcome::Unchanged;
            else
                r.reason = lang::reden(lang::Reden::NietGewijzigdZonderVraag);
        } else if (j.status == 200 && j.digest) {
            // No byte at all in a transfer that ended cleanly is an empty body, whole.
            const bool whole = (j.chunked || j.contentLength < 0 || j.raw == j.contentLength) &&
                               (j.decoder.ended() || j.raw == 0);
            auto content = j.digest->result();
            if (!whole) {
                r.reason = cutOff();
            } else if (!content) {
                r.reason = content.error();
            } else {
                r.outcome = RemoteResponse::Outcome::Fetched;
                r.length = j.digest->size();
                r.content = std::move(*content);
                r.charset = charsetOf(j.contentType);
                r.mediaType = mediaTypeOf(j.contentType);
            }
        } else if (j.status >= 300 && j.status < 400 && j.status != 304 && j.status != 300 &&
                   j.status != 305 && !j.location.isEmpty()) {
            const auto refused = redirect(j);
            if (!refused)
                return; // the next hop is on its way
            r.reason = *refused;
        } else if (j.status >= 400 && j.status < 500 && j.conditional && !j.retried) {
            // A server that refuses the validators it once sent gets the plain question.
            j.retried = true;
            hop(j, false);
            return;
        } else if (j.status != 0) {
            r.reason = statusLine(j);
        } else {
            r.reason = lang::reden(lang::Reden::GeenAntwoord);
        }
        r.reason = withoutPassword(withoutPassword(r.reason, j.t->request.url), r.finalUrl);
        if (r.outcome != RemoteResponse::Outcome::Failed) {
            const QString etag = QString::fromLatin1(j.etag);
            const QString lastModified = QString::fromLatin1(j.lastModified);
            r.etag = validValidator(etag) ? etag : QString();
            r.lastModified = validValidator(lastModified) ? lastModified : QString();
            r.modified = httpDate(r.lastModified);
        }
        std::shared_ptr<Transfer> t = j.t;
        close(j);
        jobs_.erase(t.get());
        next(t->host);
        fetcher_.handBack(std::move(t), std::move(r));
    }

    void close(Job &j)
    {
        curl_multi_remove_handle(multi_, j.easy);
        curl_easy_cleanup(std::exchange(j.easy, nullptr));
        curl_slist_free_all(std::exchange(j.headers, nullptr));
        curl_slist_free_all(std::exchange(j.resolve, nullptr));
    }

    // The host's next request that was not dropped meanwhile, if any.
    void next(const QString &host)
    {
        if (--active_[host] <= 0)
            active_.remove(host);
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
    }

    RemoteFetcher &fetcher_;
    const Limits limits_;
    std::vector<X509 *> extraCa_;
    QByteArray caPath_; // the system's store as a directory; empty: curl's default
    CURLM *multi_ = nullptr;
    CURLSH *share_ = nullptr;
    std::mutex mutex_; // guards posted_ and quit_
    std::vector<std::function<void()>> posted_;
    bool quit_ = false;
    // What follows is the engine thread's.
    std::unordered_map<Transfer *, std::unique_ptr<Job>> jobs_;
    QHash<QString, int> active_; // per host, the transfers running
    QHash<QString, std::deque<std::shared_ptr<Transfer>>> waiting_;
    std::thread thread_; // last: it starts once the rest is there
};

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa)
    : RemoteFetcher(std::move(extraCa), Limits{})
{
}

RemoteFetcher::RemoteFetcher(QList<QSslCertificate> extraCa, Limits limits)
    : limits_(std::move(limits)), home_(std::make_unique<QObject>()),
      engine_(std::make_unique<Engine>(*this, extraCa))
{
}

RemoteFetcher::~RemoteFetcher()
{
    clear();
    engine_.reset(); // before home_: nothing is handed back after this
}

void RemoteFetcher::enqueue(RemoteRequest request, QString validatorsFrom)
{
    QString host = hostKey(request.url);
    queued_.push_back({std::move(request), std::move(host), std::move(validatorsFrom)});
    startDue();
}

void RemoteFetcher::startDue()
{
    // In the order queued, as many as may be ahead of the walk; the engine keeps to perHost a host.
    while (!queued_.empty() && running_.size() + done_.size() < limits_.ahead) {
        Queued q = std::move(queued_.front());
        queued_.pop_front();
        start(std::move(q));
    }
}

void RemoteFetcher::start(Queued queued)
{
    RemoteRequest &request = queued.request;
    const qint64 id = request.id;
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        RemoteResponse failed;
        failed.finalUrl = request.url;
        failed.reason = lang::reden(lang::Reden::OngeldigAdres);
        done_.emplace(id, std::move(failed));
        return;
    }
    auto t = std::make_shared<Transfer>(std::move(request), std::move(queued.host),
                                        std::move(queued.validatorsFrom));
    running_.insert(id, t);
    engine_->get(t);
}

void RemoteFetcher::handBack(std::shared_ptr<Transfer> t, RemoteResponse response)
{
    bool first = false;
    {
        const std::lock_guard lock(handedBackMutex_);
        first = handedBack_.empty();
        handedBack_.emplace_back(std::move(t), std::move(response));
    }
    handedBackReady_.notify_one();
    // Without an application no event is ever handled: take() wakes on handedBackReady_. One
    // event takes all that were handed back before it runs: a list that holds some already has
    // its event coming (an event a thread posts to another costs both threads a wake-up).
    if (first && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            home_.get(), [this] { takeHandedBack(); }, Qt::QueuedConnection);
}

void RemoteFetcher::begun(const std::shared_ptr<Transfer> &t)
{
    // Its time runs from now, whether the walk waits for it now or takes it much later; where
    // no event is handled, expireStalled() notes the start. One event for all begun before it
    // runs, as for the responses.
    if (!QCoreApplication::instance())
        return;
    bool first = false;
    {
        const std::lock_guard lock(handedBackMutex_);
        first = begun_.empty();
        begun_.emplace_back(t);
    }
    if (first)
        QMetaObject::invokeMethod(
            home_.get(), [this] { noteBegun(); }, Qt::QueuedConnection);
}

void RemoteFetcher::noteBegun()
{
    std::vector<std::weak_ptr<Transfer>> taken;
    {
        const std::lock_guard lock(handedBackMutex_);
        taken.swap(begun_);
    }
    const QDateTime now = clock().now();
    for (const std::weak_ptr<Transfer> &sent : taken)
        if (const auto s = sent.lock(); s && !s->sentAt.isValid())
            s->sentAt = s->lastMoved = now;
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

void RemoteFetcher::delivered(const std::shared_ptr<Transfer> &t, RemoteResponse response)
{
    const qint64 id = t->request.id;
    if (running_.value(id) != t)
        return; // forgotten meanwhile
    done_.emplace(id, std::move(response));
    running_.remove(id);
    startDue();
}

void RemoteFetcher::forget(qint64 id)
{
    if (const std::shared_ptr<Transfer> t = running_.take(id)) {
        engine_->drop(t);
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
            t->lastMoved = now; // waiting for its host's turn is no stall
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
            engine_->abort(t,
                           lang::reden(lang::Reden::GeenAntwoordIn).arg(limits_.timeout.count()));
        } else if (t->sentAt.secsTo(now) >= limits_.whole.count()) {
            t->expiring = true;
            engine_->abort(
                t, lang::reden(lang::Reden::NietOpgehaaldBinnen).arg(limits_.whole.count()));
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

bool RemoteFetcher::handedBackBy(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(handedBackMutex_);
    return handedBackReady_.wait_until(lock, until, [this] { return !handedBack_.empty(); });
}

void RemoteFetcher::waitQuietly(qint64 id)
{
    const auto until = std::chrono::steady_clock::now() + kQuietWait;
    while (!done_.contains(id) && !stopRequested()) {
        if (!handedBackBy(until))
            return;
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
        const std::chrono::milliseconds pass = untilNextExpiry();
        processPending(pass);
        // Without an application the pump returns at once: the wait sleeps here instead.
        if (!QCoreApplication::instance())
            (void)handedBackBy(std::chrono::steady_clock::now() + pass);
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
        engine_->drop(t);
    running_.clear();
    done_.clear();
}

} // namespace cu::check
