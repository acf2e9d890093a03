// The text a page's rule compares: what libxml2's parser makes of real markup, the part a
// selector names, the lines patterns leave out, the charset, and input meant to hurt.

#include "check/textrule.h"
#include "lang/teksten.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{

// Runs one page through the same two steps the other tests take by hand: compile the rule, then
// read the text with it. A rule that does not compile ends the whole program through qFatal, so
// tests of refused rules cannot come through here. A page that fails is returned as a TextFailure
// for the caller to inspect. An empty charset stands for a page whose charset nobody named.
std::expected<QByteArray, TextFailure> textOf(const QByteArray &html, const QString &deel = {},
                                              const QStringList &negeer = {},
                                              const QByteArray &charset = {})
{
    // The leading true makes it a rule that compares text; without it the selector and the
    // patterns would not count.
    EffectiveRule rule{true, deel, negeer};
    auto compiled = compileRule(rule);
    if (!compiled)
        qFatal("rule refused: %s", qPrintable(compiled.error()));
    return compiled->text(html, charset);
}

} // namespace

// Qt Test runs the private slots in order of declaration, initTestCase first, and feeds each slot
// from the one with the same name plus _data, so the two must be renamed together. The language
// set in initTestCase holds for the whole process, and the reasons expected below depend on it.
class TestTextRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The reasons in English, as the rows give them.
    void initTestCase() { cu::lang::setReasonLanguage(u"EN"_s); }
    void text_data();
    void text();
    void refusedSelector_data();
    void refusedSelector();
    void patterns();
    void charset_data();
    void charset();
    void hostileInput();
    void effective();
};

