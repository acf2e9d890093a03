/*
 * Turns a page's content into the lines of text that its compare rule looks at. effectiveRule
 * merges a page's rule with the defaults, compileRule makes a PartSelector and an IgnoreLines of
 * it, and TextRule::text applies both. That last step settles the charset, splits plain text or
 * walks the tree libxml2 builds, gathers lines through Lines, and drops those a PCRE2 pattern
 * finds. The selector is matched during the one walk, with a bit per compound in a 64-bit mask.
 * Content that would come out cut short gives a TextFailure, not a partial text.
 */
#include "check/textrule.h"

#include "check/charset.h"

#include "lang/teksten.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
// Must stand before the include: it makes the plain pcre2_ names mean the 8-bit library, which
// takes the UTF-8 lines as they are.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <iconv.h>

namespace cu::check
{

using namespace Qt::StringLiterals;

namespace
{

// The most a selector may be, in characters and in compound selectors of the whole list.
constexpr qsizetype kSelectorChars = 1000;
// Tied to the 64 bits of the masks in Flat and TreeText, where each compound of the whole list has
// a bit of its own. A higher limit needs a wider mask.
constexpr int kMaxCompounds = 64;
// The most a pattern list may be, and the backtracking steps one line may cost a pattern: far
// above what a sane pattern needs on a line of text, far below what a runaway takes to be found.
constexpr qsizetype kPatternChars = 10000;
// Serves as match limit and as depth limit in Pattern::finds.
constexpr uint32_t kMatchLimit = 1'000'000;
// PCRE2 takes this limit in KiB, so 16 * 1024 is 16 MiB.
constexpr uint32_t kHeapLimitKib = 16 * 1024;
// JIT's default stack of 32 KiB gives up on a sane pattern over a long line of a minified page.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;
// libxml2's HTML parser stops at this depth; the text past it is lost, so the page fails.
constexpr int kParserDepth = 256;

// Control characters below the space, DEL and the range 0x80 to 0x9f count; a tab does not, as it
// may be typed as white space. A line end does count.
bool isControl(char16_t c)
{
    return (c < 0x20 && c != u' ' && c != u'\t') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

// The first control character of a text typed into a rule, as its reason.
std::optional<QString> controlIn(QStringView text, const QString &what)
{
    // Stops at the first one found. The code is shown as four hex digits and the position counts
    // from 1: a line feed as the third character gives 000a and 3.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isControl(text[i].unicode()))
            return lang::reden(lang::Reden::Besturingsteken)
                .arg(what)
                .arg(int(text[i].unicode()), 4, 16, QChar(u'0'))
                .arg(i + 1);
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Selectors

struct PartSelector::Compound {
    QByteArray type; // lower case; empty for any element
    // Compared exactly, upper and lower case apart, as are the classes.
    QByteArray id;
    std::vector<QByteArray> classes;
    struct Attribute {
        QByteArray name; // lower case, as the parser keeps it
        QByteArray value;
        // Tells [name], which asks just for presence, from [name=""], which asks for an empty
        // value.
        bool hasValue = false;
    };
    std::vector<Attribute> attributes;
};

// One selector of the comma-separated list, read from left to right. For "div > p a" the compounds
// are div, p and a, and child holds false, true, false. The first entry is false, since nothing
// stands before it.
struct PartSelector::Complex {
    std::vector<Compound> compounds;
    std::vector<bool> child; // child[i]: compound i is a child of i-1 (else a descendant)
};

// These members are defaulted here and not in the class, because destroying or moving list_ needs
// the full definition of Complex just above.
PartSelector::PartSelector() = default;
PartSelector::~PartSelector() = default;
PartSelector::PartSelector(PartSelector &&) noexcept = default;
PartSelector &PartSelector::operator=(PartSelector &&) noexcept = default;

bool PartSelector::isEmpty() const
{
    return list_.empty();
}

namespace
{

// A recursive descent over the text with i_ as its one cursor: run() splits at commas,
// parseComplex() at combinators, and parseCompound() reads one element's conditions through name()
// and value(). Each leaves i_ on the first character it did not use. The first mistake ends the
// parse with a reason, mostly with its position counted from 1.
class SelectorParser
{
public:
    explicit SelectorParser(QStringView text) : s_(text) {}

    // Empty or blank text gives an empty list and no error: a rule without a part takes the whole
    // page.
    std::expected<std::vector<PartSelector::Complex>, QString> run()
    {
        std::vector<PartSelector::Complex> out;
        skipSpace();
        if (atEnd())
            return out;
        for (;;) {
            auto complex = parseComplex();
            if (!complex)
                return std::unexpected(complex.error());
            // Counted over the whole list, not for each selector: "div p, ul > li" comes to 4.
            compounds_ += int(complex->compounds.size());
            if (compounds_ > kMaxCompounds)
                return std::unexpected(
                    lang::reden(lang::Reden::TeVeelSelectors).arg(kMaxCompounds));
            out.push_back(std::move(*complex));
            if (atEnd())
                return out;
            // parseComplex() succeeds just at the end or on a comma, so past the end test this can
            // be nothing else.
            ++i_; // the comma
            skipSpace();
            if (atEnd())
                return std::unexpected(lang::reden(lang::Reden::SelectorNaKomma));
        }
    }

private:
    bool atEnd() const { return i_ >= s_.size(); }
    // Gives 0 at the end, so callers can compare without an end test of their own. A real NUL
    // cannot be mistaken for it: parse() refuses control characters first.
    char16_t at() const { return atEnd() ? 0 : s_[i_].unicode(); }
    static bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }
    // From 0x80 up everything passes, so letters with accents and both halves of a surrogate pair
    // stay within the name.
    static bool isNameChar(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c >= 0x80;
    }
    // Whether there was any space matters to parseComplex(): between two compounds it is the
    // descendant combinator.
    bool skipSpace()
    {
        const qsizetype from = i_;
        while (!atEnd() && isSpace(at()))
            ++i_;
        return i_ > from;
    }
    QString where() const { return lang::reden(lang::Reden::OpPositie).arg(i_ + 1); }

    // Expects a character to be left; callers deal with the end of the text before. Known CSS that
    // is not supported gets a reason of its own, the rest the general one.
    QString unexpected() const
    {
        const char16_t c = at();
        if (c == u'+' || c == u'~')
            return lang::reden(lang::Reden::CombinatorNiet).arg(QChar(c)) + where();
        if (c == u':')
            return lang::reden(lang::Reden::PseudoNiet) + where();
        if (c == u'\\')
            return lang::reden(lang::Reden::EscapeNiet) + where();
        if (c == u'|')
            return lang::reden(lang::Reden::NaamruimteNiet) + where();
        return lang::reden(lang::Reden::Onverwacht).arg(QChar(c)) + where();
    }

    std::expected<QByteArray, QString> name(lang::Reden what)
    {
        const qsizetype from = i_;
        while (!atEnd() && isNameChar(at()))
            ++i_;
        if (i_ == from)
            return std::unexpected(lang::reden(lang::Reden::Verwacht).arg(lang::reden(what)) +
                                   where());
        const QStringView n = s_.sliced(from, i_ - from);
        // As in CSS, a name may not begin with a digit, a hyphen and a digit, or be a lone hyphen:
        // "2a", "-1" and "-" are refused, "-a" and "--a" pass. The position given is that of the
        // name's start, since i_ is already past it.
        if (n[0].isDigit() || (n[0] == u'-' && (n.size() == 1 || n[1].isDigit())))
            return std::unexpected(
                lang::reden(lang::Reden::BegintNiet).arg(lang::reden(what), n.left(2)) +
                lang::reden(lang::Reden::OpPositie).arg(from + 1));
        return n.toUtf8();
    }

    // Reads an optional element name or *, then #id, .class and [attribute] in whatever order and
    // number. At least one of these must be there. What follows is left for parseComplex() to
    // judge.
    std::expected<PartSelector::Compound, QString> parseCompound()
    {
        PartSelector::Compound c;
        bool any = false;
        if (at() == u'*') {
            ++i_, any = true;
        } else if (isNameChar(at())) {
            auto type = name(lang::Reden::EenElementnaam);
            if (!type)
                return std::unexpected(type.error());
            // The HTML parser keeps element names in lower case and matches() compares exactly, so
            // "DIV" has to become "div" here.
            c.type = type->toLower();
            any = true;
        }
        for (;;) {
            const char16_t k = at();
            if (k == u'#' || k == u'.') {
                ++i_;
                auto n = name(k == u'#' ? lang::Reden::EenId : lang::Reden::EenKlassenaam);
                if (!n)
                    return std::unexpected(n.error());
                if (k == u'#') {
                    // The same id twice changes nothing. After "#a#b" the id is a NUL byte, which
                    // no attribute value read as a C string can equal, and a third id leaves it
                    // so.
                    if (!c.id.isEmpty() && c.id != *n)
                        c.id = QByteArray(1, '\0'); // two ids: matches nothing
                    else
                        c.id = *n;
                } else {
                    c.classes.push_back(*n);
                }
            } else if (k == u'[') {
                ++i_;
                skipSpace();
                auto n = name(lang::Reden::EenAttribuutnaam);
                if (!n)
                    return std::unexpected(n.error());
                PartSelector::Compound::Attribute a{n->toLower(), {}, false};
                skipSpace();
                if (at() == u'=') {
                    ++i_;
                    skipSpace();
                    auto v = value();
                    if (!v)
                        return std::unexpected(v.error());
                    a.value = *v;
                    a.hasValue = true;
                    skipSpace();
                } else if (QStringView(u"~|^$*").contains(QChar(at())) && i_ + 1 < s_.size() &&
                           s_[i_ + 1] == u'=') {
                    // Operators such as ~= and ^= are recognised to say that they are not
                    // supported; otherwise the user would just read that a bracket was expected.
                    return std::unexpected(lang::reden(lang::Reden::OperatorNiet).arg(QChar(at())) +
                                           where());
                }
                if (at() != u']')
                    return std::unexpected(atEnd()
                                               ? lang::reden(lang::Reden::HaakAanEinde)
                                               : lang::reden(lang::Reden::HaakVerwacht) + where());
                ++i_;
                c.attributes.push_back(std::move(a));
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            return std::unexpected(atEnd() ? lang::reden(lang::Reden::SelectorAanEinde)
                                           : unexpected());
        return c;
    }

    // Within quotes everything up to the same quote is taken, even nothing at all, but a backslash
    // is refused rather than read literally. Without quotes the value is a run of name characters,
    // which may begin with a digit, unlike a name: [colspan=2] is valid.
    std::expected<QByteArray, QString> value()
    {
        const char16_t q = at();
        if (q == u'"' || q == u'\'') {
            const qsizetype from = ++i_;
            while (!atEnd() && at() != q) {
                if (at() == u'\\')
                    return std::unexpected(lang::reden(lang::Reden::EscapeNiet) + where());
                ++i_;
            }
            if (atEnd())
                return std::unexpected(lang::reden(lang::Reden::AanhalingOpen));
            QByteArray v = s_.sliced(from, i_ - from).toUtf8();
            ++i_;
            return v;
        }
        const qsizetype from = i_;
        while (!atEnd() && isNameChar(at()))
            ++i_;
        if (i_ == from)
            return std::unexpected(lang::reden(lang::Reden::WaardeVerwacht) + where());
        return s_.sliced(from, i_ - from).toUtf8();
    }

    // The flag child describes the link to the compound about to be read, so it is stored beside
    // that compound and set anew after each one. In "div > p a" it is false for div, true for p
    // and false again for a.
    std::expected<PartSelector::Complex, QString> parseComplex()
    {
        PartSelector::Complex out;
        bool child = false;
        for (;;) {
            auto c = parseCompound();
            if (!c)
                return std::unexpected(c.error());
            out.compounds.push_back(std::move(*c));
            out.child.push_back(child);
            // Skipped before looking for >, so "div>p" and "div > p" read alike.
            const bool space = skipSpace();
            if (atEnd() || at() == u',')
                return out;
            if (at() == u'>') {
                ++i_;
                skipSpace();
                child = true;
                continue;
            }
            // Without space or > between them two compounds cannot follow each other: in "a*" the
            // star is the unexpected character.
            if (!space)
                return std::unexpected(unexpected());
            if (at() == u'+' || at() == u'~')
                return std::unexpected(unexpected());
            child = false;
        }
    }

    QStringView s_;
    qsizetype i_ = 0;
    int compounds_ = 0;
};

} // namespace

// Length and control characters are checked before parsing; the parser relies on the second, as it
// uses 0 for the end of the text.
std::expected<PartSelector, QString> PartSelector::parse(QStringView text)
{
    if (text.size() > kSelectorChars)
        return std::unexpected(lang::reden(lang::Reden::SelectorTeLang).arg(kSelectorChars));
    if (auto control = controlIn(text, lang::reden(lang::Reden::DeSelector)))
        return std::unexpected(*control);
    auto list = SelectorParser(text).run();
    if (!list)
        return std::unexpected(list.error());
    PartSelector out;
    out.list_ = std::move(*list);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Patterns

class IgnoreLines::Pattern
{
public:
    // Takes over the compiled code, which the destructor frees. Copying is deleted so that it is
    // freed once.
    Pattern(pcre2_code *code, QString text) : code_(code), text_(std::move(text)) {}
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // Whether the pattern finds the line; the error code of PCRE2 when it gave up.
    std::expected<bool, int> finds(QByteArrayView line) const
    {
        // What a match needs besides the code, made once per thread on the first match and shared
        // by the patterns used on that thread, since none of it may serve two threads at the same
        // time. The order of the fields counts: the context is given the stack, so the stack must
        // be made before it.
        struct Per {
            pcre2_match_data *data = pcre2_match_data_create(1, nullptr);
            pcre2_jit_stack *stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
            pcre2_match_context *context = [this] {
                pcre2_match_context *c = pcre2_match_context_create(nullptr);
                pcre2_set_match_limit(c, kMatchLimit);
                // The depth and heap limits bind the interpreter; JIT code is held by the match
                // limit and by its own stack.
                pcre2_set_depth_limit(c, kMatchLimit);
                pcre2_set_heap_limit(c, kHeapLimitKib);
                pcre2_jit_stack_assign(c, nullptr, stack);
                return c;
            }();
            ~Per()
            {
                pcre2_match_data_free(data);
                pcre2_match_context_free(context);
                pcre2_jit_stack_free(stack);
            }
        };
        thread_local Per per;
        const auto match = [&](uint32_t options) {
            return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()),
                               PCRE2_SIZE(line.size()), 0, options, per.data, per.context);
        };
        int rc = match(0);
        // A line deeper than even that stack: the interpreter, bound by its heap limit, tries.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = match(PCRE2_NO_JIT);
        // Zero is a match too: PCRE2 returns it when the pattern has more groups than the match
        // data has room for. There is room for one pair, as just the fact of a match is wanted.
        if (rc >= 0)
            return true;
        if (rc == PCRE2_ERROR_NOMATCH)
            return false;
        // What remains is a limit that was reached or a line that is not valid UTF-8.
        // TextRule::text tells these apart by the code.
        return std::unexpected(rc);
    }
    const QString &text() const { return text_; }

private:
    pcre2_code *code_;
    QString text_;
};

IgnoreLines::IgnoreLines() = default;
IgnoreLines::~IgnoreLines() = default;
IgnoreLines::IgnoreLines(IgnoreLines &&) noexcept = default;
IgnoreLines &IgnoreLines::operator=(IgnoreLines &&) noexcept = default;

bool IgnoreLines::isEmpty() const
{
    return patterns_.empty();
}

// Patterns are compiled in the order given and the first bad one ends it, named in the reason.
// Empty ones are skipped. The length limit holds for the sum: two patterns of 6000 characters are
// refused at the second.
std::expected<IgnoreLines, QString> IgnoreLines::compile(const QStringList &patterns)
{
    IgnoreLines out;
    qsizetype total = 0;
    for (const QString &p : patterns) {
        if (p.isEmpty())
            continue;
        total += p.size();
        if (total > kPatternChars)
            return std::unexpected(lang::reden(lang::Reden::PatronenTeLang).arg(kPatternChars));
        if (auto control = controlIn(p, lang::reden(lang::Reden::HetPatroon).arg(p)))
            return std::unexpected(*control);
        const QByteArray utf8 = p.toUtf8();
        int error = 0;
        PCRE2_SIZE offset = 0;
        // With these options a dot takes a whole character rather than a byte, and \w and \d go by
        // Unicode. PCRE2 then also checks each line for valid UTF-8, which is where the errors
        // that TextRule::text mends come from.
        pcre2_code *code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!code) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            // PCRE2 counts the offset in bytes, the user in characters. An offset of 3 after "é("
            // covers two characters, so the position shown is 3 when counted from 1, not 4.
            return std::unexpected(
                lang::reden(lang::Reden::PatroonOngeldig)
                    .arg(p, QString::fromUtf8(reinterpret_cast<const char *>(message)),
                         QString::number(QString::fromUtf8(utf8.left(qsizetype(offset))).size() +
                                         1)));
        }
        (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without JIT it is slower, not wrong
        out.patterns_.push_back(std::make_shared<const Pattern>(code, p));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The text

namespace
{

// libxml2 sets up its global state here. Rules may run on several threads, so this has to happen
// once and be complete before a parser is made.
void initParser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Also true for UTF-16LE and UTF-16BE. Such pages are kept from looksLikeMarkup(), which expects
// the byte after a '<' to be the next character.
bool isUtf16(const QByteArray &name)
{
    return name.toUpper().startsWith("UTF-16");
}

// Bytes in a charset Qt has no decoder of its own for, as UTF-8 by the C library's iconv (which
// libxml2 reads them by too); what the charset does not hold becomes U+FFFD. None when iconv
// does not know the charset.
std::optional<QByteArray> iconvToUtf8(QByteArrayView bytes, const QByteArray &charset)
{
    const iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr): iconv's error
        return std::nullopt;
    const auto closed = qScopeGuard([cd] { iconv_close(cd); });
    // A first guess at the size; the loop doubles it when iconv runs out of room.
    QByteArray out(std::max<qsizetype>(64, bytes.size() * 2), Qt::Uninitialized);
    auto *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    qsizetype used = 0;
    for (;;) {
        // Worked out again each round, because a resize may have moved the buffer.
        char *to = out.data() + used;
        auto toLeft = size_t(out.size() - used);
        // Once all is taken, a call without input ends a stateful charset's shift sequence.
        const bool flushing = inLeft == 0;
        const size_t done = flushing ? iconv(cd, nullptr, nullptr, &to, &toLeft)
                                     : iconv(cd, &in, &inLeft, &to, &toLeft);
        // Taken at once, before another call can change errno.
        const int error = errno;
        used = qsizetype(to - out.data());
        if (done != size_t(-1) && flushing)
            break;
        if (done != size_t(-1))
            continue;
        // Nothing is lost by a full buffer: iconv has moved in and inLeft past what it converted,
        // and used counts what it wrote, so the next round goes on from there.
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (flushing)
            break;
        // A byte the charset does not hold, or a character cut off at the end.
        if (out.size() - used < 3)
            out.resize(out.size() + 64);
        std::memcpy(out.data() + used, "\xEF\xBF\xBD", 3);
        used += 3;
        // An invalid byte is skipped alone and the rest is still read. A character cut off at the
        // end leaves nothing to read, so the input is declared used up and the next round flushes.
        if (error == EILSEQ)
            ++in, --inLeft;
        else
            inLeft = 0;
    }
    out.resize(used);
    return out;
}

// The bytes of a page in plain text as UTF-8; none when its charset cannot be read.
std::optional<QByteArray> plainAsUtf8(QByteArrayView body, const QByteArray &charset)
{
    // Qt's own decoders go first, iconv is for the other charsets. When neither knows the name the
    // result is empty, and TextRule::text leaves the page to the HTML parser.
    if (const auto builtIn = QStringDecoder::encodingForName(charset.constData())) {
        QStringDecoder decode(*builtIn);
        return QString(decode(body)).toUtf8();
    }
    return iconvToUtf8(body, charset);
}

// Whether the bytes hold a tag, a comment or a declaration anywhere: else they are plain text.
bool looksLikeMarkup(QByteArrayView bytes)
{
    // A '<' by itself is not enough: "a < b" and "<3" stay plain text, "<p" and "</" do not. The
    // last byte is left out, as nothing follows it.
    for (qsizetype i = 0; (i = bytes.indexOf('<', i)) >= 0 && i + 1 < bytes.size(); ++i) {
        const auto c = uchar(bytes[i + 1]);
        if (std::isalpha(c) || c == '/' || c == '!' || c == '?')
            return true;
    }
    return false;
}

// Gathers text into lines: white space runs become one space, and lines are trimmed and kept
// when not empty.
class Lines
{
public:
    // May be called many times for one line. pendingSpace_ outlives the call, so "a " and "b" from
    // two nodes give "a b", while "a" and "b" give "ab".
    void text(const char *s, size_t n)
    {
        const auto isSpace = [&](size_t i) {
            const char c = s[i];
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
                   (c == '\xC2' && i + 1 < n && s[i + 1] == '\xA0'); // a no-break space
        };
        for (size_t i = 0; i < n;) {
            if (isSpace(i)) {
                // Remembered rather than written: at the start of a line it is dropped, and at the
                // end newLine() forgets it. So lines are trimmed without a second pass.
                pendingSpace_ = !line_.isEmpty();
                i += s[i] == '\xC2' ? 2 : 1;
                continue;
            }
            // A run of other characters goes in at once.
            size_t end = i + 1;
            while (end < n && !isSpace(end))
                ++end;
            if (pendingSpace_) {
                line_ += ' ';
                pendingSpace_ = false;
            }
            line_.append(s + i, qsizetype(end - i));
            i = end;
        }
    }
    void text(QByteArrayView s) { text(s.data(), size_t(s.size())); }
    // Does nothing to an empty line, so the walk can call it at the start and at the end of every
    // block without leaving blank lines.
    void newLine()
    {
        if (!line_.isEmpty())
            lines_.push_back(std::move(line_));
        line_.clear();
        pendingSpace_ = false;
    }
    // Ends the line still being gathered, then gives the lines away; meant as the last call.
    std::vector<QByteArray> take()
    {
        newLine();
        return std::move(lines_);
    }

private:
    std::vector<QByteArray> lines_;
    QByteArray line_;
    bool pendingSpace_ = false;
};

// What an element is to the text, looked up once per element.
enum class Kind : quint8 { Inline, Block, Dropped, Head, Title };

// Looked up by the lower-case name the parser keeps. An element not listed is Inline, so its text
// runs on in the line around it: "<b>a</b>b" gives "ab".
Kind kindOf(const xmlNode *n)
{
    static const std::unordered_map<std::string_view, Kind> kinds = [] {
        std::unordered_map<std::string_view, Kind> out;
        // Elements that begin a new line (and end one).
        for (const char *b :
             {"address", "article",  "aside",      "blockquote", "body",    "br",      "caption",
              "center",  "dd",       "details",    "dialog",     "dir",     "div",     "dl",
              "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",    "h1",
              "h2",      "h3",       "h4",         "h5",         "h6",      "header",  "hgroup",
              "hr",      "html",     "legend",     "li",         "main",    "menu",    "nav",
              "ol",      "option",   "p",          "pre",        "section", "summary", "table",
              "tbody",   "td",       "tfoot",      "th",         "thead",   "tr",      "ul",
              "select",  "textarea", "noframes",   "frameset"})
            out.emplace(b, Kind::Block);
        // Elements whose content no reader sees.
        for (const char *d : {"script", "style", "template", "noscript"})
            out.emplace(d, Kind::Dropped);
        // Text in the head is left out except for the title's, so the two need kinds of their own.
        out.emplace("head", Kind::Head);
        out.emplace("title", Kind::Title);
        return out;
    }();
    const auto it = kinds.find(reinterpret_cast<const char *>(n->name));
    return it == kinds.end() ? Kind::Inline : it->second;
}

// An attribute's value, or none; a value held in several nodes is joined into scratch.
std::optional<QByteArrayView> attribute(const xmlNode *n, const QByteArray &name,
                                        QByteArray &scratch)
{
    // The view returned points into the tree or into scratch, so it holds until scratch is used
    // again or the tree is freed.
    for (const xmlAttr *a = n->properties; a; a = a->next) {
        if (name != reinterpret_cast<const char *>(a->name))
            continue;
        // An attribute without a value is present but empty, which differs from none: [disabled]
        // has to match it.
        if (!a->children)
            return QByteArrayView("");
        if (!a->children->next && a->children->content)
            return QByteArrayView(reinterpret_cast<const char *>(a->children->content));
        scratch.clear();
        for (const xmlNode *c = a->children; c; c = c->next)
            if (c->content)
                scratch += reinterpret_cast<const char *>(c->content);
        return QByteArrayView(scratch);
    }
    return std::nullopt;
}

// Compares whole words between white space: "btn" is found in "btn-big btn" for its second word,
// not for the start of the first.
bool hasClass(QByteArrayView classes, const QByteArray &wanted)
{
    qsizetype i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && std::isspace(uchar(classes[i])))
            ++i;
        qsizetype j = i;
        while (j < classes.size() && !std::isspace(uchar(classes[j])))
            ++j;
        if (j > i && classes.sliced(i, j - i) == wanted)
            return true;
        i = j;
    }
    return false;
}

} // namespace

// Both are held as shared and const, so using a rule never changes its compiled selector or
// patterns.
TextRule::TextRule(PartSelector part, IgnoreLines ignore)
    : part_(std::make_shared<const PartSelector>(std::move(part))),
      ignore_(std::make_shared<const IgnoreLines>(std::move(ignore)))
{
}

namespace
{

// The compiled selector in the shape the walk over the tree uses: every compound numbered,
// a bit each in a 64-bit mask.
struct Flat {
    // Points into the selector's own list, which has to outlive the walk. For "div > p, li"
    // compounds 0 to 2 are div, p and li, last is false, true, true, and starts has bits 0 and 2
    // set, which is 5.
    std::vector<const PartSelector::Compound *> compound;
    std::vector<bool> childOfPrevious; // compound g is a child of g-1
    std::vector<bool> last;            // compound g ends its selector
    quint64 starts = 0;                // the first compound of each selector
};

// Every condition given must hold, and one not given passes. With "*" alone nothing is tested, so
// any element matches.
bool matches(const PartSelector::Compound &c, const xmlNode *n, QByteArray &scratch)
{
    if (!c.type.isEmpty() && c.type != reinterpret_cast<const char *>(n->name))
        return false;
    if (!c.id.isEmpty()) {
        static const QByteArray id("id");
        const auto v = attribute(n, id, scratch);
        if (!v || *v != c.id)
            return false;
    }
    if (!c.classes.empty()) {
        static const QByteArray klass("class");
        const auto v = attribute(n, klass, scratch);
        if (!v)
            return false;
        const QByteArray classes = v->toByteArray();
        for (const QByteArray &k : c.classes)
            if (!hasClass(classes, k))
                return false;
    }
    for (const auto &a : c.attributes) {
        const auto v = attribute(n, a.name, scratch);
        // Without a value the attribute's presence is enough; with one the whole value must be
        // equal, upper and lower case apart.
        if (!v || (a.hasValue && *v != a.value))
            return false;
    }
    return true;
}

} // namespace

// The walk over the tree and the lines it gives, with the selector's matches.
class TreeText
{
public:
    // A null flat means that no part was asked for, and the whole tree is taken. The walk keeps
    // the pointer, so the Flat must outlive it.
    explicit TreeText(const Flat *flat) : flat_(flat) {}

