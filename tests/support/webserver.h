#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cu::test
{

// nginx from Debian's package, run as the current user on free ports of 127.0.0.1 with a
// configuration written into its own directory (logs, pid and temporary files there too). It
// serves the files under root() with gzip on; https when given a certificate, with HTTP/2.
class WebServer
{
public:
    struct Options {
        QString certificate; // PEM; with the key, an https port besides the http one
        QString key;
        // More of the server block, e.g. "location = /a { return 301 /b; }"; {port} stands for
        // the http port.
        QByteArray locations;
        int httpPorts = 1; // more: the same pages on further ports, each a host of its own
    };
    WebServer() = default;
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // False (and error) when nginx is missing or does not come up.
    bool start(const QString &dir, const Options &options, QString *error = nullptr);
    void stop();

    QString root() const;
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    // "http://127.0.0.1:PORT" + path (PORT the server-th http port), "https://localhost:TLSPORT"
    // + path.
    QString url(const QString &path, int server = 0) const;
    QString tlsUrl(const QString &path) const;

    // Writes a file under root() with the given modification time (now when invalid).
    bool put(const QString &path, const QByteArray &body, const QDateTime &mtime = {}) const;

    // One line per request: "STATUS PATH IF-NONE-MATCH|IF-MODIFIED-SINCE|USER-AGENT|PROTOCOL|GZIP",
    // empty for a header not sent; GZIP is the compression ratio, empty when not compressed.
    QStringList accessLog() const;

private:
    QProcess process_;
    QString dir_;
    int port_ = 0;
    QList<int> morePorts_;
    int tlsPort_ = 0;
};

// A port of 127.0.0.1 nothing listens on at the moment.
int freePort();

} // namespace cu::test
