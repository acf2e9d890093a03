#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cu::test
{

// A test CA and certificates signed by it, made with openssl in a directory: one for 127.0.0.1
// and localhost, one for another name only, one whose common name is localhost but whose DNS
// name is another, and a second CA that signed none.
struct TestPki {
    QString caCert;
    QString otherCaCert;
    QString serverCert;
    QString serverKey;
    QString wrongNameCert;
    QString wrongNameKey;
    QString cnOnlyCert;
    QString cnOnlyKey;
    // Empty paths when openssl is missing or failed; error says why.
    [[nodiscard]] static TestPki make(const QString &dir, QString *error = nullptr);
    bool isValid() const { return !caCert.isEmpty(); }
    // One more server certificate signed by the CA, with the given subject alternative names
    // ("DNS:*.x.test") and common name: name.pem and name.key beside the CA's; false (and error)
    // when openssl fails.
    [[nodiscard]] bool makeServerCert(const QString &name, const QByteArray &altNames,
                                      const QString &commonName, QString *error = nullptr) const;
};

// A python with aiosmtpd, preferring the system's own; empty when there is none.
QString pythonWithAiosmtpd();

// aiosmtpd as a submission server (tests/support/securesmtpd.py): STARTTLS or TLS from the first
// byte, AUTH PLAIN and LOGIN for one user, over TLS only.
class SecureSmtpd
{
public:
    enum class Mode {
        StartTls,
        Tls,
        TlsOldOnly,     // TLS 1.0 only, from the first byte
        TlsWeakCiphers, // anonymous ciphers only, from the first byte
    };
    SecureSmtpd() = default;
    ~SecureSmtpd();
    SecureSmtpd(const SecureSmtpd &) = delete;
    SecureSmtpd &operator=(const SecureSmtpd &) = delete;

    // Starts the server, offering AUTH PLAIN and LOGIN or LOGIN only; false (and error) when it
    // does not come up.
    [[nodiscard]] bool start(const QString &dir, Mode mode, const QString &cert, const QString &key,
                             const QString &user, const QString &password, bool loginOnly = false,
                             QString *error = nullptr);
    // Before start: the server quotes the client's credential back in a refusal, as a careless
    // server does. step: "auth" (the refused AUTH's 535), "mail", "rcpt" or "data" (a 550 after an
    // AUTH that passed); form: "command" (the AUTH PLAIN line, or AUTH LOGIN's password line),
    // "password", "PASSWORD" (in capitals) or "base64" (of the password, without its padding).
    void setEcho(const QString &step, const QString &form) { echo_ = step + u':' + form; }
    int port() const { return port_; }
    // "EHLO name tls", "AUTH PLAIN ok tls", "MAIL a@b tls", ... in order.
    QStringList events() const;
    // How many QUITs came.
    int quits() const;
    // The mails accepted, as stored: from, to, user, data.
    QList<QJsonObject> mails() const;

private:
    QProcess process_;
    QString dir_;
    QString echo_;
    int port_ = 0;
};

} // namespace cu::test
