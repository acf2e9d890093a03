// Fetching pages from a real nginx on 127.0.0.1: conditional GET, redirects, TLS with a private CA,
// gzip, the size limit, a server that says nothing, and the address without its password.

#include "check/remotefetch.h"
#include "lang/teksten.h"
#include "support/fixtures.h"
#include "support/httppeer.h"
#include "support/securepeer.h"
#include "support/webserver.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace cu::check;
using Outcome = RemoteResponse::Outcome;

namespace
{

// A redirect chain of three steps, a loop, an error page, and a way from https down to http.
constexpr const char *kLocations = "location = /keten1 { return 301 /keten2; }\n"
                                   "location = /keten2 { return 302 /keten3; }\n"
                                   "location = /keten3 { return 307 /pagina.html; }\n"
                                   "location = /lus { return 302 /lus; }\n"
                                   "location = /fout { return 500; }\n"
                                   "location = /elders { return 302 "
                                   "http://geen-server.invalid/; }\n"
                                   "location = /bestand { return 302 file:///etc/passwd; }\n"
                                   "location = /ftp { return 302 ftp://127.0.0.1/a; }\n"
                                   "location = /omlaag { return 301 "
                                   "http://127.0.0.1:{port}/pagina.html; }\n";

QByteArray sha256(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

RemoteRequest request(qint64 id, const QString &url, qint64 keepLimit = 0)
{
    return {id, QUrl(url), {}, {}, keepLimit};
}

// Host names as the tests' own lookup knows them, so that nobody off this machine is asked:
// www.example.test and localhost are loopback, every other name is no host at all.
RemoteFetcher::Limits withLookup(RemoteFetcher::Limits limits = {})
{
    limits.lookup = [](const QString &host) {
        return host == u"www.example.test"_s || host == u"localhost"_s ||
                       host == u"xn--bcher-kva.example.de"_s
                   ? QStringList{u"127.0.0.1"_s}
                   : QStringList();
    };
    return limits;
}

// A server on loopback that takes connections and answers nothing unless the test makes it, on
// the virtual clock.
struct Silent {
    Silent() { s.pump.setRealWait(std::chrono::milliseconds(1)); }
    QString url(const QString &path) const
    {
        return u"http://127.0.0.1:%1/"_s.arg(server.serverPort()) + path;
    }
    cu::test::Sandbox s;
    QTcpServer server;
};

// text compressed as gzip (windowBits 31), as a zlib stream (15) or raw deflate (-15).
QByteArray compressed(const QByteArray &text, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(text.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray someText()
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "regel " + QByteArray::number(i) + " van de pagina\n";
    return text;
}

const QString kCutOff = u"the answer was cut off"_s;

} // namespace

class TestRemoteFetch final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fetchedThenUnchanged();
    void gzipDecoded();
    void redirectChainFollowed();
    void failures_data();
    void failures();
    void nameLookedUpByTheSeam();
    void privateCaTrusted();
    void bodyOverLimitAbandoned_data();
    void bodyOverLimitAbandoned();
    void bodyAtTheLimit_data();
    void bodyAtTheLimit();
    void lengthStopsBeforeTheBody();
    void readAheadCountsWhatIsNotTaken();
    void silentServerTimesOut();
    void waitingRequestTimedFromItsStart();
    void tricklingServerGivenUp_data();
    void tricklingServerGivenUp();
    void stopEndsFetches();
    void forgottenFetchMakesWay();
    void sixAtOnceOnOneHost();
    void redirectedToOneHostNotTimedOut();
    void passwordNeverShown();
    void shortPasswordLeavesTheReason_data();
    void shortPasswordLeavesTheReason();
    void basicCredentialSaidBack_data();
    void basicCredentialSaidBack();
    void credentialsOnlyAfterAChallengeAndOnlyThere();
    void proxyOfTheEnvironment_data();
    void proxyOfTheEnvironment();
    void proxyPasswordNeverShown_data();
    void proxyPasswordNeverShown();
    void answersRefused_data();
    void answersRefused();
    void emptyCompressedBodyFetched_data();
    void emptyCompressedBodyFetched();
    void http2AnswersRefused_data();
    void http2AnswersRefused();
    void validatorsKeptOnlyWhenValid_data();
    void validatorsKeptOnlyWhenValid();
    void invalidValidatorNeverSent();
    void refusedValidatorsAskedAgainWithout();
    void unaskedNotModifiedRefused();
    void validatorsOnlyToTheirAddress();

private:
    QTemporaryDir dir_;
    cu::test::TestPki pki_;
    cu::test::WebServer web_;
    QByteArray page_ = "<html><body><p>Openingstijden</p></body></html>\n";
    QDateTime mtime_{QDate(2026, 12, 1), QTime(8, 30, 15), Qt::UTC};
};

void TestRemoteFetch::initTestCase()
{
    // The reasons in English, as the rows give them.
    cu::lang::setReasonLanguage(u"EN"_s);
    // Only the tests of proxies have one: no other request may leave loopback by one.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    QString error;
    pki_ = cu::test::TestPki::make(dir_.path(), &error);
    QVERIFY2(pki_.isValid(), qPrintable(error));
    QVERIFY2(
        web_.start(dir_.filePath(u"web"_s), {pki_.serverCert, pki_.serverKey, kLocations}, &error),
        qPrintable(error));
    QVERIFY(web_.put(u"/pagina.html"_s, page_, mtime_));
}

void TestRemoteFetch::fetchedThenUnchanged()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    RemoteFetcher f;
    f.enqueue(request(1, web_.url(u"/pagina.html"_s), 1024));
    const auto first = f.take(1);
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::Fetched);
    QCOMPARE(first->length, page_.size());
    QCOMPARE(first->content.sha256, sha256(page_));
    QCOMPARE(first->content.bytes, std::optional(page_));
    QCOMPARE(first->modified, mtime_);
    QCOMPARE(first->lastModified, u"Tue, 01 Dec 2026 08:30:15 GMT"_s);
    QVERIFY(!first->etag.isEmpty());

    // Each validator alone is enough for nginx to answer 304.
    f.enqueue({2, QUrl(web_.url(u"/pagina.html"_s)), first->etag, {}, 1024});
    f.enqueue({3, QUrl(web_.url(u"/pagina.html"_s)), {}, first->lastModified, 1024});
    for (qint64 id : {2, 3}) {
        const auto again = f.take(id);
        QVERIFY(again);
        QCOMPARE(again->outcome, Outcome::Unchanged);
        QCOMPARE(again->length, 0);
    }
    QTRY_COMPARE(web_.accessLog().filter(u"304 /pagina.html"_s).size(), 2);
    // The two go out at once, on two connections: in either order.
    QStringList log = web_.accessLog().filter(u"304 /pagina.html"_s);
    QStringList expected{u"304 /pagina.html "_s + first->etag +
                             u"||controleerurl/" CU_VERSION "|HTTP/1.1|"_s,
                         u"304 /pagina.html |"_s + first->lastModified +
                             u"|controleerurl/" CU_VERSION "|HTTP/1.1|"_s};
    log.sort();
    expected.sort();
    QCOMPARE(log, expected);
}

