#include "mail/mailtransport.h"

#include "app/runtime.h"
#include "app/text.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtext.h"
#include "mail/socket.h"
#include "settings/instellingen.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

struct Server {
    QString host;
    int port;
};

// "host" or "host:PORT" with PORT from 1 to 65535; anything else is all host, on port 25.
Server splitServer(const QString &server)
{
    const qsizetype colon = server.lastIndexOf(u':');
    if (colon > 0 && !server.left(colon).contains(u':')) {
        const QString digits = server.mid(colon + 1).trimmed();
        static const QRegularExpression portForm(u"^[0-9]{1,5}$"_s);
        const int port = digits.toInt();
        if (portForm.match(digits).hasMatch() && port >= 1 && port <= 65535)
            return {server.left(colon), port};
    }
    return {server, MailTransport::kPort};
}

// A number from 0 to 255 written in its shortest plain decimal form.
bool passesNumberTest(const QString &part)
{
    static const QRegularExpression shortest(u"^(0|[1-9][0-9]{0,2})(\\.[0-9]*[1-9])?$"_s);
    const auto m = shortest.match(part);
    if (!m.hasMatch())
        return false;
    const int whole = m.captured(1).toInt();
    return whole < 255 || (whole == 255 && !m.hasCaptured(2));
}

// The number the first three characters spell: blanks skipped, reading stops at the first
// character that cannot continue it, 0 without digits.
qint16 replyCode(const QByteArray &reply)
{
    int value = 0;
    int sign = 1;
    bool started = false;
    for (char c : reply.left(3)) {
        if (c == ' ')
            continue;
        if (!started && (c == '-' || c == '+')) {
            sign = c == '-' ? -1 : 1;
            started = true;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            started = true;
        } else {
            break;
        }
    }
    return static_cast<qint16>(sign * value);
}

bool holdsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

} // namespace

MailTransport::MailTransport(ProgressList &list1, QObject *parent)
    : QObject(parent), list1_(list1), socket_(new Socket(this))
{
    connect(socket_, &Socket::connected, this, [this] { verbonden = true; });
    connect(socket_, &Socket::closed, this, [this] { verbonden = false; });
    connect(socket_, &Socket::readyToSend, this, [this] { zendKlaar = true; });
    connect(socket_, &Socket::dataArrived, this, &MailTransport::onDataArrived);
}

MailTransport::~MailTransport() = default;

void MailTransport::ConnectMailServer()
{
    const Server server = splitServer(settings::instellingen().mailserver);
    const int result = ConnectSocket(*socket_, server.port, server.host, kConnectTimeout);
    if (result != 0 && !programEnded())
        messageBoxes().show(lang::teksten().txtVerbindFout, lang::teksten().titel);
    list1_.addLine(QString::number(socket_->errorNumber()) + u"=>" + socket_->errorText());
}

int MailTransport::ConnectSocket(Socket &socket, int port, const QString &host, int timeout)
{
    socket.close();
    socket.setRemotePort(port);
    if (IsDotAddr(host))
        socket.setRemoteDotAddr(host);
    else
        socket.setRemoteHost(host);
    socket.clearError();
    verbonden = false;
    // A dialogue the previous server never finished must not make this one ignore its greeting,
    // and the QUIT that ended the previous one must not make this one ignore a refusal.
    bezig = false;
    if (laatsteCommando == u"QUIT")
        laatsteCommando.clear();
    if (!socket.connect())
        return 4;
    const QDateTime deadline = clock().now().addSecs(timeout);
    for (;;) {
        processPending();
        if (programEnded() || clock().now() >= deadline)
            return 2;
        // A fast server can greet, take the mail and close within one pass: that attempt
        // connected all the same.
        if (verbonden || socket.wasConnected())
            return 0;
    }
}

bool MailTransport::IsDotAddr(const QString &host)
{
    QString rest = trimBlanks(host);
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0 || !passesNumberTest(rest.left(dot)))
            return false;
        rest = rest.mid(dot + 1);
    }
    return passesNumberTest(rest);
}