void TestTextRule::text_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("deel");
    QTest::addColumn<QStringList>("negeer");
    QTest::addColumn<QByteArray>("expected");

    // One page serves most rows, so a selector's result can be held against the "whole page" row.
    // Script, style, comment, hidden input, noscript and template are in it because none of them
    // may leave a line in the text.
    const QByteArray page =
        "<!DOCTYPE html><html><head><title>Nieuws &amp; meer</title>"
        "<script>var t = 'x';</script><style>p{}</style><link href=\"a.3f9e.css\"></head>"
        "<body><!-- commentaar --><nav>Home | Over</nav>"
        "<main id=\"inhoud\"><article class=\"nieuws groot\"><h1>Open  dag</h1>"
        "<p class=\"tekst\">Op <b>zaterdag</b>\n  is de   school open.</p>"
        "<div class=\"prijs\" data-x=\"1\">&euro;&nbsp;10</div>"
        "<p>Bijgewerkt op 3 minuten geleden</p>"
        "<form><input type=\"hidden\" name=\"csrf\" value=\"abc\"><noscript>JS!</noscript>"
        "<template><p>sjabloon</p></template></form></article></main>"
        "<footer><ul><li>1234 bezoekers</li><li>&copy; 2026</li></ul></footer></body></html>";
    // Blocks and list items each give a line, while inline markup does not break one: "Op
    // <b>zaterdag</b>", a line break and "is de   school open." come out as one line with single
    // spaces.
    QTest::newRow("whole page") << page << QString() << QStringList()
                                << QByteArray("Nieuws & meer\nHome | Over\nOpen dag\nOp zaterdag "
                                              "is de school open.\n€ 10\nBijgewerkt op 3 minuten "
                                              "geleden\n1234 bezoekers\n© 2026");
    QTest::newRow("type") << page << u"main"_s << QStringList()
                          << QByteArray("Open dag\nOp zaterdag is de school open.\n€ 10\n"
                                        "Bijgewerkt op 3 minuten geleden");
    QTest::newRow("id") << page << u"#inhoud h1"_s << QStringList() << QByteArray("Open dag");
    QTest::newRow("descendant class") << page << u"article .tekst"_s << QStringList()
                                      << QByteArray("Op zaterdag is de school open.");
    QTest::newRow("two classes") << page << u"article.nieuws.groot > h1"_s << QStringList()
                                 << QByteArray("Open dag");
    // Both expected paragraphs are direct children of the article. The third, "sjabloon", sits
    // inside the form's template, so the child combinator must not reach it.
    QTest::newRow("children, not the form's") << page << u"article > p"_s << QStringList()
                                              << QByteArray("Op zaterdag is de school open.\n"
                                                            "Bijgewerkt op 3 minuten geleden");
    // The selector names .prijs first, yet the heading comes first in the text: the order is that
    // of the page, not of the list.
    QTest::newRow("comma list in document order")
        << page << u".prijs, h1"_s << QStringList() << QByteArray("Open dag\n€ 10");
    QTest::newRow("attribute") << page << u"[data-x]"_s << QStringList() << QByteArray("€ 10");
    QTest::newRow("attribute value")
        << page << u"div[data-x=\"1\"]"_s << QStringList() << QByteArray("€ 10");
    // No div has the value 2, but h1 does match, so the part counts as found. One matching
    // alternative in a comma list is enough.
    QTest::newRow("attribute other value")
        << page << u"div[data-x=2], h1"_s << QStringList() << QByteArray("Open dag");
    // The article lies inside main and the h1 inside both, so three matches cover the same
    // heading. Its text must appear once, which makes the result equal to that of the "type" row.
    QTest::newRow("nested matches once") << page << u"main, article, h1"_s << QStringList()
                                         << QByteArray("Open dag\nOp zaterdag is de school "
                                                       "open.\n€ 10\nBijgewerkt op 3 minuten "
                                                       "geleden");
    QTest::newRow("title in head")
        << page << u"head title"_s << QStringList() << QByteArray("Nieuws & meer");
    // A pattern without anchors may match anywhere in a line, and one match drops the line whole:
    // "\d+ bezoekers" removes "1234 bezoekers" and "©" removes "© 2026".
    QTest::newRow("ignored lines")
        << page << QString() << QStringList{u"^Bijgewerkt op"_s, u"\\d+ bezoekers"_s, u"©"_s}
        << QByteArray("Nieuws & meer\nHome | Over\nOpen dag\nOp zaterdag is de school open.\n€ 10");
    // A sane pattern over a long line, as minified pages have, needs more than JIT's default stack.
    QTest::newRow("long line, sane pattern")
        << "<p>" + QByteArray(10'000, 'a') + "</p><p>rest!</p>" << QString()
        << QStringList{u"^(?:\\w|\\s)*$"_s} << QByteArray("rest!");
    // Spans would normally run on in one line, but every matched element starts its own. The words
    // between them, "Prijs" and "of", fall outside the part.
    QTest::newRow("inline matches each a line")
        << QByteArray("<p>Prijs <span class=p>10</span> of <span class=p>12</span></p>")
        << u"span.p"_s << QStringList() << QByteArray("10\n12");
    QTest::newRow("table rows") << QByteArray("<table><tr><td>a</td><td>b</td></tr>"
                                              "<tr><td>c</td></tr></table>")
                                << QString() << QStringList() << QByteArray("a\nb\nc");
    // The space between the closing i and the opening b belongs to neither element and still has
    // to survive, or the words would run together as "drievier".
    QTest::newRow("br and inline spaces")
        << QByteArray("<p>een<br>twee <i>drie</i> <b>vier</b></p>") << QString() << QStringList()
        << QByteArray("een\ntwee drie vier");
    // The b and i are still open when the div begins. However the parser repairs that, the div and
    // the last p must each start a new line.
    QTest::newRow("tag soup") << QByteArray("<p>een <b>twee <i>drie</p><div>vier<p>vijf")
                              << QString() << QStringList()
                              << QByteArray("een twee drie\nvier\nvijf");
    // Without markup the line breaks of the file itself separate the lines, where in HTML they
    // would be mere spaces. Blank lines and outer spaces go, and the lone "<" does not turn the
    // file into HTML.
    QTest::newRow("plain text") << QByteArray("regel  een\r\n\r\n  regel twee\n3 < 4\n")
                                << QString() << QStringList()
                                << QByteArray("regel een\nregel twee\n3 < 4");
}

