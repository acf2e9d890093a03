// Secure submission against real servers: aiosmtpd with STARTTLS or TLS from the first byte and
// AUTH, with a CA and certificates made here with openssl; the scripted peer where a server must
// misbehave; a real Secret Service (gnome-keyring in a private D-Bus session) for the store.

#include "app/progress.h"
#include "app/runtime.h"
#include "app/wacht.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "mail/password.h"
#include "mail/socket.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/securepeer.h"
#include "support/smtppeer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using cu::mail::MailOutcome;
using cu::mail::MailTransport;
using cu::test::SecureSmtpd;
using Mode = cu::test::SecureSmtpd::Mode;

namespace
{

// Every SecureSmtpd here is started with this account, and the tests that log in set aanmeldnaam
// to it; delivered() compares it with the user that the server noted with the mail.
const QString kUser = u"webmaster"_s;
// The password holds two spaces and a non-letter, so a reader that splits or strips inside the
// line fails the logins below.
const QString kPassword = u"Zeer geheim 7!"_s;
// The Rig sets this as txtVerzendFout, so a test can pick the failure lines out of the progress
// list by it.
const QString kSendError = u"fout bij versturen van de mail"_s;

// Keeps the progress lines in the order of arrival, so that a test can look for what a user would
// have read.
struct RecordingList final : cu::ProgressList {
    void addLine(const QString &line) override { lines << line; }
    void setVisible(bool) override {}
    QStringList lines;
};

// A mail transport as the main window holds it, with the security settings of a test.
struct Rig {
    // The settings and texts are objects that outlive the Rig, so a test must make its Rig first
    // and only then set a CA, a login name or a password file. The members exist before this body
    // runs, the sandbox included.
    explicit Rig(const QString &server, const QString &beveiliging)
    {
        auto &s = cu::settings::instellingen();
        s.mailserver = server;
        s.domain = u"example.test"_s;
        s.afzender = u"sender@example.test"_s;
        s.beveiliging = beveiliging;
        // Left from an earlier test, these would decide the outcome of the next one: a leftover
        // login name alone makes the transport look for a password.
        s.aanmeldnaam.clear();
        s.wachtwoordbestand.clear();
        s.cabestand.clear();
        s.loggen = true;
        auto &t = cu::lang::teksten();
        t.onderwerp = u"wijziging inhoud HTML-pagina"_s;
        t.txtVerzondenNaar = u"verzonden naar "_s;
        t.txtVerzendFout = kSendError;
        // Each outcome lands at the end of the list, which is how send() knows that its own mail
        // is done. The lambda keeps the address of this Rig.
        QObject::connect(&mail, &MailTransport::finished,
                         [this](const MailOutcome &o) { outcomes << o; });
    }
    // A password file of the given mode in the sandbox.
    QString passwordFile(const QString &password, int mode = 0600)
    {
        // The path is the same for each call, so a second call replaces the password while
        // wachtwoordbestand stays as it is. An empty path comes back when the file cannot be
        // written.
        const QString path = sandbox.path(u"wachtwoord"_s);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // The line break ends the password line and is no part of the password.
        f.write(password.toUtf8() + "\n");
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return path;
    }
    // One recipient's turn; waits for the mail's outcome, as long as the real server needs.
    MailOutcome send(const QString &to)
    {
        // The count before sending is the index of this mail's outcome, so a second send() on the
        // same Rig does not take the first one's result.
        const qsizetype before = outcomes.size();
        mail.send({to, {}, u"Pagina gewijzigd"_s, {}});
        // 20 s is more than the 15 to 16 s after which the transport gives up a handshake, so a
        // stall still comes back as an outcome.
        const QDeadlineTimer deadline(20000);
        while (outcomes.size() == before && !deadline.hasExpired())
            cu::processPending();
        // Ending the dialogue after each mail gives the next send() a connection of its own, with
        // its own handshake and login.
        mail.endDialogue();
        // After a timeout there is no element at this index; value() then gives a default outcome
        // where operator[] would go out of range.
        return outcomes.value(before);
    }
    cu::test::Sandbox sandbox;
    RecordingList list;
    // The transport is built with the list, so the list must be declared before it.
    MailTransport mail{list};
    QList<MailOutcome> outcomes;
};

// A deadline for a test that hands a FIFO to the program: once it passed without finish(), the
// FIFO's writing end is opened (and closed) until finish(), so that a reader blocked in open()
// goes on and the test fails by this deadline, naming its row, instead of by CTest's timeout.
class FifoDeadline
{
public:
    FifoDeadline(const QString &fifo, std::chrono::seconds limit)
        : thread_([this, path = QFile::encodeName(fifo), limit] {
              std::unique_lock lock(mutex_);
              if (woken_.wait_for(lock, limit, [this] { return done_; }))
                  return;
              passed_ = true;
              while (!done_) {
                  lock.unlock();
                  if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                      ::close(fd);
                  lock.lock();
                  woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
              }
          })
    {
    }
    ~FifoDeadline() { finish(); }
    FifoDeadline(const FifoDeadline &) = delete;
    FifoDeadline &operator=(const FifoDeadline &) = delete;