void TestRemoteFetch::gzipDecoded()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += "regel " + QByteArray::number(i % 17) + "\n";
    QVERIFY(web_.put(u"/groot.txt"_s, text));
    RemoteFetcher f;
    f.enqueue(request(1, web_.url(u"/groot.txt"_s), 1 << 20));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(r->length, text.size());
    QCOMPARE(r->content.sha256, sha256(text));
    QTRY_VERIFY(!web_.accessLog().filter(u"200 /groot.txt"_s).isEmpty());
    QVERIFY(!web_.accessLog().filter(u"200 /groot.txt"_s).constLast().endsWith(u"|"_s));
}

void TestRemoteFetch::redirectChainFollowed()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    RemoteFetcher f;
    f.enqueue(request(1, web_.url(u"/keten1"_s)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(r->content.sha256, sha256(page_));
    QCOMPARE(r->finalUrl, QUrl(web_.url(u"/pagina.html"_s)));
}

void TestRemoteFetch::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    const int closed = cu::test::freePort();
    QTest::newRow("404") << web_.url(u"/weg.html"_s) << u"404 Not Found"_s;
    QTest::newRow("500") << web_.url(u"/fout"_s) << u"500 Internal Server Error"_s;
    QTest::newRow("redirect loop") << web_.url(u"/lus"_s) << u"more than 5 redirects"_s;
    QTest::newRow("https to http")
        << web_.tlsUrl(u"/omlaag"_s) << u"redirected from https to http"_s;
    QTest::newRow("refused") << u"http://127.0.0.1:%1/"_s.arg(closed) << u"Connection refused"_s;
    QTest::newRow("no such host") << u"http://geen-server.invalid/"_s
                                  << u"Host geen-server.invalid not found"_s;
    QTest::newRow("redirect to file:")
        << web_.url(u"/bestand"_s) << u"redirected to a file: address"_s;
    QTest::newRow("redirect to ftp:") << web_.url(u"/ftp"_s) << u"redirected to a ftp: address"_s;
    QTest::newRow("no such host after a redirect")
        << web_.url(u"/elders"_s) << u"Host geen-server.invalid not found"_s;
    QTest::newRow("not an address") << u"http:///pagina.html"_s << u"not a valid address"_s;
}

void TestRemoteFetch::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    RemoteFetcher f(QSslCertificate::fromPath(pki_.caCert), withLookup());
    f.enqueue(request(1, url));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, reason);
}

// A name is looked up by the seam, and the answer is where the request goes.
void TestRemoteFetch::nameLookedUpByTheSeam()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    RemoteFetcher f({}, withLookup());
    f.enqueue(request(1, u"http://www.example.test:%1/pagina.html"_s.arg(web_.port())));
    // A name in Unicode (shown so where its domain allows) is asked, and sent, in its ASCII form.
    f.enqueue(request(2, u"http://bücher.example.de:%1/pagina.html"_s.arg(web_.port())));
    for (qint64 id = 1; id <= 2; ++id) {
        const auto r = f.take(id);
        QVERIFY(r);
        QCOMPARE(r->reason, QString());
        QCOMPARE(r->outcome, Outcome::Fetched);
        QCOMPARE(r->content.sha256, sha256(page_));
    }
}

void TestRemoteFetch::privateCaTrusted()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    {
        RemoteFetcher trusting(QSslCertificate::fromPath(pki_.caCert));
        trusting.enqueue(request(1, web_.tlsUrl(u"/pagina.html"_s)));
        const auto r = trusting.take(1);
        QVERIFY(r);
        QCOMPARE(r->outcome, Outcome::Fetched);
        QCOMPARE(r->content.sha256, sha256(page_));
        QTRY_VERIFY(!web_.accessLog().filter(u"|HTTP/2.0|"_s).isEmpty());
    }
    for (const QString &ca : {QString(), pki_.otherCaCert}) {
        RemoteFetcher f(ca.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(ca));
        f.enqueue(request(1, web_.tlsUrl(u"/pagina.html"_s)));
        const auto r = f.take(1);
        QVERIFY(r);
        QCOMPARE(r->outcome, Outcome::Failed);
        QVERIFY2(r->reason.contains(u"SSL handshake failed"_s), qPrintable(r->reason));
    }
}