QString MailTransport::HaalVeld(const QString &text, const QString &separator, int n)
{
    QString rest = text;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = rest.indexOf(separator);
        if (at < 0)
            return {};
        rest = rest.mid(at + separator.size());
    }
    const qsizetype at = rest.indexOf(separator);
    return at < 0 ? rest : rest.left(at);
}

void MailTransport::SendSMTPCommand(Socket &socket, const QString &szCmd)
{
    // A line break would end the command early and start another one of the text's choosing.
    if (holdsLineBreak(szCmd)) {
        refuse(socket);
        return;
    }
    laatsteCommando = HaalVeld(szCmd, u" "_s, 1);
    SendData(socket, szCmd.toUtf8() + "\r\n");
}

void MailTransport::SendData(Socket &socket, const QByteArray &text)
{
    // Pieces of at most the socket's bound, so a long mail text waits for the socket to drain
    // instead of being refused whole.
    qsizetype at = 0;
    do {
        const QByteArray piece = text.mid(at, Socket::kSendLimit);
        if (!sendPiece(socket, piece))
            return;
        at += piece.size();
    } while (at < text.size());
}

bool MailTransport::sendPiece(Socket &socket, const QByteArray &piece)
{
    zendKlaar = false;
    auto sent = socket.send(piece);
    if (!sent && sent.error().number == Socket::kWouldBlock) {
        const QDateTime deadline = clock().now().addSecs(kSendTimeout);
        QString failure;
        while (!zendKlaar && failure.isEmpty()) {
            processPending();
            if (programEnded())
                return false;
            if (zendKlaar)
                break;
            if (!socket.isConnected())
                failure = u"connection closed while waiting to send"_s;
            else if (clock().now() >= deadline)
                failure = u"not ready to send within %1 seconds"_s.arg(kSendTimeout);
        }
        if (!failure.isEmpty()) {
            log::SchrijfLog(u"SendData Error: "_s + failure);
            return false;
        }
        sent = socket.send(piece);
    }
    if (!sent) {
        log::SchrijfLog(u"SendData Error: "_s + sent.error().description);
        return false;
    }
    return true;
}

void MailTransport::quit(Socket &socket)
{
    SendSMTPCommand(socket, u"QUIT"_s);
}

void MailTransport::refuse(Socket &socket)
{
    list1_.addLine(lang::teksten().txtVerzendFout);
    bezig = false;
    quit(socket);
}

QByteArray MailTransport::mailText() const
{
    const auto &s = settings::instellingen();
    return composeMail({clock().now(), s.afzender, huidigeMailnaam, lang::teksten().onderwerp,
                        mailTekst, newMessageId(s.domain)});
}

void MailTransport::onDataArrived(const QByteArray &reply)
{
    Socket &socket = *socket_;
    const auto &s = settings::instellingen();
    antwoordCode = replyCode(reply);
    const int code = antwoordCode;
    if (code == 220) {
        if (bezig)
            return;
        bezig = true;
        verbonden = true;
        if (holdsLineBreak(s.domain) || holdsLineBreak(s.afzender) ||
            holdsLineBreak(huidigeMailnaam)) {
            refuse(socket);
            return;
        }
        SendSMTPCommand(socket, u"HELO "_s + s.domain);
    } else if (code == 250) {
        if (laatsteCommando == u"HELO")
            SendSMTPCommand(socket, u"MAIL FROM: <"_s + s.afzender + u'>');
        else if (laatsteCommando == u"MAIL")
            SendSMTPCommand(socket, u"RCPT TO: <"_s + huidigeMailnaam + u'>');
        else if (laatsteCommando == u"RCPT")
            SendSMTPCommand(socket, u"DATA"_s);
        else if (laatsteCommando == u"DATA") {
            list1_.addLine(lang::teksten().txtVerzondenNaar + huidigeMailnaam);
            bezig = false;
            quit(socket);
        }
    } else if (code == 354) {
        if (laatsteCommando == u"DATA")
            SendData(socket, mailText());
    } else if (code >= 400) {
        // After QUIT the mail's outcome is known; a failure answer to QUIT changes nothing.
        if (laatsteCommando != u"QUIT")
            refuse(socket);
    }
}

} // namespace cu::mail
