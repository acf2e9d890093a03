#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <expected>
#include <memory>
#include <vector>

// What a page's content comes to when its text is compared: the text a reader sees (from
// libxml2's HTML parser), only the part a selector names, without the lines the user ignores.
namespace cu::check
{

// The most a text page may be for its text to be compared.
inline constexpr qint64 kTextLimit = 16 * 1024 * 1024;

// The part of a page that matters: a list of CSS selectors of type, *, #id, .class, [attr] and
// [attr=value] (the value bare or quoted), joined by descendant (white space) and child (>)
// combinators, the list separated by commas. Empty: the whole page.
class PartSelector
{
public:
    PartSelector();
    ~PartSelector();
    PartSelector(PartSelector &&) noexcept;
    PartSelector &operator=(PartSelector &&) noexcept;

    // The selector, or why it is refused (what is not supported, where).
    [[nodiscard]] static std::expected<PartSelector, QString> parse(QStringView text);
    bool isEmpty() const;

    struct Compound;
    struct Complex;

private:
    friend class TextRule;
    std::vector<Complex> list_;
};

// Lines to ignore: regular expressions (PCRE2), one per line; a line of the compared text that
// any of them finds is left out. Empty patterns are skipped.
class IgnoreLines
{
public:
    IgnoreLines();
    ~IgnoreLines();
    IgnoreLines(IgnoreLines &&) noexcept;
    IgnoreLines &operator=(IgnoreLines &&) noexcept;

    // The patterns, or why one is refused (it names the pattern and the compiler's reason).
    [[nodiscard]] static std::expected<IgnoreLines, QString> compile(const QStringList &patterns);
    bool isEmpty() const;

    class Pattern;

private:
    friend class TextRule;
    std::vector<std::shared_ptr<const Pattern>> patterns_;
};

// Why a page's compared text could not be had.
struct TextFailure {
    enum class Kind {
        PartNotFound, // the selector matched nothing
        RanAway,      // a pattern hit its match limit on a line of the page
        NotText,      // the bytes are no text in any charset the page names or the rule allows
        TooDeep,      // elements nested beyond the parser's bound
        TooLarge,     // larger than kTextLimit
        NoDigest,     // the text's digest could not be made
    };
    Kind kind;
    QString reason;
};

// How a page's text is compared: compiled once, used by many threads at once.
class TextRule
{
public:
    TextRule(PartSelector part, IgnoreLines ignore);

    // The compared text of a page's bytes as UTF-8, its lines joined by LF. header is the
    // charset the HTTP header named, or empty; else the byte-order mark, else <meta charset>, else
    // UTF-8 when the bytes are valid UTF-8 and Latin-1 when they hold no control characters. Bytes
    // with no tag at all are plain text: their lines are the text, as are all bytes the server
    // names text/plain in mediaType.
    [[nodiscard]] std::expected<QByteArray, TextFailure>
    text(QByteArrayView bytes, QByteArrayView header = {}, QByteArrayView mediaType = {}) const;

    // The most the patterns may take over one page, all lines together: a hostile page of many
    // lines, each just under the match limit, would otherwise hold the run for hours.
    static constexpr std::chrono::milliseconds kPatternBudget{10'000};
    void setPatternBudget(std::chrono::nanoseconds budget) { patternBudget_ = budget; }

private:
    std::shared_ptr<const PartSelector> part_;
    std::shared_ptr<const IgnoreLines> ignore_;
    std::chrono::nanoseconds patternBudget_ = kPatternBudget;
};

// The rule of a page as stored and as the settings give its defaults.
struct CompareRule {
    QString wijze;  // "bron", "tekst" or empty for the default
    QString deel;   // the selector; empty: the whole page
    QString negeer; // patterns, one per line
    bool operator==(const CompareRule &) const = default;
};

// What a page compares, its own rule over the settings' defaults.
struct EffectiveRule {
    bool tekst = false;
    QString deel;
    QStringList negeer; // the page's own, then the defaults
    // A digest of all of it: a page whose fingerprint changed meets its rule for the first time.
    QByteArray fingerprint() const;
};
EffectiveRule effectiveRule(const CompareRule &page, const QString &vergelijk,
                            const QString &negeerStandaard);

// The lines of a pattern list as typed: split at line ends, blank lines dropped.
QStringList patternLines(const QString &text);

// Compiles an effective rule; the error says why its selector or a pattern is refused.
[[nodiscard]] std::expected<TextRule, QString> compileRule(const EffectiveRule &rule);

} // namespace cu::check
