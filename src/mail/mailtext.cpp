/*
 * Turns the parts of a mail into the bytes sent after SMTP's DATA command: headers, an empty line,
 * the body and the closing dot. composeMail decides once whether the mail needs MIME; if so, the
 * whole body goes through quotedPrintableLine, while the subject is encoded only when it is not
 * ASCII itself. The lines are gathered first and get their dots and line ends in one last pass.
 */
#include "mail/mailtext.h"

#include <QLocale>
#include <QStringList>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

constexpr qsizetype kMaxLine = 998;  // octets per line, without CR LF
constexpr qsizetype kMaxQpLine = 76; // quoted-printable line, soft break included

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

// Lines split on CR LF, a bare CR or a bare LF.
QStringList bodyLines(const QString &body)
{
    QString t = body;
    // CR LF must go first: replacing the bare CR before it would turn one line end into two and
    // add an empty line.
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\r', u'\n');
    return t.split(u'\n');
}

QByteArray quotedPrintableLine(const QByteArray &line)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(line.size() + line.size() / 8);
    qsizetype width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line.at(i));
        const bool last = i + 1 == line.size();
        // A blank at the end of a line is written as =20 or =09, since mail systems may strip
        // trailing white space.
        const bool literal =
            (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last);
        const qsizetype size = literal ? 1 : 3;
        // Leave room for the "=" of a soft line break.
        if (width + size > kMaxQpLine - 1) {
            out += "=\r\n";
            width = 0;
        }
        if (literal) {
            out += static_cast<char>(b);
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 0xf];
        }
        width += size;
    }
    return out;
}

// RFC 2047 encoded words of at most 75 characters, never splitting a character, folded.
QByteArray encodedSubject(const QString &subject)
{
    constexpr qsizetype kMaxBytes = 45; // 60 base64 characters + "=?UTF-8?B?" + "?="
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < subject.size();) {
        const qsizetype n = subject.at(i).isHighSurrogate() && i + 1 < subject.size() ? 2 : 1;
        const QByteArray c = subject.mid(i, n).toUtf8();
        // Cuts before the character that would not fit, so each word decodes by itself: fifteen
        // characters of three bytes fill a word, and the sixteenth starts the next.
        if (chunk.size() + c.size() > kMaxBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += c;
        i += n;
    }
    words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

} // namespace

QString rfc5322Date(const QDateTime &t)
{
    const int offset = t.offsetFromUtc() / 60;
    // The sign is printed apart from the digits, or an offset of -30 minutes would lose it in the
    // zero hours; it gives -0030.
    const int a = offset < 0 ? -offset : offset;
    return QLocale::c().toString(t, u"ddd, dd MMM yyyy hh:mm:ss"_s) +
           QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
}

QString newMessageId(const QString &domain)
{
    const QString d = domain.trimmed();
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' +
           (d.isEmpty() ? u"localhost"_s : d);
}

QByteArray composeMail(const MailParts &parts)
{
    const QStringList lines = bodyLines(parts.body);
    bool mime = !isAscii(parts.subject) || !isAscii(parts.body);
    // size() counts UTF-16 units, which equal octets here because a body beyond ASCII has already
    // set mime. An ASCII line of 999 characters switches to quoted-printable, one of 998 does not.
    for (const QString &line : lines)
        mime = mime || line.size() > kMaxLine;

    QList<QByteArray> out;
    out << "DATE: " + rfc5322Date(parts.date).toUtf8();
    out << "FROM: " + parts.from.toUtf8();
    out << "TO: " + parts.to.toUtf8();
    out << "SUBJECT: " +
               (isAscii(parts.subject) ? parts.subject.toUtf8() : encodedSubject(parts.subject));
    out << "Message-ID: <" + parts.messageId.toUtf8() + '>';
    if (mime) {
        out << "MIME-Version: 1.0";
        out << "Content-Type: text/plain; charset=UTF-8";
        out << "Content-Transfer-Encoding: quoted-printable";
    }
    out << QByteArray();
    for (const QString &line : lines)
        out << (mime ? quotedPrintableLine(line.toUtf8()) : line.toUtf8());

    QByteArray data;
    for (const QByteArray &line : std::as_const(out)) {
        // A quoted-printable line can hold soft breaks; every physical line is stuffed.
        for (const QByteArray &physical : line.split('\n')) {
            QByteArray l = physical;
            if (l.endsWith('\r'))
                l.chop(1);
            // The receiver removes this extra dot; without it a body line of a single dot would
            // end the mail early.
            if (l.startsWith('.'))
                data += '.';
            data += l + "\r\n";
        }
    }
    return data + ".\r\n";
}

} // namespace cu::mail
