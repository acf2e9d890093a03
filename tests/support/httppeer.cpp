/*
 * Serves scripted answers over plain HTTP from the test's own event loop, and over HTTP/2 from a
 * Python child process. In the first, each socket gathers bytes in its own buffer, and every
 * complete request is recorded and handed to the script. In the second, start() must succeed
 * before url() gives a usable address, since the child reports its port.
 */
#include "support/httppeer.h"

#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace cu::test
{

HttpPeer::HttpPeer(Script script) : script_(std::move(script))
{
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket *c = server_.nextPendingConnection()) {
            c->setParent(&server_);
            auto pending = std::make_shared<QByteArray>();
            auto endless = std::make_shared<QByteArray>();
            QObject::connect(c, &QTcpSocket::bytesWritten, c, [c, endless] {
                // Tops up only while little is queued, so a slow client cannot make the buffer
                // grow without bound: with 1000 endless bytes, a copy is added below 69536
                // waiting.
                if (!endless->isEmpty() && c->bytesToWrite() < 4 * endless->size() + 65536)
                    c->write(*endless);
            });
            QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, pending, endless] {
                *pending += c->readAll();
                // One read may hold half a request or several; an unfinished one stays in pending
                // for the next read.
                for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                    const QByteArray request = pending->left(end + 4);
                    pending->remove(0, end + 4);
                    requests_ << request;
                    const Answer a = script_(request);
                    c->write(a.bytes);
                    if (!a.endless.isEmpty()) {
                        *endless = a.endless;
                        c->write(a.endless);
                    } else if (a.close) {
                        // Bytes already written are still sent before the socket closes; requests
                        // left in pending go unanswered.
                        c->disconnectFromHost();
                        return;
                    }
                }
            });
        }
    });
}

QString HttpPeer::url(const QString &path) const
{
    // The path is filled in last, so an escape in it such as %20 is not taken for a place marker.
    return u"http://127.0.0.1:%1%2"_s.arg(server_.serverPort()).arg(path);
}

QByteArray HttpPeer::header(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

H2Peer::~H2Peer()
{
    process_.kill();
    process_.waitForFinished(2000);
}

bool H2Peer::start(const QString &cert, const QString &key, const QString &mode, QString *error)
{
    process_.start(u"/usr/bin/python3"_s, {QStringLiteral(CU_H2PEER), cert, key, mode});
    if (process_.waitForStarted(5000)) {
        // A partial line loops for more; only the first whole line is looked at, and without a
        // port in it the start fails.
        while (process_.waitForReadyRead(10000)) {
            if (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT "))
                    port_ = line.mid(5).toInt();
                break;
            }
        }
    }
    if (port_ > 0)
        return true;
    if (error)
        *error = u"h2peer.py does not come up (python3-h2 missing?): "_s +
                 QString::fromLocal8Bit(process_.readAllStandardError());
    return false;
}

QString H2Peer::url(const QString &path) const
{
    return u"https://localhost:%1%2"_s.arg(port_).arg(path);
}

} // namespace cu::test
