#include "mail/mailtransport.h"

#include "app/runtime.h"
#include "app/text.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtext.h"
#include "mail/socket.h"
#include "settings/instellingen.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

struct Server {
    QString host;
    int port;
};

// An IPv6 address in brackets, "[address]" (RFC 3986's form, so that a port can follow), and the
// text after the bracket; none when the server is not written so.
struct Bracketed {
    QString address;
    QString rest;
};
std::optional<Bracketed> bracketed(const QString &server)
{
    const QString text = server.trimmed();
    const qsizetype close = text.indexOf(u']');
    if (!text.startsWith(u'[') || close < 0)
        return std::nullopt;
    const QHostAddress address(text.sliced(1, close - 1));
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return Bracketed{text.sliced(1, close - 1), text.sliced(close + 1)};
}

// The text after the colon of "host:PORT" (one colon) or "[IPv6 address]:PORT", trimmed; none
// without such a colon.
std::optional<QString> portPart(const QString &server)
{
    if (const auto b = bracketed(server))
        return b->rest.startsWith(u':') ? std::optional(b->rest.sliced(1).trimmed()) : std::nullopt;
    const qsizetype colon = server.lastIndexOf(u':');
    if (colon > 0 && !server.left(colon).contains(u':'))
        return server.mid(colon + 1).trimmed();
    return std::nullopt;
}

// "host", "host:PORT", "[IPv6 address]" or "[IPv6 address]:PORT" with PORT from 1 to 65535;
// anything else is all host, on the default port.
Server splitServer(const QString &server, int defaultPort)
{
    const auto b = bracketed(server);
    if (b && b->rest.isEmpty())
        return {b->address, defaultPort};
    if (const auto digits = portPart(server)) {
        static const QRegularExpression portForm(u"^[0-9]{1,5}$"_s);
        const int port = digits->toInt();
        if (portForm.match(*digits).hasMatch() && port >= 1 && port <= 65535)
            return {b ? b->address : server.left(server.lastIndexOf(u':')), port};
    }
    return {server, defaultPort};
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

// CR and LF would end a command early and start one of the text's choosing; NUL cuts it short
// for a server in C; no other control character belongs in a command either.
bool holdsControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A reply as one line for the outcome: its lines joined by blanks, without line ends.
QString oneLine(const QByteArray &reply)
{
    QList<QByteArray> lines = reply.split('\n');
    for (QByteArray &l : lines)
        l = l.trimmed();
    lines.removeAll(QByteArray());
    return QString::fromUtf8(lines.join(' '));
}

} // namespace

bool namesBadPort(const QString &mailserver)
{
    static const QRegularExpression digitsOnly(u"^[0-9]+$"_s);
    const auto digits = portPart(mailserver);
    return digits && digitsOnly.match(*digits).hasMatch() &&
           splitServer(mailserver, 0).host == mailserver;
}

MailTransport::MailTransport(ProgressList &list1, QObject *parent)
    : QObject(parent), list1_(list1), socket_(new Socket(this))
{
    connect(socket_, &Socket::closed, this, &MailTransport::onClosed);
    connect(socket_, &Socket::readyToSend, this, [this] { zendKlaar_ = true; });
    connect(socket_, &Socket::dataArrived, this, &MailTransport::onDataArrived);
    // A server that never ends its reply gets no further word.
    connect(socket_, &Socket::replyTooLong, this, [this] {
        socket_->close();
        finish(MailOutcome::Kind::Refused,
               lang::reden(lang::Reden::AntwoordTeLang).arg(ReplyCutter::kMaxReply));
    });
    connect(socket_, &Socket::tlsFailed, this,
            [this](const QString &reason) { refuseBlocked(u"TLS: "_s + reason); });
    connect(socket_, &Socket::encrypted, this, [this] {
        if (step_ == Step::Handshake)
            SendSMTPCommand(Step::Ehlo, u"EHLO "_s + settings::instellingen().domain);
    });
}