void TestRemoteFetch::bodyOverLimitAbandoned_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("length announced") << u"/groot.bin"_s;
    QTest::newRow("gzip, counted as decoded") << u"/groot2.txt"_s;
}

void TestRemoteFetch::bodyOverLimitAbandoned()
{
    QFETCH(QString, path);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    QVERIFY(web_.put(path, QByteArray(200000, 'x')));
    RemoteFetcher::Limits limits;
    limits.maxBody = 1 << 16;
    RemoteFetcher f({}, limits);
    f.enqueue(request(1, web_.url(path)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, u"larger than 65536 bytes"_s);
}

void TestRemoteFetch::bodyAtTheLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("the limit, by its length") << u"/grens.bin"_s << 65536;
    QTest::newRow("a byte more, by its length") << u"/grens1.bin"_s << 65537;
    QTest::newRow("the limit, gzip") << u"/grens.txt"_s << 65536;
    QTest::newRow("a byte more, gzip") << u"/grens1.txt"_s << 65537;
}

void TestRemoteFetch::bodyAtTheLimit()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    QVERIFY(web_.put(path, QByteArray(size, 'x')));
    RemoteFetcher::Limits limits;
    limits.maxBody = 65536;
    RemoteFetcher f({}, limits);
    f.enqueue(request(1, web_.url(path)));
    const auto r = f.take(1);
    QVERIFY(r);
    if (size <= limits.maxBody) {
        QCOMPARE(r->outcome, Outcome::Fetched);
        QCOMPARE(r->length, size);
    } else {
        QCOMPARE(r->outcome, Outcome::Failed);
        QCOMPARE(r->reason, u"larger than 65536 bytes"_s);
    }
}

// A length over the limit ends the fetch at the headers: no byte of the body is waited for.
void TestRemoteFetch::lengthStopsBeforeTheBody()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n",
                                          false);
    });
    RemoteFetcher::Limits limits;
    limits.maxBody = 65536;
    RemoteFetcher f({}, limits);
    f.enqueue(request(1, peer.url(u"/p"_s)));
    const QDateTime start = s.clock.now();
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, u"larger than 65536 bytes"_s);
    QVERIFY(start.secsTo(s.clock.now()) < 30);
}

// At most ahead requests are out or answered and not yet taken: an answer waiting to be taken
// holds its place.
void TestRemoteFetch::readAheadCountsWhatIsNotTaken()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    });
    RemoteFetcher::Limits limits;
    limits.ahead = 3;
    RemoteFetcher f({}, limits);
    for (qint64 id = 1; id <= 10; ++id)
        f.enqueue(request(id, peer.url(u"/%1"_s.arg(id))));
    QVERIFY(f.take(1));
    // Long enough for every answer there is to come back and be handed over.
    QTest::qWait(500);
    QCOMPARE(peer.requests().size(), 4);
}

void TestRemoteFetch::silentServerTimesOut()
{
    Silent silent;
    QVERIFY(silent.server.listen(QHostAddress::LocalHost));
    RemoteFetcher f;
    f.enqueue(request(1, silent.url(u"pagina.html"_s)));
    const QDateTime start = silent.s.clock.now();
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, u"no answer for 30 s"_s);
    QVERIFY(start.secsTo(silent.s.clock.now()) >= 30);
    QVERIFY(start.secsTo(silent.s.clock.now()) <= 31);
}

// With one connection to the host, the second request waits for the first: its 30 s begin when
// it is sent, not when it was queued.
void TestRemoteFetch::waitingRequestTimedFromItsStart()
{
    Silent silent;
    QVERIFY(silent.server.listen(QHostAddress::LocalHost));
    RemoteFetcher::Limits limits;
    limits.perHost = 1;
    RemoteFetcher f({}, limits);
    for (qint64 id = 1; id <= 2; ++id)
        f.enqueue(request(id, silent.url(QString::number(id))));
    const QDateTime start = silent.s.clock.now();
    for (qint64 id = 1; id <= 2; ++id) {
        const auto r = f.take(id);
        QVERIFY(r);
        QCOMPARE(r->reason, u"no answer for 30 s"_s);
        // The clock moves by a quarter of a second a pass, and a second is a whole one.
        const qint64 waited = start.secsTo(silent.s.clock.now());
        QVERIFY2(waited >= 30 * id - 1 && waited <= 30 * id + 1,
                 qPrintable(QString::number(waited)));
    }
}

void TestRemoteFetch::tricklingServerGivenUp_data()
{
    QTest::addColumn<int>("takenAfter");
    QTest::newRow("taken at once") << 0;
    // Fetched ahead while the program did other things: its time ran from the sending.
    QTest::newRow("taken 40 s later") << 40;
}

