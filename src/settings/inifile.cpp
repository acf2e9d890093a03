/*
 * Splits a settings file into lines that each hold their raw bytes, their line end and what was
 * decoded from them. Parsing fills in section, key and value, or marks a line bad; lookups and
 * changes work on those decoded fields, while writing out joins the raw bytes only. The line list
 * is therefore the single shared state, and a change has to renew the raw text together with the
 * value. The helpers above the class come in opposite directions: what the escaping writes, the
 * value reader must turn back into the same text.
 */
#include "settings/inifile_p.h"

#include "lang/teksten.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

namespace cu::settings::ini
{
namespace
{

using namespace Qt::StringLiterals;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Strips spaces and tabs only, so any other white space at the ends stays part of the name or
// value. Text of nothing but blanks gives an empty string, since the second loop stops at from.
QString trimmed(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.sliced(from, to - from).toString();
}

// The escapes QSettings writes; any other backslash is text.
QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash as the last character has nothing to escape and stays as text.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char16_t next = text[i + 1].unicode();
        char16_t plain = 0;
        switch (next) {
        case u'\\':
        case u'"':
            plain = next;
            break;
        case u'0':
            plain = u'\0';
            break;
        case u'a':
            plain = u'\a';
            break;
        case u'b':
            plain = u'\b';
            break;
        case u'f':
            plain = u'\f';
            break;
        case u'n':
            plain = u'\n';
            break;
        case u'r':
            plain = u'\r';
            break;
        case u't':
            plain = u'\t';
            break;
        case u'v':
            plain = u'\v';
            break;
        case u'x': {
            // Takes every hex digit that follows, however many: "\x41g" gives "A" and then "g",
            // but "\x41b" is the one character 0x41B. Without digits, or above 0xFFFF, only the
            // backslash is put out here and the "x" follows as ordinary text in the next round.
            qsizetype end = i + 2;
            while (end < text.size() && isHexDigit(text[end].unicode()))
                ++end;
            bool ok = false;
            const uint code = text.sliced(i + 2, end - i - 2).toUInt(&ok, 16);
            if (ok && code <= 0xFFFF) {
                out += QChar(char16_t(code));
                i = end - 1;
                continue;
            }
            out += c;
            continue;
        }
        default:
            // Only the backslash is put out and i stays on it, so the character after it is read
            // normally in the next round: "C:\dir" comes through unchanged.
            out += c;
            continue;
        }
        out += QChar(plain);
        ++i;
    }
    return out;
}

// The text of a value: the quoted form only when the quotes enclose the whole value with every
// quote inside escaped, as QSettings writes them.
QString valueText(QStringView raw)
{
    QString value = trimmed(raw);
    if (value.size() >= 2 && value.front() == u'"') {
        // The first unescaped quote after the opening one decides. At the very end it closes the
        // value and both quotes go; anywhere else, as in "a" b, the quotes are kept as text. A
        // backslash skips the character after it, so an escaped quote never counts as the closing
        // one.
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == u'\\') {
                ++i;
            } else if (value[i] == u'"') {
                if (i == value.size() - 1)
                    value = value.sliced(1, value.size() - 2);
                break;
            }
        }
    }
    // Must come after the quotes are judged: once unescaped, an inner quote could not be told from
    // a closing one.
    value = unescape(value);
    // QSettings' marks for a text that would read as another type.
    if (value.startsWith(u"@String("_s) && value.endsWith(u')'))
        return value.sliced(8, value.size() - 9);
    if (value == u"@Invalid()")
        return {};
    if (value.startsWith(u"@@"))
        return value.sliced(1);
    return value;
}

// Appends to out, which may already hold the key and "=". A text starting with "@" gets a second
// one, which valueText takes off again: "@home" is written as "@@home". One holding a null
// character is wrapped in "@String(...)" instead.
void escapeValue(const QString &text, QByteArray &out)
{
    QString value = text;
    if (value.contains(QChar(u'\0')))
        value = u"@String("_s + value + u')';
    else if (value.startsWith(u'@'))
        value.prepend(u'@');

    // Where the value begins in out, so that quotes added at the end enclose the value and not the
    // key.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (const QChar qc : std::as_const(value)) {
        const char16_t c = qc.unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // A digit after a numeric escape would read as part of it.
        if (escapeNextIfDigit && isHexDigit(c)) {
            // The flag stays set here, because this escape is numeric too and would swallow a
            // following digit: a null character and then "12" becomes "\0\x31\x32".
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfDigit = true;
            } else {
                // The encoder lives outside the loop because it carries state: a character beyond
                // 0xFFFF arrives as two halves in two calls, and the first half has to be
                // remembered until the second completes it.
                out += QByteArray(toUtf8(QStringView(&qc, 1)));
            }
        }
    }
    // Spaces at either end would be trimmed on reading, so they need quotes; tabs are already
    // written as "\t". The size check keeps an empty value from reading past the end of out.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A section or key name as QSettings reads it: "\" separates groups, "%XX" and "%UXXXX" are