MailTransport::~MailTransport() = default;

void MailTransport::send(const Mail &mail)
{
    endDialogue();
    mail_ = mail;
    ConnectMailServer();
}

QString MailTransport::unsafeSetting() const
{
    const auto &s = settings::instellingen();
    if (holdsControl(s.domain))
        return lang::reden(lang::Reden::DomeinBesturingsteken);
    if (holdsControl(s.afzender))
        return lang::reden(lang::Reden::AfzenderBesturingsteken);
    // Without SMTPUTF8 they would go raw into HELO, MAIL FROM and the headers, as the recipient.
    if (!isAscii(s.domain))
        return lang::reden(lang::Reden::DomeinNietAscii);
    if (!isAscii(s.afzender))
        return lang::reden(lang::Reden::AfzenderNietAscii);
    return {};
}

QString MailTransport::unsafeMailValue() const
{
    if (holdsControl(mail_.to))
        return lang::reden(lang::Reden::OntvangerBesturingsteken);
    // Without SMTPUTF8 a server garbles such an address or refuses it.
    if (!isAscii(mail_.to))
        return lang::reden(lang::Reden::OntvangerNietAscii);
    if (holdsControl(subject()))
        return lang::reden(lang::Reden::OnderwerpBesturingsteken);
    if (mail_.body.contains(u'\0'))
        return lang::reden(lang::Reden::TekstNul);
    return {};
}

void MailTransport::ConnectMailServer()
{
    endDialogue();
    const auto &s = settings::instellingen();
    // A mail refused for a value that cannot go on the wire opens no connection. The settings'
    // values can be mended by the administrator; the mail's own cannot.
    if (const QString unsafe = unsafeMailValue(); !unsafe.isEmpty()) {
        notSent(MailOutcome::Kind::Refused, unsafe, Step::Unsafe, false);
        return;
    }
    if (const QString unsafe = unsafeSetting(); !unsafe.isEmpty()) {
        notSent(MailOutcome::Kind::Refused, unsafe, Step::Unsafe);
        return;
    }
    auto plan = Security::fromSettings(s);
    if (!plan) {
        notSent(MailOutcome::Kind::Refused, plan.error());
        return;
    }
    if (namesBadPort(s.mailserver)) {
        notSent(MailOutcome::Kind::Refused,
                lang::reden(lang::Reden::MailserverPoort).arg(s.mailserver));
        return;
    }
    const Server server = splitServer(s.mailserver, plan->defaultPort());
    if (!plan->user.isEmpty()) {
        // A file is read for every mail, so a corrected one counts at once; the store is asked
        // once a run, so a store that cannot answer costs its wait once.
        if (s.wachtwoordbestand.isEmpty() && !storedPassword_)
            storedPassword_ = credentials::password(credentials::key(plan->user, s.mailserver));
        // Without a password file the store was asked just above.
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
        const auto secret = s.wachtwoordbestand.isEmpty() ? *storedPassword_
                                                          : readPasswordFile(s.wachtwoordbestand);
        if (!secret) {
            notSent(secret.error().mayPass ? MailOutcome::Kind::NoPassword
                                           : MailOutcome::Kind::Refused,
                    secret.error().reason);
            return;
        }
        if (holdsControl(plan->user) || secret->contains(u'\0')) {
            notSent(MailOutcome::Kind::Refused, lang::reden(lang::Reden::AanmeldnaamOfWachtwoord));
            return;
        }
        password_ = *secret;
    }
    security_ = *plan;
    socket_->setTls(plan->mode == Security::Mode::Tls, server.host.trimmed(), plan->extraCa);
    const ConnectResult result = ConnectSocket(*socket_, server.port, server.host, kConnectTimeout);
    if (result != ConnectResult::Connected && !programEnded())
        messageBoxes().show(lang::teksten().txtVerbindFout, lang::teksten().titel);
    list1_.addLine(QString::number(socket_->errorNumber()) + u"=>" + socket_->errorText());
    // An attempt still under way when the deadline passed may yet deliver during the pause.
    if (result != ConnectResult::Connected && !socket_->wasConnected() && !socket_->isConnecting())
        finish(MailOutcome::Kind::NoConnection, socket_->errorText());
}