// A body that comes a byte every 5 s never stalls for 30 s, but it is given up all the same.
void TestRemoteFetch::tricklingServerGivenUp()
{
    QFETCH(int, takenAfter);
    Silent trickle;
    QVERIFY(trickle.server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> peer;
    std::function<void()> drip = [&] {
        if (!peer)
            return;
        peer->write("x");
        trickle.s.pump.after(5000, drip);
    };
    connect(&trickle.server, &QTcpServer::newConnection, &trickle.server, [&] {
        peer = trickle.server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [&] {
            peer->readAll();
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                        "Content-Length: 100000\r\n\r\n");
            drip();
        });
    });
    RemoteFetcher::Limits limits;
    limits.whole = std::chrono::seconds(60);
    RemoteFetcher f({}, limits);
    f.enqueue(request(1, trickle.url(u"stroom"_s)));
    const QDateTime start = trickle.s.clock.now();
    while (start.secsTo(trickle.s.clock.now()) < takenAfter)
        cu::processPending();
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, u"not fetched within 60 s"_s);
    const qint64 waited = start.secsTo(trickle.s.clock.now());
    QVERIFY2(waited >= 60 && waited <= 62, qPrintable(QString::number(waited)));
}

void TestRemoteFetch::stopEndsFetches()
{
    Silent silent;
    QVERIFY(silent.server.listen(QHostAddress::LocalHost));
    RemoteFetcher f;
    for (qint64 id = 1; id <= 3; ++id)
        f.enqueue(request(id, silent.url(QString::number(id))));
    silent.s.pump.after(1000, [] { cu::noteStopSignal(); });
    const QDateTime start = silent.s.clock.now();
    QVERIFY(!f.take(1));
    QVERIFY(start.secsTo(silent.s.clock.now()) < 3);
    QVERIFY(!f.take(2)); // forgotten with the rest
}

// One connection to the host: forgetting the request on it ends it, and the next one goes out.
void TestRemoteFetch::forgottenFetchMakesWay()
{
    Silent silent;
    QVERIFY(silent.server.listen(QHostAddress::LocalHost));
    QStringList asked;
    connect(&silent.server, &QTcpServer::newConnection, &silent.server, [&] {
        while (QTcpSocket *c = silent.server.nextPendingConnection()) {
            c->setParent(&silent.server);
            connect(c, &QTcpSocket::readyRead, c,
                    [&asked, c] { asked << QString::fromLatin1(c->readLine().trimmed()); });
        }
    });
    RemoteFetcher::Limits limits;
    limits.perHost = 1;
    RemoteFetcher f({}, limits);
    for (qint64 id = 1; id <= 2; ++id)
        f.enqueue(request(id, silent.url(QString::number(id))));
    QTRY_COMPARE(asked, QStringList{u"GET /1 HTTP/1.1"_s});
    f.forget(1);
    QTRY_COMPARE(asked, (QStringList{u"GET /1 HTTP/1.1"_s, u"GET /2 HTTP/1.1"_s}));
    QVERIFY(!f.take(1));
}

void TestRemoteFetch::sixAtOnceOnOneHost()
{
    Silent silent;
    QVERIFY(silent.server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&silent.server, &QTcpServer::newConnection, &silent.server, [&] {
        while (silent.server.hasPendingConnections()) {
            silent.server.nextPendingConnection()->setParent(&silent.server);
            ++connections;
        }
    });
    RemoteFetcher f;
    for (qint64 id = 1; id <= 20; ++id)
        f.enqueue(request(id, silent.url(QString::number(id))));
    // Stopped a second after the sixth connection, well before any request would time out.
    int after = 0;
    std::function<void()> watch = [&] {
        if (connections >= 6 && ++after > 4)
            cu::noteStopSignal();
        else
            silent.s.pump.after(250, watch);
    };
    silent.s.pump.after(250, watch);
    QVERIFY(!f.take(1));
    QCOMPARE(connections, 6);
}

// Pages on many hosts that all send the way to one slow host: those beyond that host's
// connections wait their turn, and are not given up as silent meanwhile.
void TestRemoteFetch::redirectedToOneHostNotTimedOut()
{
    Silent target;
    QVERIFY(target.server.listen(QHostAddress::LocalHost));
    // Each answer a byte every 5 s, 50 s in all.
    QList<QPointer<QTcpSocket>> peers;
    std::function<void(QPointer<QTcpSocket>, int)> drip = [&](QPointer<QTcpSocket> peer, int left) {
        if (!peer || left == 0)
            return;
        peer->write("x");
        target.s.pump.after(5000, [&drip, peer, left] { drip(peer, left - 1); });
    };
    connect(&target.server, &QTcpServer::newConnection, &target.server, [&] {
        while (target.server.hasPendingConnections()) {
            QPointer<QTcpSocket> peer = target.server.nextPendingConnection();
            peers.append(peer);
            connect(peer, &QTcpSocket::readyRead, peer, [&drip, peer] {
                peer->readAll();
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 10\r\n\r\n");
                drip(peer, 10);
            });
        }
    });
    const QByteArray to = target.url(u"p"_s).toLatin1();
    cu::test::HttpPeer redirector([&to](const QByteArray &) {
        return cu::test::HttpPeer::Answer{"HTTP/1.1 301 Moved\r\nLocation: " + to +
                                          "\r\nContent-Length: 0\r\n\r\n"};
    });
    RemoteFetcher::Limits limits;
    limits.lookup = [](const QString &host) {
        return host.endsWith(u".example.test"_s) ? QStringList{u"127.0.0.1"_s} : QStringList();
    };
    RemoteFetcher f({}, limits);
    constexpr int pages = 8;
    for (qint64 id = 1; id <= pages; ++id)
        f.enqueue(request(id, u"http://h%1.example.test:%2/"_s.arg(id).arg(redirector.port())));
    for (qint64 id = 1; id <= pages; ++id) {
        const auto r = f.take(id);
        QVERIFY(r);
        QVERIFY2(r->outcome == Outcome::Fetched, qPrintable(r->reason));
    }
}

