/*
 * Runs a private nginx for a test: start writes a configuration into the given directory, launches
 * the process and returns once the first http port accepts a connection. After that the directory
 * is the channel between test and server: put stores files that nginx serves, and accessLog reads
 * back what it answered. The paths and URLs come from members that start fills in, so start comes
 * first. The destructor ends the process through stop.
 */
#include "support/webserver.h"

#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace cu::test
{

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

WebServer::~WebServer()
{
    stop();
}

void WebServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A polite end first, with five seconds to finish; the last wait collects a killed process.
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(2000);
}

bool WebServer::start(const QString &dir, const Options &options, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // With directories given, findExecutable searches only those, not PATH.
    const QString nginx = QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    if (nginx.isEmpty())
        return fail(u"nginx is not installed"_s);
    dir_ = dir;
    QDir().mkpath(dir + u"/www"_s);
    QDir().mkpath(dir + u"/tmp"_s);
    port_ = freePort();
    morePorts_.clear();
    // freePort lets go of its port on return, so a later call may give the same number; repeats
    // are drawn again. With httpPorts 3 the loop stops at two extra ports.
    while (morePorts_.size() + 1 < options.httpPorts) {
        const int port = freePort();
        if (port != port_ && !morePorts_.contains(port))
            morePorts_ << port;
    }
    const bool tls = !options.certificate.isEmpty();
    tlsPort_ = tls ? freePort() : 0;
    const QByteArray d = dir.toUtf8();
    // In the foreground nginx stays the direct child of process_, so its state and terminate
    // concern the server itself.
    QByteArray conf = "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                      "/error.log info;\n";
    // As root nginx would hand its workers to nobody, who cannot read the test's directory.
    if (geteuid() == 0)
        conf += "user root;\n";
    // escape=none logs a header not sent as empty instead of "-".
    conf += "events { worker_connections 1024; }\n"
            "http {\n"
            "  types { text/html html; text/plain txt; }\n"
            "  default_type application/octet-stream;\n"
            "  log_format probe escape=none '$status $request_uri $http_if_none_match|"
            "$http_if_modified_since|$http_user_agent|$server_protocol|$gzip_ratio';\n"
            "  access_log " +
            d + "/access.log probe;\n";
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += "  " + QByteArray(kind) + "_temp_path " + d + "/tmp/" + kind + ";\n";
    // A minimum length of 1 lets even tiny bodies be compressed; nginx always includes text/html,
    // so only text/plain is named.
    conf += "  gzip on;\n  gzip_min_length 1;\n  gzip_types text/plain;\n"
            "  keepalive_requests 100000;\n"
            "  server {\n"
            "    listen 127.0.0.1:" +
            QByteArray::number(port_) + ";\n";
    for (const int port : std::as_const(morePorts_))
        conf += "    listen 127.0.0.1:" + QByteArray::number(port) + ";\n";
    if (tls)
        conf += "    listen 127.0.0.1:" + QByteArray::number(tlsPort_) +
                " ssl http2;\n"
                "    ssl_certificate " +
                options.certificate.toUtf8() + ";\n    ssl_certificate_key " +
                options.key.toUtf8() + ";\n";
    QByteArray locations = options.locations;
    locations.replace("{port}", QByteArray::number(port_));
    conf += "    root " + d + "/www;\n" + locations + "\n  }\n}\n";
    QFile f(dir + u"/nginx.conf"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(conf) != conf.size())
        return fail(u"cannot write nginx.conf"_s);
    // Closing flushes the buffer, so nginx reads the whole configuration.
    f.close();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(nginx,
                   {u"-p"_s, dir, u"-e"_s, dir + u"/error.log"_s, u"-c"_s, dir + u"/nginx.conf"_s});
    if (!process_.waitForStarted())
        return fail(u"nginx does not start: "_s + process_.errorString());
    // Up when it accepts a connection.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(200))
            return true;
        // waitForFinished is also the pause between two attempts. The state is checked first
        // because the wait returns false for a process that has already ended.
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(50)) {
            QFile log(dir + u"/error.log"_s);
            log.open(QIODevice::ReadOnly);
            return fail(u"nginx ended: "_s + QString::fromLocal8Bit(process_.readAll()) +
                        QString::fromLocal8Bit(log.readAll()));
        }
    }
    // The process is still running here; stop or the destructor ends it.
    return fail(u"nginx does not answer on its port"_s);
}

QString WebServer::root() const
{
    return dir_ + u"/www"_s;
}

QString WebServer::url(const QString &path, int server) const
{
    // Server 0 is port_, server 2 is morePorts_ at index 1; an index past the end gives port 0.
    return u"http://127.0.0.1:%1%2"_s.arg(server == 0 ? port_ : morePorts_.value(server - 1))
        .arg(path);
}

QString WebServer::tlsUrl(const QString &path) const
{
    return u"https://localhost:%1%2"_s.arg(tlsPort_).arg(path);
}

bool WebServer::put(const QString &path, const QByteArray &body, const QDateTime &mtime) const
{
    // The path is appended as it is, so it starts with a slash.
    const QString file = root() + path;
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        return false;
    f.close();
    // Set after the close, as a later flush would change the time again.
    return !mtime.isValid() || setFileTime(file, mtime);
}

QStringList WebServer::accessLog() const
{
    // nginx writes a request's line when it has answered it; the client may be a moment ahead.
    QFile f(dir_ + u"/access.log"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace cu::test