MailTransport::ConnectResult MailTransport::ConnectSocket(Socket &socket, int port,
                                                          const QString &host, int timeout)
{
    endDialogue();
    socket.close();
    socket.setRemotePort(port);
    if (IsDotAddr(host))
        socket.setRemoteDotAddr(host);
    else
        socket.setRemoteHost(host);
    socket.clearError();
    recipient_ = mail_.to;
    step_ = Step::Greeting;
    stepSince_ = clock().now();
    textSent_ = false;
    if (!socket.connect())
        return ConnectResult::RequestFailed;
    const QDateTime deadline = clock().now().addSecs(timeout);
    for (;;) {
        processPending(timeLeft(deadline));
        // A fast server can greet, take the mail and close within one pass: that attempt
        // connected all the same.
        if (socket.wasConnected())
            return ConnectResult::Connected;
        // Refused, no route, no such host: the reason is known, waiting longer brings nothing.
        if (!socket.isConnecting())
            return ConnectResult::Failed;
        if (programEnded() || clock().now() >= deadline)
            return ConnectResult::TimedOut;
    }
}

void MailTransport::endDialogue()
{
    if (step_ == Step::MailText && textSent_)
        awaitVerdict();
    if (step_ == Step::Idle)
        return;
    const qint64 waited = stepSince_.secsTo(clock().now());
    if (endUnconnected(lang::reden(lang::Reden::NietVerbondenBinnen).arg(waited)))
        return;
    finish(MailOutcome::Kind::NoAnswer,
           lang::reden(lang::Reden::GeenAntwoordBinnen).arg(awaited()).arg(waited));
}

void MailTransport::awaitVerdict()
{
    const QDateTime deadline = stepSince_.addSecs(kVerdictTimeout);
    while (step_ == Step::MailText && !programEnded() && clock().now() < deadline)
        processPending(timeLeft(deadline));
    if (step_ != Step::MailText)
        return;
    finish(MailOutcome::Kind::MaybeDelivered,
           programEnded() ? lang::reden(lang::Reden::GestoptBijWachten).arg(awaited())
                          : lang::reden(lang::Reden::GeenAntwoordBinnen)
                                .arg(awaited())
                                .arg(stepSince_.secsTo(clock().now())));
}

bool MailTransport::endUnconnected(const QString &reason)
{
    if (step_ != Step::Greeting || socket_->wasConnected())
        return false;
    finish(MailOutcome::Kind::NoConnection,
           socket_->errorNumber() != 0 ? socket_->errorText() : reason);
    return true;
}

void MailTransport::hangUp()
{
    if (endUnconnected(lang::reden(lang::Reden::GestoptBijVerbinden)))
        return;
    const bool betweenCommands = step_ == Step::Greeting || step_ == Step::Helo ||
                                 step_ == Step::MailFrom || step_ == Step::RcptTo;
    if (betweenCommands && socket_->isConnected() && socket_->send("QUIT\r\n"))
        socket_->flush();
    if (step_ != Step::Idle)
        finish(textSent_ ? MailOutcome::Kind::MaybeDelivered : MailOutcome::Kind::NoAnswer,
               lang::reden(lang::Reden::GestoptBijWachten).arg(awaited()));
}

QString MailTransport::shownReply(const QByteArray &reply) const
{
    QString line = oneLine(reply);
    if (password_.isEmpty())
        return line;
    // A server may quote the command back, or the password it decoded, in another case.
    const QString shown =
        withoutSecrets(line, {{password_, Qt::CaseInsensitive},
                              {base64Form(password_.toUtf8())},
                              {base64Form(authPlainMessage(security_.user, password_))}});
    if (shown == line)
        return line;
    // The code still tells what the server decided.
    static const QRegularExpression code(u"^[0-9]{3}(?=[ -]|$)"_s);
    const auto m = code.match(line);
    return m.hasMatch() ? m.captured() + u' ' + shown : shown;
}