void TestRemoteFetch::passwordNeverShown()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    const int closed = cu::test::freePort();
    RemoteFetcher f({}, withLookup());
    const QStringList urls{
        web_.url(u"/weg.html"_s).replace(u"http://"_s, u"http://beheer:geheim@"_s),
        u"http://beheer:geheim@127.0.0.1:%1/"_s.arg(closed),
        u"http://beheer:geheim@geen-server.invalid/"_s,
    };
    for (qsizetype i = 0; i < urls.size(); ++i)
        f.enqueue(request(i, urls[i]));
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const auto r = f.take(i);
        QVERIFY(r);
        QCOMPARE(r->outcome, Outcome::Failed);
        QVERIFY2(!r->reason.contains(u"geheim"_s), qPrintable(r->reason));
        QVERIFY(!shownAddress(r->finalUrl).contains(u"geheim"_s));
        QVERIFY(shownAddress(r->finalUrl).contains(u"beheer@"_s));
    }
}

void TestRemoteFetch::shortPasswordLeavesTheReason_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    const QByteArray found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    const QByteArray ftp = "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/a\r\n\r\n";
    // The server's phrase holds the "o": it is left out, the status code still reads.
    QTest::newRow("o, 404") << u"o"_s << found << u"404 …"_s;
    QTest::newRow("4, 404") << u"4"_s << found << u"404 Not Found"_s;
    QTest::newRow("a, a redirect to ftp:") << u"a"_s << ftp << u"redirected to a ftp: address"_s;
    QTest::newRow("from, curl's words")
        << u"from"_s << QByteArray() << u"Empty reply from server"_s;
    // What the server says is its own: where it gives the password back, none of it is shown.
    QTest::newRow("geheim, said back as a word")
        << u"geheim"_s
        << QByteArray("HTTP/1.1 403 Not for geheim, sorry\r\nContent-Length: 0\r\n\r\n")
        << u"403 …"_s;
    QTest::newRow("hunter2, said back inside a word")
        << u"hunter2"_s << QByteArray("HTTP/1.1 403 Bad tokenhunter2\r\nContent-Length: 0\r\n\r\n")
        << u"403 …"_s;
    QTest::newRow("hunter2, said back in capitals")
        << u"hunter2"_s << QByteArray("HTTP/1.1 403 BAD HUNTER2\r\nContent-Length: 0\r\n\r\n")
        << u"403 …"_s;
    QTest::newRow("hunter2, in the Content-Encoding")
        << u"hunter2"_s
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: tokenhunter2\r\nContent-Length: "
                      "0\r\n\r\n")
        << u"the body could not be decoded: Content-Encoding … is not supported"_s;
}

// What the server says is left out of a reason where it holds the password; the program's own
// words never lose the password's letters.
void TestRemoteFetch::shortPasswordLeavesTheReason()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer(
        [&answer](const QByteArray &) { return cu::test::HttpPeer::Answer(answer); });
    QUrl url(peer.url(u"/p"_s));
    url.setUserName(u"beheer"_s);
    url.setPassword(password);
    RemoteFetcher f;
    f.enqueue({1, url, {}, {}, 0});
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, reason);
}

void TestRemoteFetch::basicCredentialSaidBack_data()
{
    QTest::addColumn<QByteArray>("phrase");
    QTest::addColumn<QString>("reason");
    // base64("beheer:geheim"), as the Authorization header carried it.
    QTest::newRow("the credential")
        << QByteArray("Not Found for YmVoZWVyOmdlaGVpbQ==") << u"404 …"_s;
    QTest::newRow("without its padding")
        << QByteArray("Not Found for YmVoZWVyOmdlaGVpbQ") << u"404 …"_s;
    // base64's case counts: in capitals it is another text, and stays.
    QTest::newRow("in capitals, no credential") << QByteArray("Not Found for YMVOZWVYOMDLAGVPBQ==")
                                                << u"404 Not Found for YMVOZWVYOMDLAGVPBQ=="_s;
}