void TestTextRule::text()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, deel);
    QFETCH(QStringList, negeer);
    QFETCH(QByteArray, expected);
    const auto got = textOf(html, deel, negeer);
    // The message is chosen by the same condition because error() may not be called on a result
    // that holds a value, and QVERIFY2 can evaluate its message even when the check passes.
    QVERIFY2(got, got ? "" : qPrintable(got.error().reason));
    QCOMPARE(*got, expected);
}

void TestTextRule::refusedSelector_data()
{
    QTest::addColumn<QString>("deel");
    QTest::addColumn<QString>("reason");
    // Positions count from 1 and include spaces: in "h1 + p" the plus is the fourth character, in
    // "h1~p" the tilde is the third.
    QTest::newRow("sibling") << u"h1 + p"_s
                             << u"the combinator \"+\" is not supported at position 4"_s;
    QTest::newRow("general sibling")
        << u"h1~p"_s << u"the combinator \"~\" is not supported at position 3"_s;
    QTest::newRow("pseudo-class")
        << u"li:first-child"_s
        << u"pseudo-classes and pseudo-elements (\":\") are not supported at position 3"_s;
    QTest::newRow("attribute operator")
        << u"a[href^=http]"_s << u"the attribute operator \"^=\" is not supported at position 7"_s;
    QTest::newRow("escape") << u"#a\\:b"_s << u"escapes (\"\\\") are not supported at position 3"_s;
    QTest::newRow("empty after comma")
        << u"h1,"_s << u"a selector is missing after the last comma"_s;
    QTest::newRow("dangling child") << u"main >"_s << u"a selector is missing at the end"_s;
    QTest::newRow("digit id") << u"#1a"_s << u"an id cannot begin with \"1a\" at position 2"_s;
    QTest::newRow("unclosed attribute") << u"[lang"_s << u"\"]\" expected at the end"_s;
    // The missing quote makes the "]" part of the value, so the quote is reported and not an
    // absent bracket.
    QTest::newRow("unclosed quote")
        << u"[lang=\"nl]"_s << u"the quoted value has no closing quote"_s;
    QTest::newRow("control character")
        << u"main\u0007"_s << u"the selector: control character U+0007 at position 5"_s;
    // A newline is refused like other control characters, although CSS would take it as the space
    // of a descendant combinator.
    QTest::newRow("newline") << u"main\np"_s
                             << u"the selector: control character U+000a at position 5"_s;
    // A type name of any length would be valid syntax, so only the length, one over the limit, can
    // refuse this one.
    QTest::newRow("too long") << QString(1001, u'a')
                              << u"the selector is longer than 1000 characters"_s;
    QStringList many;
    // 65 selectors are one too many. Joined by commas they take 129 characters, far below the
    // length limit, so it is the count that refuses them.
    for (int i = 0; i < 65; ++i)
        many << u"p"_s;
    QTest::newRow("too many") << many.join(u',') << u"more than 64 simple selectors in all"_s;
}

void TestTextRule::refusedSelector()
{
    QFETCH(QString, deel);
    QFETCH(QString, reason);
    const auto parsed = PartSelector::parse(deel);
    QVERIFY(!parsed);
    QCOMPARE(parsed.error(), reason);
}