    // Gathers the text of the tree under root; whether the selector matched anything.
    bool gather(xmlNode *root, Lines &lines)
    {
        // An element the walk is inside of, with what its children inherit. A bit in descendant is
        // passed on at every level below, a bit in child reaches one level.
        struct Frame {
            xmlNode *node;
            quint64 descendant; // compounds due anywhere below
            quint64 child;      // compounds due in the children
            bool matched;       // the node matched the selector
            Kind kind;
        };
        std::vector<Frame> stack;
        // The frame of a node is pushed when it is entered and popped when its children are done.
        int inMatch = flat_ ? 0 : 1, inHead = 0, inTitle = 0;
        bool found = false;
        QByteArray scratch;
        // For "div > p", entering a div matches compound 0 and puts bit 1 in its child mask. A p
        // directly below is tested for bit 1, which ends the selector, so it matches. Under a span
        // in between, the mask is empty again and the p does not.
        const auto enter = [&](xmlNode *n, Kind kind, quint64 descendant, quint64 child) {
            bool matched = false;
            quint64 nextDescendant = descendant, nextChild = 0;
            if (flat_) {
                // Takes the set bits from low to high; due & (due - 1) clears the lowest: 6
                // becomes 4, then 0. The starts are always added, so a selector can begin at any
                // depth.
                for (quint64 due = descendant | child | flat_->starts; due; due &= due - 1) {
                    const int g = std::countr_zero(due);
                    if (!matches(*flat_->compound[size_t(g)], n, scratch))
                        continue;
                    if (flat_->last[size_t(g)])
                        matched = true;
                    else if (flat_->childOfPrevious[size_t(g) + 1])
                        nextChild |= quint64(1) << (g + 1);
                    else
                        nextDescendant |= quint64(1) << (g + 1);
                }
            }
            if (matched) {
                found = true;
                // Matches can lie within each other, so they are counted. The outermost alone
                // breaks the line, and text inside several matches is still gathered once.
                if (inMatch++ == 0)
                    lines.newLine();
            }
            if (kind == Kind::Head)
                ++inHead;
            if (kind == Kind::Title)
                ++inTitle;
            if (kind == Kind::Block || kind == Kind::Title)
                lines.newLine();
            stack.push_back({n, nextDescendant, nextChild, matched, kind});
        };
        // Undoes what enter() counted, from the frame and not from the node, so the two must stay
        // in step when a kind is added.
        const auto leave = [&] {
            const Frame f = stack.back();
            stack.pop_back();
            if (f.kind == Kind::Block || f.kind == Kind::Title)
                lines.newLine();
            if (f.kind == Kind::Head)
                --inHead;
            if (f.kind == Kind::Title)
                --inTitle;
            if (f.matched && --inMatch == 0)
                lines.newLine();
        };
        // Depth first without recursion: the parser bounds the depth, this walk needs no bound.
        for (xmlNode *n = root; n;) {
            const Kind kind = n->type == XML_ELEMENT_NODE ? kindOf(n) : Kind::Inline;
            // A dropped element is passed over with everything below it. It gets no frame and is
            // not tried on the selector, so a part named "script" is never found.
            if (n->type == XML_ELEMENT_NODE && kind != Kind::Dropped) {
                enter(n, kind, stack.empty() ? 0 : stack.back().descendant,
                      stack.empty() ? 0 : stack.back().child);
                if (n->children) {
                    n = n->children;
                    continue;
                }
                // An element without children gets no climb back through the loop below, so its
                // frame is popped here.
                leave();
            } else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) &&
                       n->content && inMatch > 0 && (inHead == 0 || inTitle > 0)) {
                // Reached for text inside a match, and in the head just within the title. Without
                // a selector inMatch begins at 1, so all the text counts as inside.
                lines.text(reinterpret_cast<const char *>(n->content),
                           std::strlen(reinterpret_cast<const char *>(n->content)));
            }
            // On to the next sibling, or up (leaving each parent) until there is one.
            while (n != root && !n->next) {
                // The children of this parent are done, so the frame on top is the parent's. The
                // climb ends at the root at the latest, whose own siblings are not visited.
                n = n->parent;
                leave();
            }
            if (n == root)
                break;
            n = n->next;
        }
        while (!stack.empty())
            leave();
        // Without a selector there is nothing to miss: a page without text still counts as found
        // and gives an empty result.
        return found || !flat_;
    }

private:
    const Flat *flat_;
};