// A server that quotes the Basic credential it was sent back in its answer gets "…" for it.
void TestRemoteFetch::basicCredentialSaidBack()
{
    QFETCH(QByteArray, phrase);
    QFETCH(QString, reason);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    using cu::test::HttpPeer;
    HttpPeer peer([&phrase](const QByteArray &request) {
        if (HttpPeer::header(request, "Authorization").isEmpty())
            return HttpPeer::Answer{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                    "realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
                                    false};
        return HttpPeer::Answer{"HTTP/1.1 404 " + phrase + "\r\nContent-Length: 0\r\n\r\n"};
    });
    RemoteFetcher f;
    f.enqueue(request(1, peer.url(u"/"_s).replace(u"http://"_s, u"http://beheer:geheim@"_s)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(peer.requests().size(), 2);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, reason);
}

// Basic credentials go only after a 401 asked for them, and never to another port.
void TestRemoteFetch::credentialsOnlyAfterAChallengeAndOnlyThere()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    using cu::test::HttpPeer;
    HttpPeer other([](const QByteArray &) {
        return HttpPeer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    });
    HttpPeer asking([&other](const QByteArray &request) {
        if (HttpPeer::header(request, "Authorization").isEmpty())
            return HttpPeer::Answer{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                    "realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
                                    false};
        return HttpPeer::Answer{"HTTP/1.1 302 Found\r\nLocation: " + other.url(u"/b"_s).toLatin1() +
                                "\r\nContent-Length: 0\r\n\r\n"};
    });
    RemoteFetcher f;
    f.enqueue(request(1, asking.url(u"/a"_s).replace(u"http://"_s, u"http://beheer:geheim@"_s)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(asking.requests().size(), 2);
    QCOMPARE(HttpPeer::header(asking.requests().at(0), "Authorization"), QByteArray());
    QCOMPARE(HttpPeer::header(asking.requests().at(1), "Authorization"),
             "Basic " + QByteArray("beheer:geheim").toBase64());
    QCOMPARE(other.requests().size(), 1);
    QCOMPARE(HttpPeer::header(other.requests().at(0), "Authorization"), QByteArray());
}

void TestRemoteFetch::proxyOfTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("viaProxy");
    QTest::newRow("http_proxy") << QByteArray() << true;
    QTest::newRow("the host in no_proxy") << QByteArray("www.example.test") << false;
}

// http_proxy and no_proxy of the environment, as every other program here honours them.
void TestRemoteFetch::proxyOfTheEnvironment()
{
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, viaProxy);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    const auto answer = [](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    };
    cu::test::HttpPeer proxy(answer);
    cu::test::HttpPeer direct(answer);
    qputenv("http_proxy", proxy.url(QString()).toLatin1());
    qputenv("no_proxy", noProxy);
    RemoteFetcher f({}, withLookup());
    f.enqueue(request(1, u"http://www.example.test:%1/p"_s.arg(direct.port())));
    const auto r = f.take(1);
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(proxy.requests().size(), viaProxy ? 1 : 0);
    QCOMPARE(direct.requests().size(), viaProxy ? 0 : 1);
    if (viaProxy)
        QVERIFY(proxy.requests().at(0).startsWith(
            u"GET http://www.example.test:%1/p HTTP/1.1"_s.arg(direct.port()).toLatin1()));
}

void TestRemoteFetch::proxyPasswordNeverShown_data()
{
    QTest::addColumn<QByteArray>("proxy");
    QTest::newRow("unknown scheme") << QByteArray("htp://beheer:geheim@127.0.0.1:3128");
    QTest::newRow("bad syntax") << QByteArray("http://beheer:geheim@[::1:3128");
}

// curl's own message quotes the proxy of the environment whole.
void TestRemoteFetch::proxyPasswordNeverShown()
{
    QFETCH(QByteArray, proxy);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    qputenv("http_proxy", proxy);
    RemoteFetcher f;
    f.enqueue(request(1, web_.url(u"/pagina.html"_s)));
    const auto r = f.take(1);
    qunsetenv("http_proxy");
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QVERIFY2(!r->reason.contains(u"geheim"_s), qPrintable(r->reason));
}

// Only a body whose transfer ended as its framing says, and whose decoder reached the end of its
// stream, is a page; each other failure its own reason.
void TestRemoteFetch::answersRefused_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("endless");
    QTest::addColumn<QString>("reason"); // empty: fetched whole
    const QByteArray text = someText();
    const QByteArray gz = compressed(text, 31);
    const QByteArray zl = compressed(text, 15);
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    const auto length = [](const QByteArray &b) -> QByteArray {
        return "Content-Length: " + QByteArray::number(b.size()) + "\r\n\r\n";
    };
    QTest::newRow("gzip whole") << ok + "Content-Encoding: gzip\r\n" + length(gz) + gz
                                << QByteArray() << QString();
    QTest::newRow("raw deflate whole")
        << ok + "Content-Encoding: deflate\r\nConnection: close\r\n\r\n" + compressed(text, -15)
        << QByteArray() << QString();
    QTest::newRow("gzip, its length, half the stream")
        << ok + "Content-Encoding: gzip\r\n" + length(gz) + gz.left(gz.size() / 2) << QByteArray()
        << kCutOff;
    QTest::newRow("gzip without a length, half the stream, closed")
        << ok + "Content-Encoding: gzip\r\nConnection: close\r\n\r\n" + gz.left(gz.size() / 2)
        << QByteArray() << kCutOff;
    QTest::newRow("deflate, its length, half the stream")
        << ok + "Content-Encoding: deflate\r\n" + length(zl) + zl.left(zl.size() / 2)
        << QByteArray() << kCutOff;
    QTest::newRow("chunked without the last chunk")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(100, 16) + "\r\n" +
               text.left(100) + "\r\n"
        << QByteArray() << kCutOff;
    QTest::newRow("identity, its length not reached")
        << ok + length(text) + text.left(100) << QByteArray() << kCutOff;
    // A body of two gzip members, its chunks cut so that one ends with the first byte of the
    // second member's magic.
    const QByteArray first = compressed(text.left(text.size() / 2), 31);
    const QByteArray second = compressed(text.mid(text.size() / 2), 31);
    const auto chunked = [&ok](const QList<QByteArray> &chunks) -> QByteArray {
        QByteArray b = ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (const QByteArray &c : chunks)
            b += QByteArray::number(c.size(), 16) + "\r\n" + c + "\r\n";
        return b + "0\r\n\r\n";
    };
    QTest::newRow("two gzip members, a chunk ending in the second's magic")
        << chunked({first + second.left(1), second.mid(1)}) << QByteArray() << QString();
    QTest::newRow("two gzip members, a chunk ending in the second's header")
        << chunked({first + second.left(5), second.mid(5)}) << QByteArray() << QString();
    QTest::newRow("gzip, half of another member at the end")
        << chunked({first + second.left(second.size() / 2)}) << QByteArray() << kCutOff;
    QTest::newRow("gzip, another member damaged")
        << chunked({gz + "\x1f\x8b\x08" + QByteArray(20, 'x')}) << QByteArray()
        << u"the body could not be decoded: its gzip data is damaged"_s;
    // Other bytes after the end (a stray newline, padding) are no part of the page, as browsers
    // take it, and neither is what comes after them.
    QTest::newRow("gzip, other bytes after the stream")
        << ok + "Content-Encoding: gzip\r\n" + length(gz + "\nniet meer") + gz + "\nniet meer"
        << QByteArray() << QString();
    QTest::newRow("deflate, other bytes after the stream")
        << ok + "Content-Encoding: deflate\r\n" + length(zl + "\nniet meer") + zl + "\nniet meer"
        << QByteArray() << QString();
    QTest::newRow("gzip, a lone first byte of the magic at the end")
        << chunked({gz + "\x1f"}) << QByteArray() << QString();
    QTest::newRow("gzip, the first byte of the magic, then other bytes")
        << chunked({gz + "\x1f", "\n"}) << QByteArray() << QString();
    QTest::newRow("gzip, other bytes, then a member")
        << chunked({gz + "\n", second}) << QByteArray() << QString();
    QTest::newRow("gzip damaged") << ok + "Content-Encoding: gzip\r\n" + length(gz) + gz.left(10) +
                                         QByteArray(gz.size() - 10, 'x')
                                  << QByteArray()
                                  << u"the body could not be decoded: its gzip data is damaged"_s;
    QTest::newRow("an encoding not asked for")
        << ok + "Content-Encoding: br\r\n" + length(text) + text << QByteArray()
        << u"the body could not be decoded: Content-Encoding br is not supported"_s;
    QTest::newRow("an error page without end")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n")
        << QByteArray(4096, 'x') << u"404 Not Found"_s;
    QTest::newRow("header lines without end")
        << QByteArray("HTTP/1.1 200 OK\r\n") << "Set-Cookie: a=" + QByteArray(1000, 'x') + "\r\n"
        << u"the headers were larger than 256 KiB"_s;
    QTest::newRow("one header line without end")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Taal: ") << QByteArray(4096, 'a')
        << u"the headers were larger than 256 KiB"_s;
}