// characters.
QString unescapeKey(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            out += u'/';
            continue;
        }
        if (c != u'%' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // "%20" takes two digits after the percent sign, "%U20AC" four after the "U". With too few
        // characters left, or digits that are not hex, the percent sign is kept and reading goes
        // on right behind it.
        const qsizetype first = text[i + 1] == u'U' ? i + 2 : i + 1;
        const qsizetype digits = first == i + 2 ? 4 : 2;
        bool ok = false;
        const ushort code =
            first + digits <= text.size() ? text.sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            out += c;
            continue;
        }
        out += QChar(code);
        i = first + digits - 1;
    }
    return out;
}

// Any of QSettings' line ends: LF, CR LF or a bare CR.
qsizetype lineEndLength(const QByteArray &file, qsizetype at)
{
    // Expects at to be on a LF or CR. CR LF counts as one line end of two bytes, so it does not
    // produce an empty line in between.
    if (file[at] == '\n')
        return 1;
    return at + 1 < file.size() && file[at + 1] == '\n' ? 2 : 1;
}

} // namespace

Document Document::parse(const QByteArray &file)
{
    // Each line is decoded on its own, so that a byte that is not UTF-8 costs its line only.
    constexpr qsizetype kNamed = 5; // bad lines named; the others are counted
    Document doc;
    QString section;
    QStringList named;
    qsizetype badLines = 0;
    qsizetype from = 0;
    while (from < file.size()) {
        qsizetype to = from;
        while (to < file.size() && file[to] != '\n' && file[to] != '\r')
            ++to;
        // Zero only for a last line without a line end. A file that ends in a line end gets no
        // extra empty line after it.
        const qsizetype end = to < file.size() ? lineEndLength(file, to) : 0;
        Line line{.text = file.sliced(from, to - from), .end = file.sliced(to, end)};
        from = to + end;

        QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString content = fromUtf8(line.text);
        const bool text = !fromUtf8.hasError() && !content.contains(QChar(u'\0'));
        // A byte order mark on the first line would hide a "[" or ";" behind it. It is taken out
        // of the decoded content only; line.text keeps it for writing.
        if (doc.lines_.isEmpty() && content.startsWith(QChar(0xFEFF)))
            content.remove(0, 1);
        content = trimmed(content);
        const qsizetype equals = content.indexOf(u'=');
        // "#" starts no comment for QSettings: "#key=value" is the key "#key".
        const bool comment =
            content.isEmpty() || content.front() == u';' || (content.front() == u'#' && equals < 0);
        // Comments and empty lines are kept without a key and are not bad. Past this branch
        // readable content is not empty, which the front() call below relies on.
        if (text && comment) {
        } else if (text && content.front() == u'[') {
            const qsizetype close = content.indexOf(u']');
            if (close > 0) {
                // Trimmed before unescaping, so a space written as "%20" at the edge of a name
                // survives. Text behind the "]" is ignored.
                section = unescapeKey(trimmed(QStringView(content).sliced(1, close - 1)));
                // Keys under [General] share the empty section name with keys before any header;
                // "[%General]" is how a section really called General is written.
                if (section.compare(u"general", Qt::CaseInsensitive) == 0)
                    section.clear();
                else if (section.compare(u"%general", Qt::CaseInsensitive) == 0)
                    section = section.sliced(1);
                line.header = true;
            } else {
                line.bad = true;
            }
        } else if (text && equals > 0) {
            line.key = unescapeKey(trimmed(QStringView(content).first(equals)));
            line.value = valueText(QStringView(content).sliced(equals + 1));
        } else {
            line.bad = true;
        }
        if (line.bad && badLines++ < kNamed) {
            // A key that can be read names the line: the value is what went wrong.
            const QByteArray before = line.text.left(line.text.indexOf('='));
            QStringDecoder keyDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString key =
                line.text.contains('=') ? trimmed(QString(keyDecoder(before))) : QString();
            const bool keyNamed = !keyDecoder.hasError() && !key.isEmpty() &&
                                  !key.contains(QChar(u'\0')) && key.size() <= 64;
            // The line is not in the list yet, hence the + 1 for its number. Both texts go in with
            // one arg call, so a "%1" inside the key is not taken for a placeholder.
            named << lang::reden(text ? lang::Reden::RegelGeenInstelling
                                      : lang::Reden::RegelGeenUtf8)
                         .arg(QString::number(doc.lines_.size() + 1),
                              keyNamed ? u" ("_s + key + u')' : QString());
        }
        line.section = section;
        doc.lines_.append(std::move(line));
    }
    doc.badLines_ = named.join(u"; "_s);
    if (badLines > kNamed)
        doc.badLines_ += lang::reden(lang::Reden::MeerRegels).arg(badLines - kNamed);
    return doc;
}

