#pragma once

#include "check/content.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QNetworkCookieJar;
class QObject;

namespace cu::check
{

// A body larger than this is abandoned: no page of a site is that large, a runaway script may be.
inline constexpr qint64 kBodyLimit = 64 * 1024 * 1024;

// Whether a page's location is a web address (http:// or https://, in any case).
bool isRemote(const QString &locatie);

// An address as the log, the progress list and a warning may show it: without its password.
QString shownAddress(const QUrl &url);

struct RemoteRequest {
    qint64 id = 0;
    QUrl url;
    QString etag;         // sent as If-None-Match when not empty
    QString lastModified; // sent as If-Modified-Since when not empty
    qint64 keepLimit = 0; // the body is kept while it is at most this long
};

struct RemoteResponse {
    enum class Outcome {
        Unchanged, // 304: nothing was read
        Fetched,   // 200: the body was digested
        Failed,    // anything else; reason says what
    };
    Outcome outcome = Outcome::Failed;
    QUrl finalUrl; // after redirects
    QString etag;
    QString lastModified; // the header as received
    QDateTime modified;   // Last-Modified read as a time; invalid without one
    qint64 length = 0;    // of the decoded body
    PageContent content;
    QString reason; // the status line or the error, without the password
};

// Fetches pages by conditional GET, many at once: requests start in the order they were queued,
// at most perHost at once on one host and at most ahead not yet taken in all, so a long list
// costs neither a round trip per page nor the memory of every body. Waiting for a response
// handles the program's events, so the window stays responsive, and a stop ends every fetch.
class RemoteFetcher
{
public:
    struct Limits {
        std::chrono::seconds timeout{30}; // without a byte moving, on the program's clock
        // From sending to the last byte: a server that trickles, or a stream that never ends
        // (an address of server-sent events typed by mistake), does not hold the run for ever.
        std::chrono::seconds whole{300};
        qint64 maxBody = kBodyLimit;
        int perHost = 6;
        int ahead = 64;
        int maxRedirects = 5;
    };
    explicit RemoteFetcher(QList<QSslCertificate> extraCa = {});
    RemoteFetcher(QList<QSslCertificate> extraCa, Limits limits);
    ~RemoteFetcher();
    RemoteFetcher(const RemoteFetcher &) = delete;
    RemoteFetcher &operator=(const RemoteFetcher &) = delete;

    void enqueue(RemoteRequest request);
    // Waits for the response to the request queued under id, starting it now if it was still
    // waiting for its turn. None when the program is to stop (every fetch is then ended) or no
    // request was queued under id. A short wait runs nothing else; a longer one lets the
    // program's events run, and calls beforeEvents first.
    std::optional<RemoteResponse> take(qint64 id, const std::function<void()> &beforeEvents = {});
    // Ends the fetch queued under id and forgets its response.
    void forget(qint64 id);
    // Ends every fetch and forgets every request and response.
    void clear();

private:
    struct Transfer;
    class Lane;
    struct Queued {
        RemoteRequest request;
        QString host;
    };
    void start(Queued queued);
    int laneFor(const QString &host);
    void startDue();
    // From a lane: the response, for the fetcher's thread to take.
    void handBack(std::shared_ptr<Transfer> t, RemoteResponse response);
    void takeHandedBack();
    void release(const Transfer &t);
    void delivered(const std::shared_ptr<Transfer> &t, RemoteResponse response);
    void waitQuietly(qint64 id);
    void expireStalled();
    std::chrono::milliseconds untilNextExpiry() const;

    Limits limits_;
    QSslConfiguration tls_;
    std::unique_ptr<QNetworkCookieJar> cookies_; // shared by the lanes, as one manager's would be
    // Where the lanes hand their responses back, and what wakes the fetcher's thread for them.
    std::mutex handedBackMutex_;
    std::condition_variable handedBackReady_;
    std::vector<std::pair<std::shared_ptr<Transfer>, RemoteResponse>> handedBack_;
    std::unique_ptr<QObject> home_; // on the fetcher's thread
    // Qt reads a response's status line and headers a byte per system call, and does much for
    // each reply besides: a lane per connection of a host, each a manager on a thread of its own,
    // spreads that over cores and leaves the walk's thread to the walk.
    std::vector<std::unique_ptr<Lane>> lanes_;
    QHash<QString, std::vector<int>> perLane_; // per host, the requests given to each lane
    std::deque<Queued> queued_;
    QHash<qint64, std::shared_ptr<Transfer>> running_; // given to a lane, waiting there or not
    QHash<qint64, RemoteResponse> done_;
};

} // namespace cu::check