void TestTextRule::patterns()
{
    // A pattern that does not compile is refused with PCRE2's reason and where.
    const auto bad = IgnoreLines::compile({u"ok"_s, u"(unclosed"_s});
    // The first pattern is good, so this also shows that one bad pattern refuses the whole list.
    QVERIFY(!bad);
    // The pattern has 9 characters and the parenthesis is missed at its end, hence position 10,
    // counted from 1.
    QCOMPARE(bad.error(), u"pattern \"(unclosed\": missing closing parenthesis at position 10"_s);
    QVERIFY(!IgnoreLines::compile({u"bell\u0007"_s}));

    // Catastrophic backtracking stops at the match limit and fails the page with the reason.
    const QByteArray line = QByteArray(40, 'a') + '!';
    // The 40 letters can be divided over the nested repeats in 2^39 ways, and each fails on the
    // final "!". The second paragraph is harmless, but no partial text is returned for it.
    const auto ranAway = textOf("<p>" + line + "</p><p>rest</p>", {}, {u"(a+)+$"_s});
    QVERIFY(!ranAway);
    QCOMPARE(ranAway.error().kind, TextFailure::Kind::RanAway);
    QCOMPARE(ranAway.error().reason,
             u"pattern \"(a+)+$\" gave up on line 1: match limit exceeded"_s);

    // Lines each under the match limit still fail the page once the patterns' budget for the
    // whole page is spent, in place of holding the run for hours.
    EffectiveRule slow{true, {}, {u"(\\w+\\s?)+$"_s}};
    // Compiled here and not through textOf, because the budget is set on the compiled rule and has
    // to be in place before text() is called.
    auto budgeted = compileRule(slow);
    QVERIFY(budgeted);
    // With a budget of zero the first line already overspends, so the test does not depend on the
    // speed of the machine. The reason shows the same number as "more than 0 s".
    budgeted->setPatternBudget(std::chrono::nanoseconds(0));
    const auto spent = budgeted->text("aaaaaaaaaaaaaaaaaa!\naaaaaaaaaaaaaaaaaa!\n");
    QVERIFY(!spent);
    QCOMPARE(spent.error().kind, TextFailure::Kind::RanAway);
    QCOMPARE(spent.error().reason,
             u"the patterns gave up on line 1: more than 0 s over the whole page"_s);

    // Unicode classes: \d and \w read Dutch text as a reader would.
    const auto got = textOf("<p>Café geopend</p><p>٣ bezoekers</p>", {},
                            {u"^\\w+ geopend$"_s, u"\\d bezoekers"_s});
    QVERIFY(got);
    // Every line was left out, which gives an empty text and not a failure. It needs "é" to count
    // as \w and the Arabic-Indic digit three as \d.
    QCOMPARE(*got, QByteArray());
}

