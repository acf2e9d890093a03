#pragma once

#include "check/content.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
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
    QUrl finalUrl;        // after redirects
    QString etag;         // empty unless a valid field value of at most kMaxValidator bytes
    QString lastModified; // the header as received, on the same terms
    QDateTime modified;   // Last-Modified read as a time; invalid without one
    QByteArray charset;   // of Content-Type, as the server names it; empty without one
    QByteArray mediaType; // of Content-Type, in lower case without parameters; empty without one
    qint64 length = 0;    // of the decoded body
    PageContent content;
    QString reason; // the status line or the error, without the password
};

// An HTTP date (Last-Modified) as a time; invalid when it is none.
QDateTime httpDate(const QString &value);

// A validator longer than this, or holding CR, LF or NUL, is neither kept nor sent.
inline constexpr qsizetype kMaxValidator = 8 * 1024;
bool validValidator(const QString &value);

// Fetches pages by conditional GET, many at once: requests start in the order they were queued,
// at most perHost at once on one host and at most ahead not yet taken in all, so a long list
// costs neither a round trip per page nor the memory of every body. The transfers run on a
// thread of their own; waiting for a response handles the program's events, so the window stays
// responsive, and a stop ends every fetch.
class RemoteFetcher
{
public:
    // The addresses a host name stands for (none: no such host). Without one the system's
    // resolver is asked; with one nobody is.
    using Lookup = std::function<QStringList(const QString &host)>;
    struct Limits {
        std::chrono::seconds timeout{30}; // without a byte moving, on the program's clock
        // From sending to the last byte: a server that trickles, or a stream that never ends
        // (an address of server-sent events typed by mistake), does not hold the run for ever.
        std::chrono::seconds whole{300};
        qint64 maxBody = kBodyLimit;
        qint64 maxHeaders = 256 * 1024; // the status line and header lines of one answer
        int perHost = 6;
        int ahead = 64;
        int maxRedirects = 5;
        Lookup lookup;
    };
    explicit RemoteFetcher(QList<QSslCertificate> extraCa = {});
    RemoteFetcher(QList<QSslCertificate> extraCa, Limits limits);
    ~RemoteFetcher();
    RemoteFetcher(const RemoteFetcher &) = delete;
    RemoteFetcher &operator=(const RemoteFetcher &) = delete;

    // validatorsFrom: the address that gave the request's validators, without its password
    // (empty: the request's). They are sent on the hop to it only, be it the first or one a
    // redirect leads to.
    void enqueue(RemoteRequest request, QString validatorsFrom = {});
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
    class Engine;
    struct Queued {
        RemoteRequest request;
        QString host;
        QString validatorsFrom;
    };
    void start(Queued queued);
    void startDue();
    // From the engine: the response, for the fetcher's thread to take.
    void handBack(std::shared_ptr<Transfer> t, RemoteResponse response);
    // From the engine: the request went out now.
    void begun(const std::shared_ptr<Transfer> &t);
    // Whether a response was handed back by then.
    bool handedBackBy(std::chrono::steady_clock::time_point until);
    void takeHandedBack();
    void noteBegun();
    void delivered(const std::shared_ptr<Transfer> &t, RemoteResponse response);
    void waitQuietly(qint64 id);
    void expireStalled();
    std::chrono::milliseconds untilNextExpiry() const;

    Limits limits_;
    // Where the engine hands its responses back, and what wakes the fetcher's thread for them.
    std::mutex handedBackMutex_;
    std::condition_variable handedBackReady_;
    std::vector<std::pair<std::shared_ptr<Transfer>, RemoteResponse>> handedBack_;
    std::vector<std::weak_ptr<Transfer>> begun_; // the requests gone out, for their start time
    std::unique_ptr<QObject> home_;              // on the fetcher's thread
    std::unique_ptr<Engine> engine_;
    std::deque<Queued> queued_;
    QHash<qint64, std::shared_ptr<Transfer>> running_; // given to the engine, waiting there or not
    QHash<qint64, RemoteResponse> done_;
};

} // namespace cu::check