namespace
{
TextFailure notText()
{
    return {TextFailure::Kind::NotText, lang::reden(lang::Reden::GeenTekst)};
}
} // namespace

// Works in stages: settle the charset, number the selector's compounds, gather lines from plain
// text or from the tree, then leave out the lines the patterns find. An empty result is a valid
// one, for instance when every line is ignored.
std::expected<QByteArray, TextFailure> TextRule::text(QByteArrayView bytes, QByteArrayView header,
                                                      QByteArrayView mediaType) const
{
    if (bytes.size() > kTextLimit)
        return std::unexpected(
            TextFailure{TextFailure::Kind::TooLarge,
                        lang::reden(lang::Reden::TekstTeGroot).arg(kTextLimit >> 20)});
    const auto charset = pageCharset(bytes, header, CharsetRule::Text);
    if (!charset)
        return std::unexpected(notText());
    // A view of the caller's bytes, or of mended just below, which is declared out here so that it
    // lives as long as the view is used.
    QByteArrayView body = bytes.sliced(charset->skip);
    // Bytes that are not the UTF-8 they claim to be read as a browser shows them.
    QByteArray mended;
    if (charset->name.compare("utf-8", Qt::CaseInsensitive) == 0 && !isValidUtf8(body)) {
        mended = QString::fromUtf8(body).toUtf8();
        body = mended;
    }

    std::optional<Flat> flat;
    if (!part_->isEmpty()) {
        flat.emplace();
        for (const auto &complex : part_->list_) {
            // Taken before the compounds are added, so the size is the number this selector's
            // first compound is about to get. parse() allows 64 compounds, so the shift stays at
            // 63 or less.
            flat->starts |= quint64(1) << flat->compound.size();
            for (size_t i = 0; i < complex.compounds.size(); ++i) {
                flat->compound.push_back(&complex.compounds[i]);
                flat->childOfPrevious.push_back(complex.child[i]);
                flat->last.push_back(i + 1 == complex.compounds.size());
            }
        }
        // One entry beyond the last compound, so that looking at g + 1 stays in range for every g.
        flat->childOfPrevious.push_back(false);
    }

    Lines lines;
    bool found = false;
    // A page sent as text/plain is plain even with tags in it, which then count as text. Otherwise
    // the bytes decide, except for UTF-16, which goes to the parser in any case.
    const bool plain =
        !isUtf16(charset->name) && (mediaType == "text/plain" || !looksLikeMarkup(body));
    const std::optional<QByteArray> utf8 =
        plain ? plainAsUtf8(body, charset->name) : std::optional<QByteArray>();
    if (utf8) {
        // Its lines are the text; a selector finds nothing in it.
        for (const QByteArray &line : utf8->split('\n')) {
            // Going through Lines gives plain text the same treatment as a page: the '\r' of a
            // Windows line end is white space and vanishes, and blank lines are dropped.
            lines.text(line);
            lines.newLine();
        }
        found = !flat;
    } else {
        initParser();
        htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
        if (!ctxt)
            return std::unexpected(
                TextFailure{TextFailure::Kind::NotText, lang::reden(lang::Reden::ParserStartNiet)});
        // The parser fetches nothing, prints nothing and carries on over broken markup.
        // HTML_PARSE_IGNORE_ENC makes it keep to the charset passed in, even where the page itself
        // names another.
        const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                            HTML_PARSE_RECOVER | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC;
        htmlDocPtr doc = htmlCtxtReadMemory(ctxt, body.data(), int(body.size()), nullptr,
                                            charset->name.constData(), options);
        // The parser's bounds stop it, and the text past them would be lost.
        const xmlError *error = xmlCtxtGetLastError(ctxt);
        // The error code alone is too general to tell which bound was met, so the message is
        // searched as well. Both answers are worked out now, because error belongs to ctxt, which
        // is freed below.
        const bool tooDeep = error && error->code == XML_ERR_INTERNAL_ERROR && error->message &&
                             std::strstr(error->message, "depth");
        const bool hugeText = error && error->code == XML_ERR_NO_MEMORY && error->message &&
                              std::strstr(error->message, "huge text");
        if (doc && !tooDeep && !hugeText) {
            TreeText walk(flat ? &*flat : nullptr);
            // A document without a root element has no text; that is fine for a whole page, but a
            // part cannot be found in it.
            if (xmlNode *root = xmlDocGetRootElement(doc))
                found = walk.gather(root, lines);
            else
                found = !flat;
        }
        // The parser stops at a NUL byte: a body it made nothing of for that is no text.
        const bool stoppedAtNul =
            !flat && (!doc || !xmlDocGetRootElement(doc)) && body.contains('\0');
        // Freeing the context does not free the document. Lines has copied the text, so both can
        // go here, before the returns below.
        if (doc)
            xmlFreeDoc(doc);
        htmlFreeParserCtxt(ctxt);
        if (stoppedAtNul)
            return std::unexpected(notText());
        if (hugeText)
            return std::unexpected(
                TextFailure{TextFailure::Kind::TooLarge,
                            lang::reden(lang::Reden::StukTeGroot).arg(XML_MAX_TEXT_LENGTH)});
        if (tooDeep)
            return std::unexpected(TextFailure{TextFailure::Kind::TooDeep,
                                               lang::reden(lang::Reden::TeDiep).arg(kParserDepth)});
    }
    // Tested after the parser's failures, so that a page cut short is reported as such and not as
    // lacking its part. The reason is left empty for the caller to word.
    if (!found)
        return std::unexpected(TextFailure{TextFailure::Kind::PartNotFound, {}});

    QByteArray out;
    std::vector<QByteArray> kept = lines.take();
    qsizetype size = 0;
    for (const QByteArray &l : kept)
        size += l.size() + 1;
    out.reserve(size);
    qsizetype number = 0;
    // One budget for all the patterns over all the lines. It is looked at before each line; within
    // a line the limits in Pattern::finds hold.
    const auto deadline = std::chrono::steady_clock::now() + patternBudget_;
    for (QByteArray &line : kept) {
        // Counts from 1 over the gathered lines, ignored ones included. It is the line number
        // shown in the reasons, not a line of the page's source.
        ++number;
        if (!ignore_->patterns_.empty() && std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(TextFailure{
                TextFailure::Kind::RanAway,
                lang::reden(lang::Reden::PatronenOpgegeven)
                    .arg(QString::number(number),
                         QString::number(std::chrono::duration<double>(patternBudget_).count()))});
        bool ignored = false;
        for (const auto &p : ignore_->patterns_) {
            auto finds = p->finds(line);
            // PCRE2's error codes are negative and run downwards, ERR1 being -3 and ERR21 -23,
            // hence the comparisons that look reversed.
            if (!finds && finds.error() <= PCRE2_ERROR_UTF8_ERR1 &&
                finds.error() >= PCRE2_ERROR_UTF8_ERR21) {
                // The mended line replaces the original, so later patterns and the result use it
                // too.
                line = QString::fromUtf8(line).toUtf8(); // bytes the page's charset lied about
                finds = p->finds(line);
            }
            // A pattern that gave up has not said whether the line is to be ignored. Taking either
            // answer could show a change that is none, so the page fails.
            if (!finds) {
                PCRE2_UCHAR message[256];
                pcre2_get_error_message(finds.error(), message, sizeof message);
                return std::unexpected(TextFailure{
                    TextFailure::Kind::RanAway,
                    lang::reden(lang::Reden::PatroonGafOp)
                        .arg(p->text(), QString::number(number),
                             QString::fromUtf8(reinterpret_cast<const char *>(message)))});
            }
            // Finding the pattern anywhere in the line drops the whole line, and the remaining
            // patterns need not be tried.
            if (*finds) {
                ignored = true;
                break;
            }
        }
        if (ignored)
            continue;
        // Gathered lines are never empty, so an empty out means that this is the first line kept.
        // The result has no line end after its last line.
        if (!out.isEmpty())
            out += '\n';
        out += line;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rules

QStringList patternLines(const QString &text)
{
    // "\r\n" stands first, so that a Windows line end is one break and not two.
    static const QRegularExpression lineEnd(u"\r\n|\n|\r"_s);
    QStringList out;
    // Blank lines are dropped, the others kept untrimmed, since a space at either end is part of
    // the pattern.
    for (const QString &line : text.split(lineEnd))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

// The page's own wijze replaces the default, but its patterns are added to the default ones. Any
// value other than "tekst" means comparing bytes; deel and negeer then stay empty, so whatever is
// filled in there has no effect on the fingerprint.
EffectiveRule effectiveRule(const CompareRule &page, const QString &vergelijk,
                            const QString &negeerStandaard)
{
    EffectiveRule out;
    const QString wijze = page.wijze.isEmpty() ? vergelijk : page.wijze;
    out.tekst = wijze == u"tekst";
    if (!out.tekst)
        return out;
    out.deel = page.deel.trimmed();
    out.negeer = patternLines(page.negeer) + patternLines(negeerStandaard);
    return out;
}

// Covers everything that decides what is compared, the order of the patterns included. The NUL
// before each pattern keeps the patterns "a" and "b" apart from the single pattern "ab". Changing
// what is hashed here changes the fingerprint of rules that stayed the same.
QByteArray EffectiveRule::fingerprint() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(tekst ? "tekst" : "bron");
    h.addData(QByteArrayView("\0", 1));
    h.addData(deel.toUtf8());
    for (const QString &p : negeer) {
        h.addData(QByteArrayView("\0", 1));
        h.addData(p.toUtf8());
    }
    return h.result();
}

// Checks the part before the patterns, so a rule with a mistake in both reports the selector's
// first. An empty part and no patterns are valid and give the page's whole text.
std::expected<TextRule, QString> compileRule(const EffectiveRule &rule)
{
    auto part = PartSelector::parse(rule.deel);
    if (!part)
        return std::unexpected(part.error());
    auto ignore = IgnoreLines::compile(rule.negeer);
    if (!ignore)
        return std::unexpected(ignore.error());
    return TextRule(std::move(*part), std::move(*ignore));
}

} // namespace cu::check