    // Whether the deadline passed before this call.
    bool finish()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return passed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    bool passed_ = false;
    std::thread thread_;
};

// The password, its UTF-8 bytes and what AUTH PLAIN and LOGIN would make of it.
QList<QByteArray> secretForms()
{
    // All three forms are needed, as none is found by searching for another. In AUTH PLAIN the 14
    // password bytes follow NUL, the 9 bytes of the user and NUL: 11 bytes, no multiple of 3, so
    // base64 cuts the password into other groups than when it is encoded alone, as LOGIN does.
    const QByteArray p = kPassword.toUtf8();
    return {p, p.toBase64(), QByteArray('\0' + kUser.toUtf8() + '\0' + p).toBase64()};
}

} // namespace

class TestSecureMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The program's reasons in English, as the rows give them.
        cu::lang::ZetTaal(u"EN"_s, nullptr);
        QString error;
        pki_ = cu::test::TestPki::make(pkiDir_.path(), &error);
        if (!pki_.isValid())
            QSKIP(qPrintable(error));
        if (cu::test::pythonWithAiosmtpd().isEmpty())
            QSKIP("python3-aiosmtpd is not installed");
    }

    void delivered_data()
    {
        // The mode travels through the table as an int and is cast back in the test, so Mode needs
        // no meta-type.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<bool>("loginOnly");
        QTest::newRow("STARTTLS with AUTH") << int(Mode::StartTls) << true << false;
        // With LOGIN as the only mechanism on offer, the client must choose it; the row above
        // expects PLAIN.
        QTest::newRow("STARTTLS with AUTH LOGIN only") << int(Mode::StartTls) << true << true;
        QTest::newRow("TLS from the first byte with AUTH") << int(Mode::Tls) << true << false;
        QTest::newRow("TLS without AUTH") << int(Mode::Tls) << false << false;
    }
    void delivered()
    {
        QFETCH(int, mode);
        QFETCH(bool, auth);
        QFETCH(bool, loginOnly);
        SecureSmtpd server;
        QTemporaryDir dir;
        // The server must run before the Rig is made, since its port goes into the mail server
        // setting.
        QVERIFY(server.start(dir.path(), Mode(mode), pki_.serverCert, pki_.serverKey, kUser,
                             kPassword, loginOnly));
        Rig rig(u"127.0.0.1:%1"_s.arg(server.port()),
                Mode(mode) == Mode::Tls ? u"tls"_s : u"starttls"_s);
        auto &s = cu::settings::instellingen();
        s.cabestand = pki_.caCert;
        if (auth) {
            s.aanmeldnaam = kUser;
            s.wachtwoordbestand = rig.passwordFile(kPassword);
        }
        const MailOutcome outcome = rig.send(u"a@example.test"_s);

        QVERIFY2(outcome.delivered(), qPrintable(outcome.describe()));
        const QList<QJsonObject> mails = server.mails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0][u"to"_s].toArray().first().toString(), u"a@example.test"_s);
        // Without a login the server's record holds no user, which reads as an empty string.
        QCOMPARE(mails[0][u"user"_s].toString(), auth ? kUser : QString());
        // The whole list is compared, so an extra command, another order or a command sent in the
        // clear fails the test. STARTTLS with AUTH gives six events: EHLO plain, EHLO tls, AUTH,
        // MAIL, RCPT, DATA. TLS without AUTH gives four.
        QStringList expected;
        // After STARTTLS the client must greet again, because what the server announced in the
        // clear no longer counts; hence two EHLO lines in this mode and one in the other.
        if (Mode(mode) == Mode::StartTls)
            expected << u"EHLO example.test plain"_s;
        expected << u"EHLO example.test tls"_s;
        if (auth)
            expected << (loginOnly ? u"AUTH LOGIN ok tls"_s : u"AUTH PLAIN ok tls"_s);
        expected << u"MAIL sender@example.test tls"_s << u"RCPT a@example.test tls"_s
                 << u"DATA tls"_s;
        QCOMPARE(server.events(), expected);
        QVERIFY(rig.list.lines.contains(u"verzonden naar a@example.test"_s));
    }

    // A refused password costs its own mail only; the password never shows anywhere: not in the
    // settings file, the log, stderr, the progress list nor the outcome that the failure line and
    // the retry queue take their reason from.
    void wrongPasswordThenNextDelivered()
    {
        SecureSmtpd server;
        QTemporaryDir dir;
        QVERIFY(server.start(dir.path(), Mode::StartTls, pki_.serverCert, pki_.serverKey, kUser,
                             kPassword));
        Rig rig(u"127.0.0.1:%1"_s.arg(server.port()), u"starttls"_s);
        auto &s = cu::settings::instellingen();
        s.cabestand = pki_.caCert;
        s.aanmeldnaam = kUser;
        // The wrong password goes in first; the same file is rewritten between the two mails.
        s.wachtwoordbestand = rig.passwordFile(u"verkeerd"_s);

        // What the process writes to stderr meanwhile goes to a file, to be searched.
        QTemporaryDir errDir;
        const QString errPath = errDir.filePath(u"stderr"_s);
        // Descriptor 2 itself is redirected, so output that bypasses Qt is caught too. It is put
        // back before the first check, because a failing QVERIFY returns from the function at once
        // and would leave the rest of the run without its stderr.
        const int saved = ::dup(2);
        const int errFd = ::open(QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT, 0600);
        ::dup2(errFd, 2);
        const MailOutcome refused = rig.send(u"a@example.test"_s);
        // The settings are not touched here, so the second mail only passes if the transport reads
        // the file again and does not hold on to the refused password.
        rig.passwordFile(kPassword);
        const MailOutcome delivered = rig.send(u"b@example.test"_s);
        ::dup2(saved, 2);
        ::close(errFd);
        ::close(saved);

        QVERIFY2(refused.kind == MailOutcome::Kind::Refused, qPrintable(refused.describe()));
        // 535 is the SMTP reply for credentials that are not valid.
        QCOMPARE(refused.code, 535);
        // A password is mended within hours: the warning waits in the queue meanwhile.
        QVERIFY(refused.mayPass());
        QVERIFY(refused.blockedBySetup);
        // Both dialogues end with QUIT over TLS, the refused one too.
        const QDeadlineTimer quitted(10000);
        // The server may note a QUIT later than the client reports its outcome, so the count is
        // given up to 10 s to reach two.
        while (server.quits() < 2 && !quitted.hasExpired())
            cu::processPending();
        QCOMPARE(server.quits(), 2);
        QVERIFY2(delivered.delivered(), qPrintable(delivered.describe()));
        QCOMPARE(server.mails().size(), 1);
        // Exactly one failure line, ending in the step that failed; the second mail adds none.
        QCOMPARE(rig.list.lines.filter(kSendError), QStringList{kSendError + u" (AUTH)"_s});
        QVERIFY2(refused.describe().startsWith(u"535 "_s), qPrintable(refused.describe()));

        // Saving makes the settings file exist with the login name and file path of this test in
        // it, so the search below has something to read.
        QVERIFY(cu::settings::Store().save(cu::settings::instellingen()));
        // This QSettings object only serves to find the path of the settings file.
        QFile ini(
            QSettings(QSettings::IniFormat, QSettings::UserScope, u"PLUVEK"_s, u"controleerurl"_s)
                .fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QFile logFile(cu::log::logPath()); // none when nothing was logged
        const QByteArray logged =
            logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
        QFile err(errPath);
        QVERIFY(err.open(QIODevice::ReadOnly));
        const QByteArray everywhere = ini.readAll() + logged + err.readAll() +
                                      rig.list.lines.join(u'\n').toUtf8() +
                                      refused.describe().toUtf8() + delivered.describe().toUtf8();
        QVERIFY(everywhere.contains("535 "));
        for (const QByteArray &form : secretForms())
            QVERIFY2(!everywhere.contains(form), form.constData());
    }

    // A server that quotes the credential back in a refusal, after AUTH or at a later step: the
    // outcome (that the failure line, the log, stderr and the queue take their reason from) keeps
    // the reply's code and withholds its text; a reply that quotes nothing stays whole.
    void echoedCredentialWithheld_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("loginOnly");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused AUTH PLAIN, quoted whole")
            << u"auth"_s << u"command"_s << false << u"535 …"_s;
        QTest::newRow("refused AUTH LOGIN, its password line quoted")
            << u"auth"_s << u"command"_s << true << u"535 …"_s;
        QTest::newRow("refused AUTH, the password in capitals")
            << u"auth"_s << u"PASSWORD"_s << false << u"535 …"_s;
        QTest::newRow("refused AUTH, nothing quoted")
            << QString() << QString() << false << u"535 5.7.8 Authentication credentials invalid"_s;
        QTest::newRow("MAIL FROM refused, the AUTH PLAIN line quoted")
            << u"mail"_s << u"command"_s << false << u"550 …"_s;
        QTest::newRow("RCPT TO refused, the password quoted")
            << u"rcpt"_s << u"password"_s << false << u"550 …"_s;
        QTest::newRow("mail text refused, base64 without padding")
            << u"data"_s << u"base64"_s << true << u"550 …"_s;
    }
    void echoedCredentialWithheld()
    {
        QFETCH(QString, step);
        QFETCH(QString, form);
        QFETCH(bool, loginOnly);
        QFETCH(QString, said);
        SecureSmtpd server;
        if (!step.isEmpty())
            server.setEcho(step, form);
        QTemporaryDir dir;
        // AUTH passes where a later step refuses.
        const bool authPasses = step != u"auth"_s && !step.isEmpty();
        QVERIFY(server.start(dir.path(), Mode::StartTls, pki_.serverCert, pki_.serverKey, kUser,
                             authPasses ? kPassword : u"iets anders"_s, loginOnly));
        Rig rig(u"127.0.0.1:%1"_s.arg(server.port()), u"starttls"_s);
        auto &s = cu::settings::instellingen();
        s.cabestand = pki_.caCert;
        s.aanmeldnaam = kUser;
        s.wachtwoordbestand = rig.passwordFile(kPassword);
        const MailOutcome outcome = rig.send(u"a@example.test"_s);

        QCOMPARE(outcome.kind, MailOutcome::Kind::Refused);
        QCOMPARE(outcome.describe(), said);
        QFile logFile(cu::log::logPath()); // none when nothing was logged
        const QByteArray logged =
            logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
        const QByteArray everywhere = logged + rig.list.lines.join(u'\n').toUtf8() +
                                      outcome.describe().toUtf8() + outcome.reason.toUtf8() +
                                      outcome.reply.toUtf8();
        const QByteArray p = kPassword.toUtf8();
        for (const QByteArray &quoted : {p, p.toUpper(), p.toBase64(QByteArray::OmitTrailingEquals),
                                         QByteArray('\0' + kUser.toUtf8() + '\0' + p)
                                             .toBase64(QByteArray::OmitTrailingEquals)})
            QVERIFY2(!everywhere.contains(quoted), quoted.constData());
    }

    // A certificate that fails verification ends the connection before any further command.
    // A renewed certificate mends it, so the mail may pass later.
    void certificateNotAccepted_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("cert");
        // Two modes with three certificates each give six rows, named like "TLS, unknown CA".
        for (const Mode mode : {Mode::StartTls, Mode::Tls}) {
            const char *name = mode == Mode::Tls ? "TLS" : "STARTTLS";
            QTest::addRow("%s, unknown CA", name) << int(mode) << u"unknown CA"_s;
            QTest::addRow("%s, wrong host name", name) << int(mode) << u"wrong name"_s;
            // With DNS names present, the common name is no longer looked at.
            QTest::addRow("%s, common name matches, DNS name does not", name)
                << int(mode) << u"common name only"_s;
        }
    }
    void certificateNotAccepted()
    {
        QFETCH(int, mode);
        QFETCH(QString, cert);
        SecureSmtpd server;
        QTemporaryDir dir;
        const bool cnOnly = cert == u"common name only";
        const bool wrongName = cert == u"wrong name";
        // With an unknown CA the server shows its good certificate and the fault is on the
        // client's side, which trusts another CA. In the other two cases the CA is the right one,
        // so only the name can be the cause of the refusal.
        QVERIFY(server.start(dir.path(), Mode(mode),
                             cnOnly      ? pki_.cnOnlyCert
                             : wrongName ? pki_.wrongNameCert
                                         : pki_.serverCert,
                             cnOnly      ? pki_.cnOnlyKey
                             : wrongName ? pki_.wrongNameKey
                                         : pki_.serverKey,
                             kUser, kPassword));
        // The common name row must connect by the name localhost, or the common name would not
        // match and the row would test the same as the wrong name.
        Rig rig(u"%1:%2"_s.arg(cnOnly ? u"localhost"_s : u"127.0.0.1"_s).arg(server.port()),
                Mode(mode) == Mode::Tls ? u"tls"_s : u"starttls"_s);
        auto &s = cu::settings::instellingen();
        s.cabestand = cert == u"unknown CA" ? pki_.otherCaCert : pki_.caCert;
        s.aanmeldnaam = kUser;
        s.wachtwoordbestand = rig.passwordFile(kPassword);
        const MailOutcome outcome = rig.send(u"a@example.test"_s);

        QCOMPARE(outcome.kind, MailOutcome::Kind::Refused);
        QVERIFY2(outcome.reason.startsWith(u"TLS: "_s), qPrintable(outcome.reason));
        // With STARTTLS the greeting in the clear precedes the handshake and is all the server
        // sees; a second EHLO or an AUTH would mean that the client went on after the failure.
        // With TLS from the first byte not even a greeting arrives.
        QCOMPARE(server.events(), Mode(mode) == Mode::StartTls
                                      ? QStringList{u"EHLO example.test plain"_s}
                                      : QStringList{});
        QCOMPARE(server.mails().size(), 0);
        // There is no SMTP reply code here, so describe() puts nothing before the reason, unlike
        // the "535 " of a refused password.
        QCOMPARE(outcome.describe(), outcome.reason);
        QVERIFY(outcome.mayPass());
        QVERIFY(!rig.mail.dsSocket1().isConnected());
    }

    // A server without a protocol or cipher in common is named as a TLS failure.
    void noCommonTls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("TLS 1.0 only") << int(Mode::TlsOldOnly);
        QTest::newRow("weak ciphers only") << int(Mode::TlsWeakCiphers);
    }
    void noCommonTls()
    {
        QFETCH(int, mode);
        SecureSmtpd server;
        QTemporaryDir dir;
        QVERIFY(server.start(dir.path(), Mode(mode), pki_.serverCert, pki_.serverKey, kUser,
                             kPassword));
        Rig rig(u"127.0.0.1:%1"_s.arg(server.port()), u"tls"_s);
        // The CA is the right one, so the certificate cannot be what ends the handshake.
        cu::settings::instellingen().cabestand = pki_.caCert;
        const MailOutcome outcome = rig.send(u"a@example.test"_s);

        QCOMPARE(outcome.kind, MailOutcome::Kind::Refused);
        QVERIFY2(outcome.reason.startsWith(
                     u"TLS: the server closed the connection during the handshake"_s),
                 qPrintable(outcome.reason));
        QVERIFY(outcome.mayPass());
        QCOMPARE(server.events(), QStringList{});
    }

    // A server that takes the connection but never answers the handshake.
    void stalledHandshake()
    {
        cu::test::SmtpPeer peer;
        peer.setBehaviours({cu::test::SmtpPeer::Behaviour::Mute});
        Rig rig(peer.address(), u"tls"_s);
        // This goes to the transport directly and not through rig.send(), so the test itself sets
        // the waiting time at 15 s.
        rig.mail.send({u"a@example.test"_s, {}, u"Pagina gewijzigd"_s, {}});
        cu::Wacht(15);
        rig.mail.endDialogue();

        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes[0].kind, MailOutcome::Kind::NoAnswer);
        // Both 15 and 16 are accepted, as the measured time may pass into the next second.
        QVERIFY2(QRegularExpression(u"^no TLS handshake within 1[56] s$"_s)
                     .match(rig.outcomes[0].reason)
                     .hasMatch(),
                 qPrintable(rig.outcomes[0].reason));
    }

    // Settings or a server that would put the password or the mail in the clear: nothing goes.
    void nothingInTheClear_data()
    {
        QTest::addColumn<QString>("beveiliging");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<int>("fileMode");
        // The exact bytes the peer may have seen; empty means that not even a connection is made.
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("reason");
        QTest::newRow("STARTTLS not offered")
            << u"starttls"_s << true << 0600 << QByteArray("EHLO example.test\r\n")
            << u"STARTTLS: the server does not offer it; nothing more is sent"_s;
        QTest::newRow("AUTH with geen")
            << u"geen"_s << true << 0600 << QByteArray()
            << u"aanmeldnaam is set but beveiliging is geen: no password goes out unencrypted"_s;
        // The value is compared with regard to case: "TLS" is not "tls" and is refused, not taken
        // for the nearest match, even without a login.
        QTest::newRow("unknown beveiliging")
            << u"TLS"_s << false << 0600 << QByteArray()
            << u"beveiliging \"TLS\" is none of geen, starttls, tls: no mail is sent"_s;
        // The path of the password file is not known until the Rig has a sandbox; %1 holds its
        // place until the test fills it in.
        QTest::newRow("password file others may read")
            << u"starttls"_s << true << 0644 << QByteArray()
            << u"password file %1: others may read or write it (mode 0644; 0600 or 0400 is "
               u"needed)"_s;
    }
    void nothingInTheClear()
    {
        QFETCH(QString, beveiliging);
        QFETCH(bool, auth);
        QFETCH(int, fileMode);
        QFETCH(QByteArray, received);
        QFETCH(QString, reason);
        cu::test::SmtpPeer peer;
        Rig rig(peer.address(), beveiliging);
        if (auth) {
            cu::settings::instellingen().aanmeldnaam = kUser;
            cu::settings::instellingen().wachtwoordbestand = rig.passwordFile(kPassword, fileMode);
        }
        const MailOutcome outcome = rig.send(u"a@example.test"_s);

        QCOMPARE(outcome.kind, MailOutcome::Kind::Refused);
        // The administrator mends the settings or the server; the mail waits meanwhile.
        QVERIFY(outcome.mayPass());
        QVERIFY(outcome.blockedBySetup);
        // Only the missing STARTTLS can be found out by asking the server; the other rows are
        // refused from the settings alone, before connecting.
        QCOMPARE(peer.connections(), received.isEmpty() ? 0 : 1);
        QCOMPARE(peer.received(0), received);
        const QString line = reason.contains(u"%1"_s)
                                 ? reason.arg(cu::settings::instellingen().wachtwoordbestand)
                                 : reason;
        QCOMPARE(outcome.describe(), line);
    }

    // A password or CA file that is no small regular file is refused at once: a FIFO would block
    // the run in open(), a device fill the memory, a long line be cut to a password nobody meant.
    void settingsFileRefused_data()
    {
        QTest::addColumn<QString>("setting"); // wachtwoordbestand or cabestand
        QTest::addColumn<QString>("file");    // what the file is
        QTest::addColumn<QString>("why");
        QTest::newRow("password file a FIFO")
            << u"wachtwoordbestand"_s << u"fifo"_s << u"not a regular file"_s;
        QTest::newRow("password line over 4 KiB") << u"wachtwoordbestand"_s << u"long line"_s
                                                  << u"the first line is longer than 4096 bytes"_s;
        QTest::newRow("password file a device")
            << u"wachtwoordbestand"_s << u"/dev/zero"_s << u"not a regular file"_s;
        QTest::newRow("CA file a FIFO") << u"cabestand"_s << u"fifo"_s << u"not a regular file"_s;
        QTest::newRow("CA file a device")
            << u"cabestand"_s << u"/dev/zero"_s << u"not a regular file"_s;
        QTest::newRow("CA file over 1 MiB")
            << u"cabestand"_s << u"large"_s << u"larger than 1048576 bytes"_s;
    }
    void settingsFileRefused()
    {
        QFETCH(QString, setting);
        QFETCH(QString, file);
        QFETCH(QString, why);
        cu::test::SmtpPeer peer;
        Rig rig(peer.address(), u"tls"_s);
        QString path = file;
        std::optional<FifoDeadline> deadline;
        if (file == u"fifo") {
            path = rig.sandbox.path(u"fifo"_s);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            deadline.emplace(path, std::chrono::seconds(10));
        } else if (file == u"long line") {
            path = rig.passwordFile(QString(5000, u'x'));
        } else if (file == u"large") {
            path = rig.sandbox.path(u"ca.pem"_s);
            QFile ca(path);
            QFile real(pki_.caCert);
            QVERIFY(ca.open(QIODevice::WriteOnly) && real.open(QIODevice::ReadOnly));
            const QByteArray pem = real.readAll();
            while (ca.size() <= cu::mail::Security::kMaxCaFile)
                QVERIFY(ca.write(pem) == pem.size());
        }
        auto &s = cu::settings::instellingen();
        s.aanmeldnaam = kUser;
        if (setting == u"cabestand") {
            s.cabestand = path;
            s.wachtwoordbestand = rig.passwordFile(kPassword);
        } else {
            s.wachtwoordbestand = path;
        }
        const MailOutcome outcome = rig.send(u"a@example.test"_s);
        if (deadline)
            QVERIFY2(!deadline->finish(), "the FIFO held the run for 10 s: it was opened blocking");

        QCOMPARE(outcome.kind, MailOutcome::Kind::Refused);
        const QString prefix = setting == u"cabestand" ? u"cabestand "_s : u"password file "_s;
        QCOMPARE(outcome.reason, prefix + path + u": "_s + why);
        QVERIFY(outcome.mayPass());
        QCOMPARE(peer.connections(), 0);
    }

    // A CA file of exactly the limit is read whole; a byte more is refused.
    void caFileAtTheLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("exactly 1 MiB") << cu::mail::Security::kMaxCaFile << true;
        QTest::newRow("a byte more") << cu::mail::Security::kMaxCaFile + 1 << false;
    }
    void caFileAtTheLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, read);
        cu::test::Sandbox sandbox;
        QFile real(pki_.caCert);
        QVERIFY(real.open(QIODevice::ReadOnly));
        QByteArray pem = real.readAll();
        // The certificate last, so that a file cut short anywhere loses it.
        pem.prepend(QByteArray(size - pem.size(), '\n'));
        const QString path = sandbox.path(u"ca.pem"_s);
        QVERIFY(cu::test::writeFile(path, pem));
        QCOMPARE(QFileInfo(path).size(), size);
        const auto ca = cu::mail::readCaFile(path);
        if (read) {
            QVERIFY2(ca, qPrintable(ca ? QString() : ca.error()));
            QCOMPARE(*ca, QSslCertificate::fromPath(pki_.caCert));
        } else {
            QVERIFY(!ca);
            QCOMPARE(ca.error(), u"cabestand "_s + path + u": larger than 1048576 bytes"_s);
        }
    }

    // A wildcard DNS name covers exactly one label, in any case. The common name is the name
    // connected to, which Qt's own check accepts, so that the DNS name alone decides.
    void wildcardCoversOneLabel_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one label") << QByteArray("*.x.test") << u"a.x.test"_s << true;
        QTest::newRow("name in capitals") << QByteArray("*.x.test") << u"A.X.Test"_s << true;
        QTest::newRow("pattern in capitals") << QByteArray("*.X.TEST") << u"a.x.test"_s << true;
        QTest::newRow("two labels") << QByteArray("*.x.test") << u"a.b.x.test"_s << false;
        QTest::newRow("no label") << QByteArray("*.x.test") << u"x.test"_s << false;
        QTest::newRow("another domain") << QByteArray("*.x.test") << u"a.y.test"_s << false;
        QTest::newRow("a whole top-level domain") << QByteArray("*.test") << u"a.test"_s << false;
    }
    void wildcardCoversOneLabel()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QString cert = u"wild"_s + QString::number(++wildcards_);
        QString error;
        QVERIFY2(pki_.makeServerCert(cert, "DNS:" + pattern, name, &error), qPrintable(error));
        const QString dir = QFileInfo(pki_.caCert).absolutePath() + u'/';
        SecureSmtpd server;
        QTemporaryDir serverDir;
        QVERIFY(server.start(serverDir.path(), Mode::Tls, dir + cert + u".pem"_s,
                             dir + cert + u".key"_s, kUser, kPassword));
        cu::test::Sandbox sandbox;
        cu::mail::Socket socket;
        const auto ca = cu::mail::readCaFile(pki_.caCert);
        QVERIFY(ca);
        // Connected by address: the name is only what the certificate must show.
        socket.setRemotePort(server.port());
        socket.setRemoteDotAddr(u"127.0.0.1"_s);
        socket.setTls(true, name, *ca);
        int encrypted = 0;
        QStringList failed;
        QObject::connect(&socket, &cu::mail::Socket::encrypted, [&] { ++encrypted; });
        QObject::connect(&socket, &cu::mail::Socket::tlsFailed,
                         [&](const QString &why) { failed << why; });
        QVERIFY(socket.connect());
        const QDeadlineTimer deadline(20000);
        while (encrypted == 0 && failed.isEmpty() && !deadline.hasExpired())
            cu::processPending();
        QVERIFY2(encrypted == (accepted ? 1 : 0), qPrintable(failed.join(u"; "_s)));
        QCOMPARE(failed.size(), accepted ? 0 : 1);
        socket.close();
    }

    // A store that cannot be reached: one attempt a run, the mail may pass later, nothing sent.
    void credentialStoreNotReachable()
    {
        // No session bus at all, as for a scheduled run without a desktop session.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Nothing creates a socket at this path, so connecting to the bus fails.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(keyringHome_.filePath(u"no-bus"_s)));
        // The guard also restores the address when a check fails and returns early; the tests
        // after this one would otherwise look for the missing bus.
        const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
        cu::test::SmtpPeer peer;
        Rig rig(peer.address(), u"tls"_s);
        // A login name without a password file sends the transport to the credential store.
        cu::settings::instellingen().aanmeldnaam = kUser;
        const MailOutcome first = rig.send(u"a@example.test"_s);
        const MailOutcome second = rig.send(u"b@example.test"_s);
        QCOMPARE(first.kind, MailOutcome::Kind::NoPassword);
        QVERIFY(first.mayPass());
        QCOMPARE(second.kind, MailOutcome::Kind::NoPassword);
        QCOMPARE(peer.connections(), 0);
        QVERIFY(first.reason.startsWith(u"credential store: "_s));
    }

    // The password in a real Secret Service: stored, read back by the transport, removed.
    void credentialStore()
    {
        QString why;
        if (!startKeyring(&why))
            QSKIP(qPrintable(why));
        const QString key = cu::mail::credentials::key(kUser, u"mail.example.test"_s);
        // The result has two layers: value() holding nullopt means that the store answered and has
        // no such entry, while an unreachable store is an error.
        QVERIFY(cu::mail::credentials::read(key).value() == std::nullopt);
        const auto written = cu::mail::credentials::write(key, kPassword);
        QVERIFY2(written, qPrintable(written ? QString() : written.error().reason));
        QCOMPARE(cu::mail::credentials::read(key).value(), std::optional<QString>(kPassword));

        // The transport reads it for a delivery over STARTTLS.
        SecureSmtpd server;
        QTemporaryDir dir;
        QVERIFY(server.start(dir.path(), Mode::StartTls, pki_.serverCert, pki_.serverKey, kUser,
                             kPassword));
        Rig rig(u"localhost:%1"_s.arg(server.port()), u"starttls"_s);
        auto &s = cu::settings::instellingen();
        s.cabestand = pki_.caCert;
        s.aanmeldnaam = kUser;
        // The key is made from the mail server setting as the Rig left it, port included, so that
        // the transport finds the entry under the server it connects to.
        QVERIFY(cu::mail::credentials::write(cu::mail::credentials::key(kUser, s.mailserver),
                                             kPassword));
        const MailOutcome outcome = rig.send(u"a@example.test"_s);
        QVERIFY2(outcome.delivered(), qPrintable(outcome.describe()));
        QCOMPARE(server.mails().size(), 1);

        QVERIFY(cu::mail::credentials::remove(key));
        QVERIFY(cu::mail::credentials::read(key).value() == std::nullopt);
    }

    void cleanupTestCase()
    {
        // Either process may never have started, when the test was skipped or gave up halfway. The
        // keyring goes before the bus it is connected to.
        if (keyring_.state() != QProcess::NotRunning)
            keyring_.kill();
        if (bus_.state() != QProcess::NotRunning)
            bus_.kill();
        keyring_.waitForFinished(2000);
        bus_.waitForFinished(2000);
    }