QString MailTransport::awaited() const
{
    if (step_ == Step::Handshake ||
        (step_ == Step::Greeting && socket_->isConnected() &&
         security_.mode == Security::Mode::Tls && !socket_->isEncrypted()))
        return lang::reden(lang::Reden::WachtOpTlsHanddruk);
    if (step_ == Step::Greeting)
        return lang::reden(lang::Reden::WachtOpBegroeting);
    return lang::reden(lang::Reden::WachtOpAntwoord).arg(stepName());
}

void MailTransport::onClosed()
{
    if (step_ == Step::Idle)
        return;
    finish(textSent_ ? MailOutcome::Kind::MaybeDelivered : MailOutcome::Kind::NoAnswer,
           lang::reden(lang::Reden::GeslotenVoor).arg(awaited()));
}

void MailTransport::notSent(MailOutcome::Kind kind, const QString &reason, Step step,
                            bool blockedBySetup)
{
    recipient_ = mail_.to;
    step_ = step;
    textSent_ = false;
    finish(kind, reason, 0, {}, blockedBySetup);
}

void MailTransport::refuseBlocked(const QString &reason)
{
    socket_->close();
    finish(MailOutcome::Kind::Refused, reason, 0, {}, true);
}

QString MailTransport::stepName() const
{
    switch (step_) {
    case Step::Setup:
        return lang::reden(lang::Reden::StapInstellingen);
    case Step::Unsafe:
        return lang::reden(lang::Reden::StapMail);
    case Step::Greeting:
        return lang::reden(lang::Reden::StapBegroeting);
    case Step::Ehlo:
        return u"EHLO"_s;
    case Step::StartTls:
        return u"STARTTLS"_s;
    case Step::Handshake:
        return u"TLS"_s;
    case Step::AuthPlain:
    case Step::AuthLogin:
    case Step::AuthUser:
    case Step::AuthPassword:
        return u"AUTH"_s;
    case Step::Helo:
        return u"HELO"_s;
    case Step::MailFrom:
        return u"MAIL FROM"_s;
    case Step::RcptTo:
        return u"RCPT TO"_s;
    case Step::Data:
        return u"DATA"_s;
    case Step::MailText:
        return lang::reden(lang::Reden::StapMailtekst);
    case Step::Idle:
        break;
    }
    return {};
}

