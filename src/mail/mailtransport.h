#pragma once

#include "app/progress.h"
#include "mail/outcome.h"
#include "mail/password.h"
#include "mail/security.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace cu::mail
{

class Socket;

// Whether the mailserver setting names a port ("host:PORT", only digits after its one colon)
// that is not a number from 1 to 65535, which would otherwise be taken as part of the host.
bool namesBadPort(const QString &mailserver);

// One warning to one address, as the dispatch hands it to the transport.
struct Mail {
    QString to;
    QString subject; // empty: the text table's
    QString body;
    QString messageId; // without the angle brackets; empty: a fresh one at each attempt
};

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
    // Seconds the verdict on a mail text may take after its end mark (RFC 5321, 4.5.3.2.6).
    static constexpr int kVerdictTimeout = 600;

    enum class ConnectResult {
        Connected,     // the connection came before the deadline
        TimedOut,      // the deadline passed first
        RequestFailed, // the request failed at once
        Failed,        // the attempt failed before the deadline: refused, no route, no such host
    };

    explicit MailTransport(ProgressList &list1, QObject *parent = nullptr);
    ~MailTransport() override;

    // Sends one mail on a connection of its own: see ConnectMailServer.
    void send(const Mail &mail);

    // Ends the previous mail's dialogue (see endDialogue), closes the socket and connects it anew.
    [[nodiscard]] ConnectResult ConnectSocket(Socket &socket, int port, const QString &host,
                                              int timeout);

    // Gives up on a mail the server has not decided yet: it is reported as no connection or no
    // answer, and later replies on its connection are ignored. The dispatch calls it when the
    // mail's pause is over; nothing happens when the outcome is known already. A mail whose whole
    // text went out is given its verdict's time first: the wait (the events handled meanwhile)
    // ends at the verdict, a close, kVerdictTimeout after the end mark or the program's end, and
    // without a verdict the mail is maybe delivered.
    void endDialogue();

    // Ends a dialogue still waiting for the server when the program stops: QUIT goes out at once
    // where the server waits for a command (never inside the mail text), and the outcome is no
    // answer, or maybe delivered once the whole mail text went out; an attempt that never
    // connected is no connection.
    void hangUp();

    // Called just before the end mark of each mail text goes out, once the rest of the text went:
    // what the caller must record of a mail that may be delivered from then on. When it returns
    // false the end mark stays back and the connection is dropped, so the server discards the
    // mail, which is not delivered. None: nothing to record.
    void setBeforeEndMark(std::function<bool()> guard) { beforeEndMark_ = std::move(guard); }

    // A mail's dialogue is waiting for the server.
    bool busy() const { return step_ != Step::Idle; }

    static bool IsDotAddr(const QString &host);

    Socket &dsSocket1() { return *socket_; }

Q_SIGNALS:
    // Once per connection attempt, when its mail's outcome is known.
    void finished(const cu::mail::MailOutcome &outcome);

private:
    // Opens a new connection for the mail last given to send to the configured mail server (port
    // 25, 587 or 465 by beveiliging, or the ":PORT" the setting ends in) with a 30-second deadline;
    // shows txtVerbindFout when it fails; always appends the socket's "N=>text" line to the
    // progress list. Returns once connected or failed; the dialogue goes on while the caller
    // handles events. Settings that allow no mail, or a password that cannot be had, end the mail
    // at once without a connection.
    void ConnectMailServer();

    // Where the dialogue stands: the reply it waits for.
    enum class Step {
        Idle,     // no mail pending: before the first connection, or its outcome is known
        Setup,    // the settings or the password stand in the way; no connection is made
        Unsafe,   // a value of the mail or the settings cannot go on the wire; no connection
        Greeting, // connecting, or connected and waiting for the 220
        Ehlo,
        StartTls,
        Handshake, // the TLS handshake after STARTTLS
        AuthPlain,
        AuthLogin,    // waiting for the prompt for the user name
        AuthUser,     // waiting for the prompt for the password
        AuthPassword, // waiting for the verdict
        Helo,
        MailFrom,
        RcptTo,
        Data,
        MailText, // the mail text and its end mark went out
    };

    void onDataArrived(const QByteArray &reply);
    void onEhlo(const QByteArray &reply);
    void onClosed();
    // An attempt that never connected (failed, or still under way) ends as no connection, with
    // the socket's error or else the reason given; false when the dialogue is past that.
    bool endUnconnected(const QString &reason);
    // Waits for the verdict on a mail text that went out whole: see endDialogue.
    void awaitVerdict();
    // Why a value of the settings (a control character in the domain or the sender) or of the
    // mail itself (a control character in the recipient or the subject, a recipient outside
    // ASCII, a NUL in the text) cannot go on the wire safely, or empty.
    QString unsafeSetting() const;
    QString unsafeMailValue() const;
    // Ends a mail that cannot go out as configured, without a connection. All settings can be
    // mended by the administrator, so such a mail is blocked by the setup by default.
    void notSent(MailOutcome::Kind kind, const QString &reason, Step step = Step::Setup,
                 bool blockedBySetup = true);
    // Ends the mail as blocked by the setup and drops the connection without QUIT: its TLS cannot
    // be trusted, or it would get the mail or the password in the clear.
    void refuseBlocked(const QString &reason);
    // Ends the mail whose AUTH the server refused, with QUIT.
    void refuseAuth(int code, const QByteArray &reply);
    void sendMailFrom();
    // Sends a command line and moves to the reply it waits for. A command that would not be one
    // line refuses the mail instead.
    void SendSMTPCommand(Step next, const QString &szCmd);
    // Hands text to the socket; a send that does not go through ends the dialogue. False when
    // not all of it went out.
    bool SendData(const QByteArray &text);
    bool sendPiece(const QByteArray &piece, QString &failure);
    // Ends the dialogue with its outcome: the progress line, QUIT where the server is still
    // listening, and the finished signal.
    void finish(MailOutcome::Kind kind, const QString &reason, int code = 0,
                const QByteArray &reply = {}, bool blockedBySetup = false);
    void quit();
    // A reply as the outcome gives it, its lines joined; only its code and "…" where it quotes the
    // password in a form AUTH sent it (as typed, in base64, in the AUTH PLAIN line).
    QString shownReply(const QByteArray &reply) const;
    // What the dialogue waits for, for the reasons of its outcome.
    QString awaited() const;
    // The step reached, for the progress line of a secure dialogue.
    QString stepName() const;
    QString subject() const;
    QByteArray mailText() const;

    ProgressList &list1_;
    Socket *socket_;
    Step step_ = Step::Idle;
    QDateTime stepSince_;
    bool textSent_ = false; // the whole mail text and its end mark went out
    Mail mail_;             // the mail last given to send
    QString recipient_;     // of the pending mail, as it was when its connection began
    Security security_;     // of the pending mail
    QString password_;      // for its AUTH
    // The credential store's answer, asked once a run.
    std::optional<std::expected<QString, PasswordError>> storedPassword_;
    bool zendKlaar_ = false;
    std::function<bool()> beforeEndMark_;
};

} // namespace cu::mail
