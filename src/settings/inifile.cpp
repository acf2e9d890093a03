#include "settings/inifile_p.h"

#include <QHash>
#include <QStringDecoder>

namespace cu::settings::ini
{
namespace
{

using namespace Qt::StringLiterals;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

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

void escapeValue(const QString &text, QByteArray &out)
{
    QString value = text;
    if (value.contains(QChar(u'\0')))
        value = u"@String("_s + value + u')';
    else if (value.startsWith(u'@'))
        value.prepend(u'@');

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
                out += QByteArray(toUtf8(QStringView(&qc, 1)));
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

} // namespace

Parsed parse(const QByteArray &file)
{
    Parsed parsed;
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = fromUtf8(file);
    if (fromUtf8.hasError() || text.contains(QChar(u'\0'))) {
        parsed.fault = u"not a text file"_s;
        return parsed;
    }

    QString section;
    qsizetype lineNumber = 0;
    qsizetype firstBad = 0;
    qsizetype badLines = 0;
    QHash<QString, qsizetype> index;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString content = trimmed(line);
        if (content.isEmpty() || content.front() == u';' || content.front() == u'#')
            continue;
        const qsizetype close = content.front() == u'[' ? content.indexOf(u']') : -1;
        const qsizetype equals = content.indexOf(u'=');
        if (close > 0) {
            section = content.sliced(1, close - 1);
            if (section == u"General")
                section.clear();
            continue;
        }
        if (content.front() == u'[' || equals <= 0) {
            if (badLines++ == 0)
                firstBad = lineNumber;
            continue;
        }
        QString key = trimmed(QStringView(content).first(equals));
        key.replace(u'\\', u'/');
        if (!section.isEmpty())
            key = section + u'/' + key;
        const QString value = valueText(QStringView(content).sliced(equals + 1));
        if (const auto at = index.constFind(key); at != index.constEnd()) {
            parsed.entries[*at].second = value;
        } else {
            index.insert(key, parsed.entries.size());
            parsed.entries.append({key, value});
        }
    }
    if (badLines > 0) {
        parsed.fault = u"line "_s + QString::number(firstBad) + u" is not a setting"_s;
        if (badLines > 1)
            parsed.fault += u", nor are "_s + QString::number(badLines - 1) + u" more"_s;
    }
    return parsed;
}

QByteArray serialize(const QList<Entry> &entries)
{
    // A key path's first part names its section; a path without one is top-level, which
    // QSettings keeps in [General].
    auto split = [](const QString &path) {
        const qsizetype slash = path.indexOf(u'/');
        return slash < 0 ? std::pair{QString(), path}
                         : std::pair{path.first(slash), path.sliced(slash + 1)};
    };
    QStringList sections;
    for (const Entry &e : entries) {
        const QString section = split(e.first).first;
        if (!sections.contains(section))
            sections << section;
    }
    QByteArray out;
    for (const QString &section : std::as_const(sections)) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + (section.isEmpty() ? QByteArray("General") : section.toUtf8()) + "]\n";
        for (const Entry &e : entries) {
            auto [inSection, key] = split(e.first);
            if (inSection != section)
                continue;
            key.replace(u'/', u'\\');
            out += key.toUtf8() + '=';
            escapeValue(e.second, out);
            out += '\n';
        }
    }
    return out;
}

} // namespace cu::settings::ini