void TestTextRule::charset_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("expected");
    // These two bytes tell the charsets apart: 0xE9 is "é" in both Latin-1 and windows-1252, but
    // 0x80 is the control character U+0080 in the first and the euro sign in the second.
    const QByteArray latin1 = "<p>caf\xe9 \x80</p>";
    QTest::newRow("meta charset latin-1")
        << "<html><head><meta charset=\"iso-8859-1\"></head><body>" + latin1 << QByteArray()
        << QByteArray("caf\xc3\xa9 \xc2\x80");
    QTest::newRow("meta http-equiv windows-1252")
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">" + latin1
        << QByteArray() << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
    QTest::newRow("header over meta")
        << "<meta charset=\"utf-8\">" + latin1 << QByteArray("windows-1252")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
    // A charset name nobody knows is passed over and the meta element gets its turn; the page does
    // not fail on it.
    QTest::newRow("unknown header, then meta")
        << QByteArray("<meta charset=\"iso-8859-1\"><p>caf\xe9</p>") << QByteArray("x-nonsense")
        << QByteArray("caf\xc3\xa9");
    // Read as the meta element says, C3 A9 would become two characters. The mark wins, and is
    // itself no part of the text.
    QTest::newRow("bom over meta")
        << QByteArray("\xEF\xBB\xBF<meta charset=\"iso-8859-1\"><p>caf\xc3\xa9</p>") << QByteArray()
        << QByteArray("caf\xc3\xa9");
    // A named charset is kept even when the bytes contradict it: 0xE9 becomes U+FFFD here, while
    // the same bytes with no charset named are read as "é" two rows down.
    QTest::newRow("utf-8 that lies")
        << QByteArray("<p>caf\xe9</p>") << QByteArray("utf-8") << QByteArray("caf\xef\xbf\xbd");
    QTest::newRow("utf-8 without a word of it")
        << QByteArray("<p>caf\xc3\xa9</p>") << QByteArray() << QByteArray("caf\xc3\xa9");
    QTest::newRow("latin-1 without a word of it")
        << QByteArray("<p>caf\xe9</p>") << QByteArray() << QByteArray("caf\xc3\xa9");
    QTest::newRow("plain latin-1 text")
        << QByteArray("caf\xe9\n") << QByteArray() << QByteArray("caf\xc3\xa9");
    // As HTML, "<y" would open a tag and swallow what follows. The media type keeps it text.
    QTest::newRow("text/plain with a less-than")
        << QByteArray("if x<y then\nz") << QByteArray("utf-8;text/plain")
        << QByteArray("if x<y then\nz");
    // Charsets Qt has no decoder of its own for keep the lines of plain text too.
    QTest::newRow("text/plain in windows-1252")
        << QByteArray("caf\xe9 \x80\n\x93regel twee\x94\n") << QByteArray("windows-1252;text/plain")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac\n\xe2\x80\x9cregel twee\xe2\x80\x9d");
    // windows-1252 assigns nothing to 0x81, so U+FFFD takes its place and the rest of the line
    // stays. The literal is split because "b" would otherwise be read as another hex digit of the
    // escape.
    QTest::newRow("text/plain in windows-1252, a byte it lacks")
        << QByteArray("a\x81"
                      "b\nc")
        << QByteArray("windows-1252;text/plain")
        << QByteArray("a\xef\xbf\xbd"
                      "b\nc");
    // The lone 0x82 at the end is the first half of a two-byte character. It must show up as
    // U+FFFD and not vanish silently.
    QTest::newRow("text/plain in shift_jis, cut off")
        << QByteArray("\x93\xfa\x96\x7b\n\x82") << QByteArray("shift_jis;text/plain")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\n\xef\xbf\xbd");
    QTest::newRow("plain text in iso-8859-15 by the header")
        << QByteArray("prijs \xa4 5\nregel twee") << QByteArray("iso-8859-15")
        << QByteArray("prijs \xe2\x82\xac 5\nregel twee");
    QTest::newRow("text/plain in koi8-r")
        << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4\nx<y") << QByteArray("koi8-r;text/plain")
        << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\nx<y");
    // The length is given because the zero bytes would end the string early: 2 bytes of mark and 8
    // characters of 2 bytes make 18.
    QTest::newRow("utf-16 by its mark") << QByteArray("\xFF\xFE<\0p\0>\0\xe9\0<\0/\0p\0>\0", 18)
                                        << QByteArray() << QByteArray("\xc3\xa9");
}

void TestTextRule::charset()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, expected);
    // "charset;media type" when the server names its media type.
    const qsizetype semicolon = header.indexOf(';');
    EffectiveRule rule{true, {}, {}};
    auto compiled = compileRule(rule);
    QVERIFY(compiled);
    // Without a semicolon the media type is left out of the call altogether. "utf-8;text/plain"
    // has it at index 5, so the charset is the first 5 bytes and the media type starts at 6.
    const auto got =
        semicolon < 0 ? compiled->text(html, header)
                      : compiled->text(html, header.first(semicolon), header.sliced(semicolon + 1));
    QVERIFY2(got, got ? "" : qPrintable(got.error().reason));
    QCOMPARE(*got, expected);
}

