#include "support/smtppeer.h"

#include "support/virtualclock.h"

#include <QPointer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace cu::test
{
namespace
{

// Linux falls back to delayed ACKs after a while; asking again after each read keeps them quick.
void quickAck(QTcpSocket *s)
{
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(int(s->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(s);
#endif
}

// The peer runs under a Sandbox, whose pump keeps the virtual time its delays are made of.
TestPump &testPump()
{
    auto *p = dynamic_cast<TestPump *>(&cu::pump());
    if (!p)
        qFatal("the SMTP peer runs only under a Sandbox");
    return *p;
}

} // namespace

struct SmtpPeer::Conn {
    QTcpSocket *socket = nullptr;
    Behaviour behaviour = Behaviour::Normal;
    QByteArray received;
    QByteArray pending; // bytes of an unfinished line
    bool inData = false;
    bool paused = false;
    bool replying = false; // the last line of a reply in two pieces is still to come
    QByteArray message;
    QList<QByteArray> messages;
};

SmtpPeer::SmtpPeer(QObject *parent) : SmtpPeer(QHostAddress(QHostAddress::LocalHost), parent)
{
}

SmtpPeer::SmtpPeer(const QHostAddress &on, QObject *parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &SmtpPeer::onConnection);
    if (!server_.listen(on, 0))
        qFatal("the SMTP peer cannot listen: %s", qPrintable(server_.errorString()));
    // A small receive window, inherited by every accepted connection, lets a reader that stops
    // reading hold up the sender after a few kilobytes instead of megabytes.
    const int window = 4096;
    ::setsockopt(int(server_.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
}

SmtpPeer::~SmtpPeer()
{
    for (Conn *c : std::as_const(conns_)) {
        c->socket->abort();
        delete c;
    }
}

QString SmtpPeer::address() const
{
    return u"127.0.0.1:"_s + QString::number(port());
}

QByteArray SmtpPeer::received(int i) const
{
    return i >= 0 && i < conns_.size() ? conns_.at(i)->received : QByteArray();
}

QList<QByteArray> SmtpPeer::messages(int i) const
{
    return i >= 0 && i < conns_.size() ? conns_.at(i)->messages : QList<QByteArray>();
}

bool SmtpPeer::isOpen(int i) const
{
    return i >= 0 && i < conns_.size() &&
           conns_.at(i)->socket->state() == QAbstractSocket::ConnectedState;
}

void SmtpPeer::resumeReading()
{
    for (Conn *c : std::as_const(conns_)) {
        if (c->paused) {
            c->paused = false;
            onReadyRead(c);
        }
    }
}

void SmtpPeer::dropConnections()
{
    for (Conn *c : std::as_const(conns_))
        c->socket->abort();
}

void SmtpPeer::onConnection()
{
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        auto *c = new Conn;
        c->socket = s;
        const qsizetype n = conns_.size();
        c->behaviour = behaviours_.isEmpty() ? Behaviour::Normal
                                             : behaviours_.at(qMin(n, behaviours_.size() - 1));
        conns_.append(c);
        // A small read buffer makes a paused reader push back on the sender.
        s->setReadBufferSize(4096);
        // Time is virtual and a wait costs no real time, so no byte may sit out TCP's real-time
        // delays on loopback: no Nagle on the replies, and an ACK at once for what arrived, so
        // neither side holds a small segment back for up to 40 ms.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
        if (c->behaviour == Behaviour::SplitGreeting) {
            replyInTwoPieces(c, "220-peer.test first line of the greeting", "220 peer.test ready");
        } else if (c->behaviour == Behaviour::RefuseGreeting) {
            reply(c, "554 peer.test no service");
        } else if (c->behaviour == Behaviour::LongGreeting) {
            reply(c, "220 " + QByteArray(64 * 1024 - 6, 'x'));
        } else if (c->behaviour == Behaviour::FloodLine) {
            s->write("220 ");
            flood(c, QByteArray(16 * 1024, 'x'));
        } else if (c->behaviour == Behaviour::FloodLines) {
            flood(c, QByteArray("220-" + QByteArray(60, 'x') + "\r\n").repeated(256));
        } else if (c->behaviour == Behaviour::Mute) {
            c->paused = true; // what arrives stays unread and unanswered
        } else {
            reply(c, "220 peer.test ready");
        }
    }
}

void SmtpPeer::reply(Conn *c, const QByteArray &line)
{
    c->socket->write(line + "\r\n");
}

void SmtpPeer::flood(Conn *c, const QByteArray &chunk)
{
    const auto more = [c, chunk] {
        if (c->socket->state() == QAbstractSocket::ConnectedState && c->socket->bytesToWrite() == 0)
            c->socket->write(chunk);
    };
    connect(c->socket, &QTcpSocket::bytesWritten, c->socket, more);
    more();
}

void SmtpPeer::replyInTwoPieces(Conn *c, const QByteArray &first, const QByteArray &last)
{
    reply(c, first);
    c->replying = true;
    // A second of virtual time later: by then the first piece has long been read.
    const QPointer<QTcpSocket> guard(c->socket);
    testPump().after(1000, [this, c, guard, last] {
        if (!guard)
            return;
        c->replying = false;
        reply(c, last);
    });
}

void SmtpPeer::onReadyRead(Conn *c)
{
    while (!c->paused && c->socket->bytesAvailable() > 0) {
        const QByteArray data = c->socket->readAll();
        quickAck(c->socket);
        c->received += data;
        c->pending += data;
        qsizetype lf;
        while (!c->paused && (lf = c->pending.indexOf('\n')) >= 0) {
            QByteArray line = c->pending.left(lf + 1);
            c->pending.remove(0, lf + 1);
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            onLine(c, line);
            if (c->socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }
}

void SmtpPeer::onLine(Conn *c, const QByteArray &line)
{
    if (c->inData) {
        if (line == ".") {
            c->inData = false;
            if (c->behaviour == Behaviour::DeferData) {
                c->message.clear();
                reply(c, "451 try again later");
                return;
            }
            c->messages << c->message;
            c->message.clear();
            if (c->behaviour == Behaviour::NoVerdict)
                return;
            if (c->behaviour == Behaviour::CloseAfterDot) {
                c->socket->disconnectFromHost();
                return;
            }
            if (c->behaviour == Behaviour::SlowVerdict) {
                const QPointer<QTcpSocket> guard(c->socket);
                testPump().after(20000, [this, c, guard] {
                    if (guard)
                        reply(c, "250 queued");
                });
                return;
            }
            reply(c, "250 queued");
        } else {
            c->message += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
        }
        return;
    }
    if (c->behaviour == Behaviour::SilentAfterGreeting)
        return;
    const QByteArray verb = line.left(4).toUpper();
    const bool multiLine = c->behaviour == Behaviour::MultiLineReplies;
    if (c->replying) {
        reply(c, "503 command before the end of the reply");
    } else if (verb == "HELO" || verb == "EHLO") {
        if (multiLine)
            replyInTwoPieces(c, "250-peer.test\r\n250-8BITMIME", "250 HELP");
        else
            reply(c, "250 peer.test");
    } else if (verb == "MAIL") {
        if (c->behaviour == Behaviour::CloseAfterMail) {
            c->socket->disconnectFromHost();
            return;
        }
        if (multiLine)
            replyInTwoPieces(c, "250-sender", "250 ok");
        else
            reply(c, "250 sender ok");
    } else if (verb == "RCPT") {
        reply(c, c->behaviour == Behaviour::RefuseRcpt    ? "550 no such user"
                 : c->behaviour == Behaviour::DeferRcpt   ? "451 try again later"
                 : c->behaviour == Behaviour::ForwardRcpt ? "251 user not local; will forward"
                                                          : "250 recipient ok");
    } else if (verb == "DATA") {
        c->inData = true;
        reply(c, "354 end with <CRLF>.<CRLF>");
        if (c->behaviour == Behaviour::SlowReader)
            c->paused = true;
    } else if (verb == "QUIT") {
        reply(c, "221 bye");
        c->socket->disconnectFromHost();
    } else {
        reply(c, "500 unknown command");
    }
}

} // namespace cu::test
