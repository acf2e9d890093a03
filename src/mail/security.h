#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <expected>

namespace cu::settings
{
struct Instellingen;
}

namespace cu::mail
{

// How a mail reaches the server, from the settings beveiliging, aanmeldnaam and cabestand.
struct Security {
    enum class Mode {
        Plain,    // geen: HELO and no TLS, the dialogue as it always was
        StartTls, // starttls: EHLO, STARTTLS, the handshake, EHLO again
        Tls,      // tls: TLS from the first byte, then EHLO
    };
    Mode mode = Mode::Plain;
    QString user; // empty: no AUTH
    QList<QSslCertificate> extraCa;

    // The most a CA file may hold: a bundle of a few hundred certificates.
    static constexpr qsizetype kMaxCaFile = 1024 * 1024;

    int defaultPort() const;
    // The settings as a plan, or why they allow no mail: an unknown mode, AUTH without TLS, a
    // user name that cannot go into a command, an unreadable CA file.
    [[nodiscard]] static std::expected<Security, QString>
    fromSettings(const settings::Instellingen &s);
};

// What an EHLO reply offers.
struct Extensions {
    bool startTls = false;
    QStringList auth; // mechanisms, in capitals
    static Extensions fromEhloReply(const QByteArray &reply);
};

// The certificates of the file named by cabestand, trusted besides the system's store; or why
// none could be read.
[[nodiscard]] std::expected<QList<QSslCertificate>, QString> readCaFile(const QString &path);

// The initial response of AUTH PLAIN (RFC 4616) before its base64: NUL, user, NUL, password.
QByteArray authPlainMessage(const QString &user, const QString &password);
// The same in base64, as it goes on the wire.
QByteArray authPlainResponse(const QString &user, const QString &password);

} // namespace cu::mail
