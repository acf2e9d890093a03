/*
 * Decides which charset a page's bytes are in, or that they are no text. pageCharset weighs
 * byte-order marks, the server's name and, for CharsetRule::Text, a <meta> tag, in an order set by
 * the rule; when none of these settles it, both rules end in the same guess from the bytes.
 * Whether a name is usable is asked of Qt for Bytes and of libxml2 for Text. Nothing is kept
 * between calls.
 */
#include "check/charset.h"

#include <QStringDecoder>

#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace cu::check
{
namespace
{

// How far into the bytes <meta charset> is looked for, as browsers do.
constexpr qsizetype kMetaScan = 1024;

bool startsWithNoCase(QByteArrayView s, qsizetype at, const char *word)
{
    const auto n = qsizetype(std::strlen(word));
    // The length test comes first because sliced() requires a range inside the view; a '<' as the
    // last byte makes at equal to the size.
    return at + n <= s.size() && s.sliced(at, n).compare(word, Qt::CaseInsensitive) == 0;
}

// The charset a <meta> near the start names (charset="x", or content="...; charset=x").
QByteArray metaCharset(QByteArrayView bytes)
{
    const QByteArrayView head = bytes.first(std::min(bytes.size(), kMetaScan));
    for (qsizetype i = 0; (i = head.indexOf('<', i)) >= 0; ++i) {
        if (!startsWithNoCase(head, i + 1, "meta"))
            continue;
        const qsizetype end = head.indexOf('>', i);
        const QByteArrayView tag = head.sliced(i, (end < 0 ? head.size() : end) - i);
        // Trying every offset finds the word as an attribute and inside content="text/html;
        // charset=x" alike. In name="charset" a quote follows it instead of '=', so the search
        // goes on.
        for (qsizetype k = 0; k + 7 <= tag.size(); ++k) {
            if (!startsWithNoCase(tag, k, "charset"))
                continue;
            qsizetype p = k + 7;
            while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t'))
                ++p;
            if (p >= tag.size() || tag[p] != '=')
                continue;
            ++p;
            while (p < tag.size() &&
                   (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '"' || tag[p] == '\''))
                ++p;
            const qsizetype from = p;
            while (p < tag.size() &&
                   (std::isalnum(uchar(tag[p])) || QByteArrayView("-_.:").contains(tag[p])))
                ++p;
            if (p > from)
                return tag.sliced(from, p - from).toByteArray();
        }
    }
    return {};
}

bool knownEncoding(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.constData());
    if (!handler)
        return false;
    xmlCharEncCloseFunc(handler);
    return true;
}

// A charset other than UTF-8 that Qt decodes (by ICU where Qt has no decoder of its own).
bool qtDecodesOtherThanUtf8(const QByteArray &name)
{
    // For a name Qt has no converter of its own for, encodingForName gives an empty optional,
    // which is unequal to Utf8, so the decoder below gets to try it.
    if (QStringConverter::encodingForName(name.constData()) == QStringConverter::Utf8)
        return false;
    return QStringDecoder(name.constData()).isValid();
}

bool hasControlBytes(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return isControlByte(uchar(c)); });
}

} // namespace

bool isControlByte(uchar b)
{
    const bool c0 = b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
    return c0 || b == 0x7f || (b >= 0x80 && b <= 0x9f);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    // decode() returns a lazy result: only turning it into a QString runs the conversion, and
    // hasError() knows nothing before that.
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

std::optional<PageCharset> pageCharset(QByteArrayView bytes, QByteArrayView server,
                                       CharsetRule rule)
{
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    const bool utf16Le = bytes.startsWith("\xFF\xFE"), utf16Be = bytes.startsWith("\xFE\xFF");
    if (rule == CharsetRule::Bytes) {
        if (utf16Le || utf16Be)
            return PageCharset{utf16Le ? "UTF-16LE" : "UTF-16BE", 2};
        // A server that says UTF-8 is not taken at its word here: the name falls through to the
        // guess, where bytes that are not valid UTF-8 can still become ISO-8859-1.
        if (const QByteArray named = server.toByteArray();
            !named.isEmpty() && !utf8Mark && qtDecodesOtherThanUtf8(named))
            return PageCharset{named, 0};
    } else {
        QByteArray h = server.toByteArray().trimmed();
        if (h.size() >= 2 && (h.front() == '"' || h.front() == '\'') && h.back() == h.front())
            h = h.sliced(1, h.size() - 2);
        if (knownEncoding(h))
            return PageCharset{h, 0};
        if (utf8Mark)
            return PageCharset{"UTF-8", 3};
        if (utf16Le || utf16Be)
            return PageCharset{utf16Le ? "UTF-16LE" : "UTF-16BE", 2};
        if (const QByteArray meta = metaCharset(bytes); knownEncoding(meta)) {
            // A page in UTF-16 cannot say so in ASCII; browsers read such a claim as UTF-8.
            if (meta.startsWith("utf-16") || meta.startsWith("UTF-16"))
                return PageCharset{"UTF-8", 0};
            return PageCharset{meta, 0};
        }
    }
    // NUL is valid UTF-8, so this has to come before that test.
    if (bytes.contains('\0'))
        return std::nullopt;
    if (isValidUtf8(bytes))
        return PageCharset{"UTF-8", utf8Mark ? 3 : 0, true};
    // Only after the UTF-8 test, as valid UTF-8 holds bytes of the C1 range: "À" is C3 80.
    if (hasControlBytes(bytes))
        return std::nullopt;
    return PageCharset{"ISO-8859-1", 0, true};
}

} // namespace cu::check