void TestRemoteFetch::answersRefused()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, endless);
    QFETCH(QString, reason);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer(
        [&](const QByteArray &) { return cu::test::HttpPeer::Answer(answer, true, endless); });
    RemoteFetcher f;
    f.enqueue(request(1, peer.url(u"/p.txt"_s), 1 << 20));
    const QDateTime start = s.clock.now();
    const auto r = f.take(1);
    QVERIFY(r);
    if (reason.isEmpty()) {
        QCOMPARE(r->reason, QString());
        QCOMPARE(r->outcome, Outcome::Fetched);
        QCOMPARE(r->content.sha256, sha256(someText()));
        return;
    }
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, reason);
    QVERIFY(start.secsTo(s.clock.now()) < 30); // not by the timeout
}

void TestRemoteFetch::emptyCompressedBodyFetched_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::newRow("gzip, length 0")
        << QByteArray("Content-Encoding: gzip\r\nContent-Length: 0\r\n");
    QTest::newRow("deflate, chunked")
        << QByteArray("Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n");
}

// No byte at all, ended as its framing says: an empty page, not a stream cut short.
void TestRemoteFetch::emptyCompressedBodyFetched()
{
    QFETCH(QByteArray, framing);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([&](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" +
                                          framing + "\r\n");
    });
    RemoteFetcher f;
    f.enqueue(request(1, peer.url(u"/leeg.txt"_s), 1 << 20));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, QString());
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(r->length, 0);
    QCOMPARE(r->content.sha256, sha256(QByteArray()));
}

void TestRemoteFetch::http2AnswersRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("whole") << u"whole"_s << QString();
    QTest::newRow("RST_STREAM after half the data") << u"rst"_s << kCutOff;
    QTest::newRow("END_STREAM before its length") << u"short"_s << kCutOff;
    QTest::newRow("half a gzip stream, END_STREAM") << u"halfgzip"_s << kCutOff;
}

void TestRemoteFetch::http2AnswersRefused()
{
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::H2Peer peer;
    QString error;
    QVERIFY2(peer.start(pki_.serverCert, pki_.serverKey, mode, &error), qPrintable(error));
    RemoteFetcher f(QSslCertificate::fromPath(pki_.caCert), withLookup());
    f.enqueue(request(1, peer.url(u"/p.txt"_s), 1 << 20));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, reason);
    if (reason.isEmpty()) {
        QCOMPARE(r->outcome, Outcome::Fetched);
        QCOMPARE(r->length, 48890);
    }
}

// A validator is a field value to send back: one that could end the line or carry a second
// header, or is larger than any server needs, is not kept.
void TestRemoteFetch::validatorsKeptOnlyWhenValid_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QString>("etagKept");
    QTest::addColumn<QString>("lastModifiedKept");
    const QByteArray date = "Tue, 01 Dec 2026 08:30:15 GMT";
    const QString dateText = QString::fromLatin1(date);
    QTest::newRow("valid") << QByteArray("\"abc\"") << date << u"\"abc\""_s << dateText;
    QTest::newRow("ETag with CR") << QByteArray("\"a\rX-Injected: yes\"") << date << QString()
                                  << dateText;
    QTest::newRow("ETag of 20 KB")
        << "\"" + QByteArray(20000, 'e') + "\"" << date << QString() << dateText;
    QTest::newRow("Last-Modified with CR")
        << QByteArray("\"abc\"") << date + "\rX-Injected: yes" << u"\"abc\""_s << QString();
}