private:
    // A private session bus with gnome-keyring's Secret Service on it, unlocked.
    bool startKeyring(QString *why)
    {
        // Each way to fail fills in the reason and returns false, on which the caller skips the
        // test.
        for (const QString &tool : {u"dbus-daemon"_s, u"gnome-keyring-daemon"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                *why = tool + u" is not installed"_s;
                return false;
            }
        }
        // Without forking the daemon stays a child of this process, so that cleanupTestCase() can
        // kill it. It prints its address on stdout, which is where the next steps wait for it and
        // read it.
        bus_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!bus_.waitForReadyRead(10000)) {
            *why = u"dbus-daemon did not start"_s;
            return false;
        }
        const QByteArray address = bus_.readLine().trimmed();
        // Before anything in this process uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromLatin1(address));
        // With its home and data directory moved, the daemon makes its keyring in a temporary
        // directory and leaves that of the user alone.
        env.insert(u"HOME"_s, keyringHome_.path());
        env.insert(u"XDG_DATA_HOME"_s, keyringHome_.path());
        keyring_.setProcessEnvironment(env);
        keyring_.start(u"gnome-keyring-daemon"_s,
                       {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!keyring_.waitForStarted(10000)) {
            *why = u"gnome-keyring-daemon did not start"_s;
            return false;
        }
        // With --unlock the daemon reads the keyring password from stdin up to the end of input,
        // so the channel must be closed for it to go on.
        keyring_.write("test-keyring-password");
        keyring_.closeWriteChannel();
        // The service is there once it answers on the bus.
        QProcess probe;
        probe.setProcessEnvironment(env);
        const QDeadlineTimer deadline(10000);
        // A started process need not have claimed its name yet. The question goes to the bus
        // itself, which answers true or false in either case, so a "false" only means another
        // round 50 ms later.
        while (!deadline.hasExpired()) {
            probe.start(u"dbus-send"_s,
                        {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s,
                         u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                         u"string:org.freedesktop.secrets"_s});
            probe.waitForFinished(5000);
            if (probe.readAllStandardOutput().contains("boolean true"))
                return true;
            QTest::qWait(50);
        }
        *why = u"the Secret Service did not come up on the private bus"_s;
        return false;
    }

    QTemporaryDir pkiDir_;
    cu::test::TestPki pki_;
    int wildcards_ = 0;
    // Declared before the two processes, so it is destroyed after them and the directory outlasts
    // the daemon that writes in it.
    QTemporaryDir keyringHome_;
    QProcess bus_;
    QProcess keyring_;
};

// The tests need an application object for events and processes but no display, so they also run
// on a machine without a desktop.
QTEST_GUILESS_MAIN(TestSecureMail)
#include "tst_securemail.moc"
