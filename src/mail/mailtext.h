#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace cu::mail
{

// What goes between DATA and the end mark, and the end mark itself.
struct MailParts {
    QDateTime date;
    QString from;
    QString to;
    QString subject;
    QString body;
    QString messageId; // without the angle brackets
};

// "Tue, 22 Dec 2026 14:05:33 +0100": English names, the time's own offset from UTC.
QString rfc5322Date(const QDateTime &t);

// The header lines, the empty line, the body with CR LF line ends and dot-stuffed lines, and the
// end mark. Plain ASCII with lines of at most 998 characters goes out as it stands; anything else
// is declared as UTF-8, with a quoted-printable body and an encoded subject.
QByteArray composeMail(const MailParts &parts);

// A fresh "unique@domain" for the Message-ID line.
QString newMessageId(const QString &domain);

} // namespace cu::mail
