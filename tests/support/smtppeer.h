#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace cu::test
{

// A scripted SMTP server on 127.0.0.1 (a free port). It records every byte each connection sends
// it and answers by the behaviour given for that connection.
class SmtpPeer : public QObject
{
    Q_OBJECT
public:
    enum class Behaviour {
        Normal,              // 220, 250s, 354, 250 after the end mark, 221 on QUIT and close
        RefuseRcpt,          // as Normal, but 550 to RCPT
        DeferRcpt,           // as Normal, but 451 to RCPT
        SilentAfterGreeting, // 220, then never a word
        SplitGreeting,       // "220-" and "220 " in two pieces, then as Normal; a command before
                             // the second gets 503
        CloseAfterMail,      // closes the connection once MAIL FROM arrived
        SlowReader,          // stops reading once DATA is answered, until resumeReading()
        RefuseGreeting,      // 554 instead of the greeting, then as Normal
        LongGreeting,        // a greeting line of 64 KiB, line end included, then as Normal
        FloodLine,           // "220 " and then bytes without a line end, as fast as they go
        FloodLines,          // "220-..." lines without a last one, as fast as they go
        MultiLineReplies,    // as Normal, but HELO and MAIL FROM get replies of several lines,
                             // written in two pieces; a command before the last line gets 503
        SlowVerdict,         // as Normal, but the end mark is answered 20 s of virtual time later
        NoVerdict,           // as Normal, but the end mark is never answered
        CloseAfterDot,       // as Normal, but closes the connection when the end mark arrived
        Mute,                // never a word, as a server in a TLS handshake that stalls
        DeferData,           // as Normal, but 451 after the end mark, and nothing delivered
        ForwardRcpt,         // as Normal, but 251 (not local, will forward) to RCPT
    };

    explicit SmtpPeer(QObject *parent = nullptr);
    // Listening on another loopback address, such as ::1.
    explicit SmtpPeer(const QHostAddress &on, QObject *parent = nullptr);
    ~SmtpPeer() override;

    quint16 port() const { return server_.serverPort(); }
    // "127.0.0.1:PORT", for the mailserver setting.
    QString address() const;

    // Behaviour of the connections in the order they come; later ones take the last entry.
    void setBehaviours(const QList<Behaviour> &behaviours) { behaviours_ = behaviours; }

    int connections() const { return int(conns_.size()); }
    // Every byte connection i (from 0) sent.
    QByteArray received(int i) const;
    // The mail texts that connection i delivered, without the end mark and with dot-stuffing
    // undone.
    QList<QByteArray> messages(int i) const;
    // Connection i is still open on the peer's side.
    bool isOpen(int i) const;
    // Lets a SlowReader connection read again.
    void resumeReading();
    // Drops every connection at once, without a word.
    void dropConnections();

private:
    struct Conn;
    void onConnection();
    void onReadyRead(Conn *c);
    void onLine(Conn *c, const QByteArray &line);
    void reply(Conn *c, const QByteArray &line);
    // Keeps writing chunk whenever the last one has gone out, until the connection ends.
    void flood(Conn *c, const QByteArray &chunk);
    // The first lines now and the last one a moment later, as a slow server writes them.
    void replyInTwoPieces(Conn *c, const QByteArray &first, const QByteArray &last);

    QTcpServer server_;
    QList<Behaviour> behaviours_{Behaviour::Normal};
    QList<Conn *> conns_;
};

} // namespace cu::test
