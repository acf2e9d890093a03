#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <utility>

namespace cu::test
{

// A scripted HTTP/1.1 server on 127.0.0.1 for the answers a real one never gives: each request
// (up to its blank line) is answered by the script, on the test's thread, as its events run.
class HttpPeer
{
public:
    struct Answer {
        Answer(QByteArray b, bool c = true, QByteArray e = {})
            : bytes(std::move(b)), close(c), endless(std::move(e))
        {
        }
        QByteArray bytes;
        bool close = true; // after bytes; else the connection stays for the next request
        // Written again and again after bytes, as fast as the client reads, until it leaves.
        QByteArray endless;
    };
    using Script = std::function<Answer(const QByteArray &request)>;
    explicit HttpPeer(Script script);
    HttpPeer(const HttpPeer &) = delete;
    HttpPeer &operator=(const HttpPeer &) = delete;

    // "http://127.0.0.1:PORT" + path.
    QString url(const QString &path) const;
    int port() const { return server_.serverPort(); }
    // Every request as it came, header lines included.
    const QList<QByteArray> &requests() const { return requests_; }
    // The value of a header in a request, empty when not sent.
    static QByteArray header(const QByteArray &request, const QByteArray &name);

private:
    Script script_;
    QTcpServer server_;
    QList<QByteArray> requests_;
};

// tests/support/h2peer.py: a scripted HTTP/2 server over TLS (ALPN h2) on 127.0.0.1 with the
// given certificate, answering every request with a page of text as the mode says ("whole",
// "rst", "short", "halfgzip"; see the script). Needs python3-h2.
class H2Peer
{
public:
    H2Peer() = default;
    ~H2Peer();
    H2Peer(const H2Peer &) = delete;
    H2Peer &operator=(const H2Peer &) = delete;
    // False (and error) when it does not come up.
    bool start(const QString &cert, const QString &key, const QString &mode,
               QString *error = nullptr);
    // "https://localhost:PORT" + path.
    QString url(const QString &path) const;

private:
    QProcess process_;
    int port_ = 0;
};

} // namespace cu::test