void MailTransport::sendMailFrom()
{
    SendSMTPCommand(Step::MailFrom, u"MAIL FROM: <"_s + settings::instellingen().afzender + u'>');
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

void MailTransport::SendSMTPCommand(Step next, const QString &szCmd)
{
    if (holdsControl(szCmd)) {
        finish(MailOutcome::Kind::Refused, lang::reden(lang::Reden::OpdrachtBesturingsteken));
        return;
    }
    step_ = next;
    stepSince_ = clock().now();
    SendData(szCmd.toUtf8() + "\r\n");
}

bool MailTransport::SendData(const QByteArray &text)
{
    // Pieces of at most the socket's bound, so a long mail text waits for the socket to drain
    // instead of being refused whole.
    qsizetype at = 0;
    do {
        const QByteArray piece = text.mid(at, Socket::kSendLimit);
        QString failure;
        if (!sendPiece(piece, failure)) {
            if (!failure.isEmpty())
                finish(MailOutcome::Kind::SendFailed, failure);
            return false;
        }
        at += piece.size();
    } while (at < text.size());
    return true;
}

// False when the piece did not go out, with the reason in failure (empty when the program ended).
bool MailTransport::sendPiece(const QByteArray &piece, QString &failure)
{
    Socket &socket = *socket_;
    zendKlaar_ = false;
    auto sent = socket.send(piece);
    if (!sent && sent.error().is(Error::Source::Socket, Socket::kWouldBlock)) {
        const QDateTime deadline = clock().now().addSecs(kSendTimeout);
        while (!zendKlaar_ && failure.isEmpty()) {
            processPending(timeLeft(deadline));
            if (programEnded())
                return false;
            if (zendKlaar_)
                break;
            // The log's line is English in both languages, and so is its reason.
            const auto waitFailed = [&failure](const QString &reason, const QString &logged) {
                failure = reason;
                log::SchrijfLog(u"SendData Error: "_s + logged);
            };
            using lang::Reden;
            if (!socket.isConnected())
                waitFailed(lang::reden(Reden::GeslotenBijVerzenden),
                           lang::reden(Reden::GeslotenBijVerzenden, true));
            else if (clock().now() >= deadline)
                waitFailed(lang::reden(Reden::NietKlaarBinnen).arg(kSendTimeout),
                           lang::reden(Reden::NietKlaarBinnen, true).arg(kSendTimeout));
        }
        if (!failure.isEmpty())
            return false;
        sent = socket.send(piece);
    }
    if (!sent) {
        failure = sent.error().description;
        log::SchrijfLog(u"SendData Error: "_s + Socket::reason(sent.error().number, true));
        return false;
    }
    return true;
}

void MailTransport::quit()
{
    SendSMTPCommand(Step::Idle, u"QUIT"_s);
    // Out now, so that a next mail's connection, which drops this one, does not drop it unsent.
    socket_->flush();
}

void MailTransport::finish(MailOutcome::Kind kind, const QString &reason, int code,
                           const QByteArray &reply, bool blockedBySetup)
{
    if (step_ == Step::Idle)
        return;
    // A secure dialogue has more steps to go wrong in: the line names the one reached. A mail
    // refused for its own values reached none.
    const QString reached =
        step_ == Step::Unsafe || (security_.mode == Security::Mode::Plain && step_ != Step::Setup)
            ? QString()
            : u" ("_s + stepName() + u')';
    const QString said = shownReply(reply);
    step_ = Step::Idle;
    textSent_ = false;
    password_.clear();
    const MailOutcome outcome{kind, recipient_, code, said, reason, blockedBySetup};
    if (kind == MailOutcome::Kind::Accepted)
        list1_.addLine(lang::teksten().txtVerzondenNaar + recipient_);
    else if (kind == MailOutcome::Kind::Refused || kind == MailOutcome::Kind::NoPassword)
        list1_.addLine(lang::teksten().txtVerzendFout + reached);
    if ((kind == MailOutcome::Kind::Accepted || kind == MailOutcome::Kind::Refused) &&
        socket_->isConnected())
        quit();
    Q_EMIT finished(outcome);
}

QString MailTransport::subject() const
{
    return mail_.subject.isEmpty() ? lang::teksten().onderwerp : mail_.subject;
}

QByteArray MailTransport::mailText() const
{
    const auto &s = settings::instellingen();
    return composeMail({clock().now(), s.afzender, mail_.to, subject(), mail_.body,
                        mail_.messageId.isEmpty() ? newMessageId(s.domain) : mail_.messageId});
}

void MailTransport::onDataArrived(const QByteArray &reply)
{
    const auto &s = settings::instellingen();
    const int code = replyCode(reply);
    switch (step_) {
    case Step::Idle:
    case Step::Setup:
    case Step::Unsafe:
    case Step::Handshake:
        return; // the outcome is known (this answers QUIT or comes too late), or TLS has the line
    case Step::Greeting:
        if (code != 220)
            break;
        if (security_.mode == Security::Mode::Plain)
            SendSMTPCommand(Step::Helo, u"HELO "_s + s.domain);
        else
            SendSMTPCommand(Step::Ehlo, u"EHLO "_s + s.domain);
        return;
    case Step::Ehlo:
        if (code == 250) {
            onEhlo(reply);
            return;
        }
        break;
    case Step::StartTls:
        if (code == 220) {
            step_ = Step::Handshake;
            stepSince_ = clock().now();
            socket_->startEncryption();
            return;
        }
        break;
    case Step::AuthLogin:
        if (code == 334) {
            SendSMTPCommand(Step::AuthUser,
                            QString::fromLatin1(security_.user.toUtf8().toBase64()));
            return;
        }
        refuseAuth(code, reply);
        return;
    case Step::AuthUser:
        if (code == 334) {
            SendSMTPCommand(Step::AuthPassword, QString::fromLatin1(password_.toUtf8().toBase64()));
            return;
        }
        refuseAuth(code, reply);
        return;
    case Step::AuthPlain:
    case Step::AuthPassword:
        if (code == 235) {
            sendMailFrom();
            return;
        }
        refuseAuth(code, reply);
        return;
    case Step::Helo:
        if (code == 250) {
            sendMailFrom();
            return;
        }
        break;
    case Step::MailFrom:
        if (code == 250) {
            SendSMTPCommand(Step::RcptTo, u"RCPT TO: <"_s + mail_.to + u'>');
            return;
        }
        break;
    case Step::RcptTo:
        // 251: the server takes the recipient and forwards the mail; the warning is on its way.
        if (code == 250 || code == 251) {
            SendSMTPCommand(Step::Data, u"DATA"_s);
            return;
        }
        break;
    case Step::Data:
        if (code == 354) {
            step_ = Step::MailText;
            stepSince_ = clock().now();
            // The wait for the verdict counts from the end mark; a reply that came meanwhile
            // has ended the dialogue already.
            QByteArray text = mailText();
            const QByteArray endMark = text.right(3);
            text.chop(endMark.size());
            if (!SendData(text) || step_ != Step::MailText)
                return;
            if (beforeEndMark_ && !beforeEndMark_()) {
                // Without its end mark the server drops the mail when the connection goes.
                finish(MailOutcome::Kind::SendFailed, lang::reden(lang::Reden::NietVastgelegd));
                socket_->close();
                return;
            }
            if (SendData(endMark) && step_ == Step::MailText) {
                textSent_ = true;
                stepSince_ = clock().now();
            }
            return;
        }
        break;
    case Step::MailText:
        if (code == 250) {
            finish(MailOutcome::Kind::Accepted, {}, code, reply);
            return;
        }
        break;
    }
    if (code >= 400)
        finish(MailOutcome::Kind::Refused, {}, code, reply);
}

void MailTransport::refuseAuth(int code, const QByteArray &reply)
{
    // The TLS session is intact, so the server hears the end of the dialogue.
    finish(MailOutcome::Kind::Refused, lang::reden(lang::Reden::AuthGeweigerd) + shownReply(reply),
           code, reply, true);
}

void MailTransport::onEhlo(const QByteArray &reply)
{
    const Extensions offered = Extensions::fromEhloReply(reply);
    if (security_.mode == Security::Mode::StartTls && !socket_->isEncrypted()) {
        // Never on in plain text: the mail waits for a server that offers TLS.
        if (!offered.startTls)
            refuseBlocked(lang::reden(lang::Reden::GeenStartTls));
        else
            SendSMTPCommand(Step::StartTls, u"STARTTLS"_s);
        return;
    }
    if (security_.user.isEmpty()) {
        sendMailFrom();
    } else if (offered.auth.contains(u"PLAIN")) {
        SendSMTPCommand(Step::AuthPlain, u"AUTH PLAIN "_s + QString::fromLatin1(authPlainResponse(
                                                                security_.user, password_)));
    } else if (offered.auth.contains(u"LOGIN")) {
        SendSMTPCommand(Step::AuthLogin, u"AUTH LOGIN"_s);
    } else {
        refuseBlocked(lang::reden(lang::Reden::AuthGeenMethode));
    }
}

} // namespace cu::mail
