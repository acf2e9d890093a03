#pragma once

#include "app/progress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace cu::mail
{

class Socket;

// The mail transport of the main window: the socket dsSocket1, the connection with its timeout and
// the reply-driven SMTP dialogue that delivers one mail per connection. It reads the settings
// record (mailserver, domain, afzender) and the text table of the current language.
class MailTransport : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPort = 25;
    static constexpr int kConnectTimeout = 30; // seconds
    static constexpr int kSendTimeout = 30;    // seconds a blocked send waits at most

    explicit MailTransport(ProgressList &list1, QObject *parent = nullptr);
    ~MailTransport() override;

    // Mail state, set by the dispatch before each connection.
    QString huidigeMailnaam;
    QString mailTekst;

    // Opens a new connection to the configured mail server (port 25, or the ":PORT" the setting
    // ends in) with a 30-second deadline; shows txtVerbindFout when it fails; always appends the
    // socket's "N=>text" line to the progress list. Returns once connected or failed.
    void ConnectMailServer();

    // 0 connected, 2 deadline passed, 4 the request failed at once.
    int ConnectSocket(Socket &socket, int port, const QString &host, int timeout);

    static bool IsDotAddr(const QString &host);
    static QString HaalVeld(const QString &text, const QString &separator, int n);

    Socket &dsSocket1() { return *socket_; }

    // Dialogue state, visible for tests.
    QString laatsteCommando;
    qint16 antwoordCode = 0;
    bool bezig = false;
    bool verbonden = false;
    bool zendKlaar = false;

    void SendSMTPCommand(Socket &socket, const QString &szCmd);
    void SendData(Socket &socket, const QByteArray &text);

private:
    void onDataArrived(const QByteArray &reply);
    // Ends the dialogue of a mail the server refused or that cannot be sent safely.
    void refuse(Socket &socket);
    void quit(Socket &socket);
    bool sendPiece(Socket &socket, const QByteArray &piece);
    QByteArray mailText() const;

    ProgressList &list1_;
    Socket *socket_;
};

} // namespace cu::mail