void TestRemoteFetch::validatorsKeptOnlyWhenValid()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QString, etagKept);
    QFETCH(QString, lastModifiedKept);
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([&](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nETag: " + etag +
                                          "\r\nLast-Modified: " + lastModified +
                                          "\r\nContent-Length: 2\r\n\r\nok");
    });
    RemoteFetcher f;
    f.enqueue(request(1, peer.url(u"/p"_s)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, QString());
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(r->etag, etagKept);
    QCOMPARE(r->lastModified, lastModifiedKept);
}

// What an older version stored unchecked never reaches the wire.
void TestRemoteFetch::invalidValidatorNeverSent()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    RemoteFetcher f;
    f.enqueue({1, QUrl(peer.url(u"/p"_s)), u"\"a\r\nX-Injected: yes\""_s,
               u"Tue, 01 Dec 2026 08:30:15 GMT"_s, 0});
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(peer.requests().size(), 1);
    QVERIFY2(!peer.requests().at(0).contains("X-Injected"), peer.requests().at(0).constData());
    QCOMPARE(cu::test::HttpPeer::header(peer.requests().at(0), "If-None-Match"), QByteArray());
}

// A server that answers 400 to the validators it once sent is asked once more without them.
void TestRemoteFetch::refusedValidatorsAskedAgainWithout()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([](const QByteArray &request) {
        if (!cu::test::HttpPeer::header(request, "If-None-Match").isEmpty())
            return cu::test::HttpPeer::Answer(
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return cu::test::HttpPeer::Answer(
            "HTTP/1.1 200 OK\r\nETag: \"nieuw\"\r\nContent-Length: 2\r\n\r\nok");
    });
    RemoteFetcher f;
    f.enqueue({1, QUrl(peer.url(u"/p"_s)), u"\"oud\""_s, {}, 0});
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->reason, QString());
    QCOMPARE(r->outcome, Outcome::Fetched);
    QCOMPARE(r->etag, u"\"nieuw\""_s);
    QCOMPARE(peer.requests().size(), 2);
}

// A 304 to a question that named no version says nothing about the page.
void TestRemoteFetch::unaskedNotModifiedRefused()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    cu::test::HttpPeer peer([](const QByteArray &) {
        return cu::test::HttpPeer::Answer("HTTP/1.1 304 Not Modified\r\n\r\n");
    });
    RemoteFetcher f;
    f.enqueue(request(1, peer.url(u"/p"_s)));
    const auto r = f.take(1);
    QVERIFY(r);
    QCOMPARE(r->outcome, Outcome::Failed);
    QCOMPARE(r->reason, u"304 Not Modified to a request without validators"_s);
}

// The validators name a version of the address that gave them: a hop elsewhere gets the plain
// question, one to that address (back to it, or on to it) asks with them.
void TestRemoteFetch::validatorsOnlyToTheirAddress()
{
    cu::test::Sandbox s;
    s.pump.setRealWait(std::chrono::milliseconds(1));
    using cu::test::HttpPeer;
    int askedA = 0;
    HttpPeer peer([&askedA](const QByteArray &request) {
        const bool conditional = !HttpPeer::header(request, "If-None-Match").isEmpty() ||
                                 !HttpPeer::header(request, "If-Modified-Since").isEmpty();
        if (request.startsWith("GET /a ") && ++askedA == 1)
            return HttpPeer::Answer("HTTP/1.1 302 Found\r\nLocation: /c\r\n\r\n");
        if (request.startsWith("GET /c "))
            return HttpPeer::Answer("HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\n");
        if (request.startsWith("GET /p "))
            return HttpPeer::Answer("HTTP/1.1 301 Moved\r\nLocation: /q\r\n\r\n");
        if (conditional)
            return HttpPeer::Answer("HTTP/1.1 304 Not Modified\r\n\r\n");
        return HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    const QString etag = u"\"v1\""_s, date = u"Tue, 01 Dec 2026 08:30:15 GMT"_s;
    RemoteFetcher f;
    f.enqueue({1, QUrl(peer.url(u"/p"_s)), etag, date, 0});
    const auto moved = f.take(1);
    QVERIFY(moved);
    QCOMPARE(moved->reason, QString());
    QCOMPARE(moved->outcome, Outcome::Fetched);
    f.enqueue({2, QUrl(peer.url(u"/a"_s)), etag, date, 0});
    const auto back = f.take(2);
    QVERIFY(back);
    QCOMPARE(back->reason, QString());
    QCOMPARE(back->outcome, Outcome::Unchanged);
    f.enqueue({3, QUrl(peer.url(u"/p"_s)), etag, date, 0}, peer.url(u"/q"_s));
    const auto onTo = f.take(3);
    QVERIFY(onTo);
    QCOMPARE(onTo->reason, QString());
    QCOMPARE(onTo->outcome, Outcome::Unchanged);

    QStringList asked;
    for (const QByteArray &r : peer.requests())
        asked << QString::fromLatin1(r.left(r.indexOf(' ', 4))) + u' ' +
                     QString::fromLatin1(HttpPeer::header(r, "If-None-Match")) + u'|' +
                     QString::fromLatin1(HttpPeer::header(r, "If-Modified-Since"));
    QCOMPARE(asked, (QStringList{u"GET /p "_s + etag + u'|' + date, u"GET /q |"_s,
                                 u"GET /a "_s + etag + u'|' + date, u"GET /c |"_s,
                                 u"GET /a "_s + etag + u'|' + date, u"GET /p |"_s,
                                 u"GET /q "_s + etag + u'|' + date}));
}

QTEST_GUILESS_MAIN(TestRemoteFetch)
#include "tst_remotefetch.moc"
