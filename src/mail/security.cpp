/*
 * Turns the settings into a checked plan for one connection, reads the server's EHLO reply and
 * builds the AUTH PLAIN response. The plan is made first and fails with a reason for the user, so
 * that a setting that rules out mail shows before anything is sent. Its CA certificates come
 * through SmallFile with a size bound. The EHLO parser and the two AUTH functions keep no state
 * and depend only on their arguments.
 */
#include "mail/security.h"

#include "lang/teksten.h"
#include "mail/smallfile.h"
#include "settings/instellingen.h"

using namespace Qt::StringLiterals;

namespace cu::mail
{

int Security::defaultPort() const
{
    switch (mode) {
    case Mode::StartTls:
        return 587;
    case Mode::Tls:
        return 465;
    case Mode::Plain:
        break;
    }
    return 25;
}

std::expected<Security, QString> Security::fromSettings(const settings::Instellingen &s)
{
    Security plan;
    if (s.beveiliging == u"geen")
        plan.mode = Mode::Plain;
    else if (s.beveiliging == u"starttls")
        plan.mode = Mode::StartTls;
    else if (s.beveiliging == u"tls")
        plan.mode = Mode::Tls;
    else
        return std::unexpected(lang::reden(lang::Reden::OnbekendeBeveiliging).arg(s.beveiliging));
    plan.user = s.aanmeldnaam;
    // A user name means AUTH, which would send the password unencrypted in this mode, so the
    // combination is refused.
    if (!plan.user.isEmpty() && plan.mode == Mode::Plain)
        return std::unexpected(lang::reden(lang::Reden::AanmeldenZonderBeveiliging));
    // Without TLS the CA file is not even opened, so a wrong path there does not stop the mail.
    if (plan.mode != Mode::Plain && !s.cabestand.isEmpty()) {
        auto ca = readCaFile(s.cabestand);
        if (!ca)
            return std::unexpected(ca.error());
        plan.extraCa = std::move(*ca);
    }
    return plan;
}

std::expected<QList<QSslCertificate>, QString> readCaFile(const QString &path)
{
    auto file = SmallFile::open(path);
    if (!file)
        return std::unexpected(u"cabestand "_s + path + u": "_s + file.error());
    const auto head = file->read(Security::kMaxCaFile);
    if (!head)
        return std::unexpected(u"cabestand "_s + path + u": "_s + head.error());
    // Refused rather than parsed, because a bundle cut at the bound could lose certificates
    // unnoticed.
    if (!head->whole)
        return std::unexpected(u"cabestand "_s + path + u": "_s +
                               lang::reden(lang::Reden::GroterDanBytes).arg(Security::kMaxCaFile));
    QList<QSslCertificate> ca = QSslCertificate::fromData(head->bytes, QSsl::Pem);
    if (ca.isEmpty())
        return std::unexpected(u"cabestand "_s + path + u": "_s +
                               lang::reden(lang::Reden::CaGeenPem));
    return ca;
}

Extensions Extensions::fromEhloReply(const QByteArray &reply)
{
    Extensions offered;
    const QList<QByteArray> lines = reply.split('\n');
    // The first line names the server; each further one is a keyword and its parameters.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Cuts the code and its separator, then the line end: "250-AUTH PLAIN LOGIN" gives AUTH,
        // PLAIN and LOGIN. An empty line still gives one empty word, so constFirst has an element.
        const QList<QByteArray> words = lines[i].mid(4).trimmed().toUpper().split(' ');
        const QByteArray &keyword = words.constFirst();
        if (keyword == "STARTTLS") {
            offered.startTls = true;
        } else if (keyword == "AUTH" || keyword.startsWith("AUTH=")) {
            // In the form with an equals sign the first mechanism is part of the keyword:
            // "AUTH=LOGIN PLAIN" yields LOGIN here and PLAIN below. A bare "AUTH" has nothing
            // after it to take.
            if (keyword.size() > 5)
                offered.auth << QString::fromLatin1(keyword.mid(5));
            for (qsizetype w = 1; w < words.size(); ++w)
                if (!words[w].isEmpty())
                    offered.auth << QString::fromLatin1(words[w]);
        }
    }
    return offered;
}

QByteArray authPlainMessage(const QString &user, const QString &password)
{
    QByteArray message;
    // Appended as a character, since a string literal would end at the NUL and add nothing. User
    // "jan" with password "geheim" gives 1 + 3 + 1 + 6 = 11 bytes, 16 characters in base64.
    message += '\0';
    message += user.toUtf8();
    message += '\0';
    message += password.toUtf8();
    return message;
}

QByteArray authPlainResponse(const QString &user, const QString &password)
{
    return authPlainMessage(user, password).toBase64();
}

} // namespace cu::mail