// The index maps a name to its place in the result, so a repeated name keeps its first place but
// takes the later value: a=1, b=2, a=3 gives a=3, b=2. Keys with a "/" belong to a group below
// this section and are left out.
QList<Entry> Document::section(const QString &name) const
{
    QList<Entry> values;
    QHash<QString, qsizetype> index;
    for (const Line &line : lines_) {
        if (line.key.isEmpty() || line.section != name || line.key.contains(u'/'))
            continue;
        if (const auto at = index.constFind(line.key); at != index.constEnd()) {
            values[*at].second = line.value;
        } else {
            index.insert(line.key, values.size());
            values.append({line.key, line.value});
        }
    }
    return values;
}

void Document::set(const QString &section, const QList<Entry> &values)
{
    // New lines take the file's own line end.
    QByteArray eol = "\n";
    for (const Line &line : std::as_const(lines_)) {
        if (!line.end.isEmpty()) {
            eol = line.end;
            break;
        }
    }
    auto lineOf = [&section](const Entry &value) {
        QByteArray text = value.first.toUtf8() + '=';
        escapeValue(value.second, text);
        return Line{.text = text, .section = section, .key = value.first, .value = value.second};
    };

    QList<Line> added;
    for (const Entry &value : values) {
        // The first line of the value takes it, the later ones would override it.
        bool found = false;
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            Line &line = lines_[i];
            if (line.section != section || line.key != value.first)
                continue;
            if (found) {
                // Stepping back makes the loop look at the line that moved into the gap; line no
                // longer refers to a valid element after the removal.
                lines_.remove(i--);
                continue;
            }
            found = true;
            Line replacement = lineOf(value);
            // The line end is left alone, so a last line without one stays that way.
            line.text = replacement.text;
            line.value = replacement.value;
        }
        if (!found)
            added.append(lineOf(value));
    }
    if (added.isEmpty())
        return;

    qsizetype last = -1;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        // Only headers and values count, so new lines go above comments or blank lines that trail
        // the section. Of a section that occurs twice, the later part gets them.
        if (lines_[i].section == section && (lines_[i].header || !lines_[i].key.isEmpty()))
            last = i;
    }
    if (last < 0) {
        if (!lines_.isEmpty()) {
            // The last line must be ended first, or the blank line and the header would run on
            // behind its text.
            if (lines_.back().end.isEmpty())
                lines_.back().end = eol;
            lines_.append(Line{.end = eol});
        }
        const QByteArray name = section.isEmpty() ? QByteArray("General") : section.toUtf8();
        lines_.append(
            Line{.text = '[' + name + ']', .end = eol, .section = section, .header = true});
        last = lines_.size() - 1;
    }
    for (Line &line : added) {
        // After the section's last line, which may have ended the file without a line end.
        line.end = lines_[last].end.isEmpty() ? QByteArray() : eol;
        lines_[last].end = eol;
        lines_.insert(++last, std::move(line));
    }
}

void Document::dropBadLines()
{
    // The lines go with their line ends, and the message is cleared with them because it describes
    // lines the document no longer holds.
    lines_.removeIf([](const Line &line) { return line.bad; });
    badLines_.clear();
}

// Lines that were not set give back exactly the bytes they were parsed from, bad lines included
// unless they were dropped.
QByteArray Document::bytes() const
{
    QByteArray out;
    for (const Line &line : lines_)
        out += line.text + line.end;
    return out;
}

} // namespace cu::settings::ini