void TestTextRule::hostileInput()
{
    // Nested beyond the parser's bound: the page fails with the reason, in bounded time.
    QByteArray deep;
    for (int i = 0; i < 100'000; ++i)
        deep += "<div>";
    deep += "diep";
    const auto tooDeep = textOf(deep);
    QVERIFY(!tooDeep);
    QCOMPARE(tooDeep.error().kind, TextFailure::Kind::TooDeep);
    QCOMPARE(tooDeep.error().reason,
             u"elements nested deeper than 256, too deep to read its text"_s);

    // A long single line is text like any other; patterns run over it within their limit.
    const QByteArray longLine = "<p>" + QByteArray(8 * 1024 * 1024, 'x') + " 12 bezoekers</p>";
    const auto line = textOf(longLine, u"p"_s, {u"^y"_s, u"csrf"_s});
    QVERIFY(line);
    // The 13 are the bytes of " 12 bezoekers". The exact size proves that nothing was cut off and
    // that neither pattern dropped the line.
    QCOMPARE(line->size(), 8 * 1024 * 1024 + 13);
    // One of 10 MB is past what the parser holds in one text: failed, not cut short.
    const auto tenMb = textOf("<p>" + QByteArray(10 * 1024 * 1024, 'x') + "</p>");
    QVERIFY(!tenMb);
    QCOMPARE(tenMb.error().kind, TextFailure::Kind::TooLarge);
    QCOMPARE(tenMb.error().reason,
             u"a text of more than 10000000 bytes in one piece, too large to compare"_s);

    // Bytes that are no text in any charset.
    const auto binary = textOf(QByteArray("\x7f"
                                          "ELF\0\x01\x02",
                                          7));
    // The explicit length of 7 keeps the bytes from the NUL onwards in the input.
    QVERIFY(!binary);
    QCOMPARE(binary.error().kind, TextFailure::Kind::NotText);

    // A NUL the parser stops at, its charset named: no text, not a page that became empty.
    const auto nul = textOf(QByteArray("\0<p>tekst</p>", 13), {}, {}, "utf-8");
    QVERIFY(!nul);
    QCOMPARE(nul.error().kind, TextFailure::Kind::NotText);

    // Larger than the bound for comparing text.
    const auto large = textOf(QByteArray(kTextLimit + 1, 'a'));
    // One byte over the limit is enough, and the input is otherwise plain text that would be
    // accepted.
    QVERIFY(!large);
    QCOMPARE(large.error().kind, TextFailure::Kind::TooLarge);

    // A selector that matches nothing is told apart from a page that became empty.
    const auto none = textOf("<main><div><p>tekst</p></div></main>", u"#weg, main > p"_s);
    // No element has the id, and the only p is a child of the div and not of main, so neither
    // alternative matches.
    QVERIFY(!none);
    QCOMPARE(none.error().kind, TextFailure::Kind::PartNotFound);
    const auto empty = textOf("<p>tekst</p><div id=leeg></div>", u"#leeg"_s);
    QVERIFY(empty);
    QCOMPARE(*empty, QByteArray());
}

void TestTextRule::effective()
{
    // The page's own choice over the default; the default patterns after the page's own.
    const CompareRule own{u"tekst"_s, u" main "_s, u"^a\r\n\n^b"_s};
    // The own "tekst" beats the default "bron". The selector loses its outer spaces, and the
    // patterns are split into lines without carriage returns or blank entries.
    const EffectiveRule rule = effectiveRule(own, u"bron"_s, u"^c\n"_s);
    QVERIFY(rule.tekst);
    QCOMPARE(rule.deel, u"main"_s);
    QCOMPARE(rule.negeer, (QStringList{u"^a"_s, u"^b"_s, u"^c"_s}));
    // An empty choice leaves the decision to the default, here "bron", so no text is compared.
    QVERIFY(!effectiveRule({}, u"bron"_s, u"^c"_s).tekst);
    QVERIFY(effectiveRule({}, u"tekst"_s, {}).tekst);
    QVERIFY(!effectiveRule({u"bron"_s, {}, {}}, u"tekst"_s, {}).tekst);
    // Any change to what is compared changes the fingerprint; bron pages all share one.
    const QByteArray base = rule.fingerprint();
    EffectiveRule other = rule;
    other.negeer.removeLast();
    QVERIFY(other.fingerprint() != base);
    // Starting again from the original rule makes the selector the only difference; otherwise the
    // pattern removed above could account for the new fingerprint.
    other = rule;
    other.deel = u"main p"_s;
    QVERIFY(other.fingerprint() != base);
    // The selector "x" and the pattern "y" have no effect on a page compared by its bytes, so they
    // may not change its fingerprint. An empty choice over an empty default gives the same kind of
    // rule.
    QCOMPARE(effectiveRule({u"bron"_s, u"x"_s, u"y"_s}, {}, {}).fingerprint(),
             effectiveRule({}, {}, {}).fingerprint());
}

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestTextRule)
#include "tst_textrule.moc"
