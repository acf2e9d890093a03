// Pages compared by their text: a small site with the noise of content systems (a token in a
// form, a relative time, a counter, a hashed asset name, a date in the footer), in Dutch and in
// English, UTF-8 and Latin-1 by <meta charset>, on disk and served by nginx. The noise warns
// nobody; one real edit warns once, and the mail shows the sentence.

#include "check/showntext.h"
#include "db/database.h"
#include "settings/instellingen.h"
#include "support/checkrun.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/webserver.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kContent = cu::settings::CheckMode::ByContent;

// A page of the site as a content system serves it on its n-th request.
QByteArray rendered(const QString &name, int n, const QByteArray &from = {},
                    const QByteArray &to = {})
{
    QFile f(QStringLiteral(CU_TEXTSITE "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture page %s", qPrintable(name));
    QByteArray page = f.readAll();
    if (!from.isEmpty())
        page.replace(from, to);
    page.replace("{{token}}", QByteArray::number(0x5f3759df ^ (n * 2654435761u), 16));
    page.replace("{{minuten}}", QByteArray::number(n * 7 % 59 + 1));
    page.replace("{{teller}}", QByteArray::number(1000 + n * 13));
    page.replace("{{hash}}", QByteArray::number(n * 40503 + 1234567, 16));
    page.replace("{{datum}}", QByteArray("22-12-2026 14:" + QByteArray::number(10 + n)));
    return page;
}

// Content mode, showing the change, on files or on nginx.
struct Fixture : cu::test::CheckRun {
    explicit Fixture(cu::test::WebServer *server = nullptr) : CheckRun(kContent), web(server)
    {
        // The web server answers in real time.
        sb.pump.setRealWait(std::chrono::milliseconds(1));
        cu::settings::instellingen().verschil = true;
        static int next = 0;
        folder = u"/t%1/"_s.arg(++next);
        QDir(sb.dir()).mkpath(u"pages"_s);
    }

    // Where a page is: a file in the sandbox, or on nginx.
    QString locatie() const { return web ? web->url(folder) : sb.path(u"pages/"_s); }
    void put(const QString &naam, const QByteArray &body)
    {
        if (web) {
            QVERIFY(web->put(folder + naam, body));
            return;
        }
        QFile f(sb.path(u"pages/"_s + naam));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(body) == body.size());
    }
    qint64 addPage(const QString &naam, const QString &taal, const QByteArray &body)
    {
        put(naam, body);
        const qint64 id = cu::test::addPage(dbPath, naam, locatie(),
                                            u"http://www.example.org/"_s + naam, {}, {}, taal);
        cu::test::addRecipient(dbPath, id,
                               naam.section(u'.', 0, 0).section(u'/', -1) + u"@example.org"_s);
        return id;
    }
    void setRule(qint64 id, const QString &wijze, const QString &deel, const QString &negeer)
    {
        const auto quoted = [](QString s) -> QString {
            return u"'"_s + s.replace(u"'"_s, u"''"_s) + u"'"_s;
        };
        cu::test::execSql(dbPath, u"INSERT OR REPLACE INTO applicatie_vergelijk VALUES (%1, %2, "
                                  "%3, %4)"_s.arg(QString::number(id), quoted(wijze), quoted(deel),
                                                  quoted(negeer)));
    }
    QString where(const QString &naam) const { return locatie() + naam; }

    cu::test::WebServer *web;
    QString folder;
};

const QString kNoiseNl = u"^Bijgewerkt .* geleden$\n\\d+ bezoekers"_s;

} // namespace

class TestTextPages final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void noiseWarnsNobodyAnEditWarnsOnce_data();
    void noiseWarnsNobodyAnEditWarnsOnce();
    void partNotFound();
    void ruleChangedBetweenRuns();
    void runawayPatternFailsOnlyItsPage();
    void charsetOfTheHeader();
    void shownBeforeSaving();

private:
    QTemporaryDir dir_;
    cu::test::WebServer web_;
};

void TestTextPages::initTestCase()
{
    QString error;
    // Pages whose charset only the HTTP header names.
    QVERIFY2(web_.start(dir_.filePath(u"web"_s),
                        {{}, {}, "location ~ /cp1252/ { charset windows-1252; }\n"}, &error),
             qPrintable(error));
}

void TestTextPages::noiseWarnsNobodyAnEditWarnsOnce_data()
{
    QTest::addColumn<bool>("served");
    QTest::newRow("files") << false;
    QTest::newRow("nginx") << true;
}

void TestTextPages::noiseWarnsNobodyAnEditWarnsOnce()
{
    QFETCH(bool, served);
    Fixture fx(served ? &web_ : nullptr);
    auto &s = cu::settings::instellingen();
    // Text by default; the English page ignores its noise by the default list, the Dutch page
    // by its own and by its part.
    s.vergelijk = u"tekst"_s;
    s.negeer = u"^Visitors: \\d+$\n^Posted \\d+ minutes ago$\n^Page generated"_s;
    const qint64 nl = fx.addPage(u"nieuws.html"_s, u"NL"_s, rendered(u"nieuws.html"_s, 0));
    fx.addPage(u"news.html"_s, u"EN"_s, rendered(u"news.html"_s, 0));
    fx.setRule(nl, {}, u"#inhoud article, aside"_s, kNoiseNl);

    fx.run(); // first sight
    QVERIFY(fx.mails().isEmpty());
    QCOMPARE(cu::test::logTexts().filter(u"nieuwe vergelijkingsregel"_s).size(), 2);
    for (int n = 1; n <= 3; ++n) {
        fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, n));
        fx.put(u"news.html"_s, rendered(u"news.html"_s, n));
        fx.run();
        QVERIFY2(fx.mails().isEmpty(), qPrintable(fx.mails().join(u"\n---\n"_s)));
        QCOMPARE(cu::exitStatus(), cu::ExitStatus::Normal);
    }
    QVERIFY(cu::test::logTexts().filter(u"gewijzigd"_s).isEmpty());

    // One sentence of each page edited, the noise going on.
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 4, "Op zaterdag is het loket gesloten",
                                      "Op zaterdag is het loket van 10 tot 12 uur open"));
    fx.put(u"news.html"_s, rendered(u"news.html"_s, 4, "until noon", "all day"));
    fx.run();
    const QStringList mails = fx.mails();
    QCOMPARE(mails.size(), 2);
    QVERIFY2(mails.at(0).startsWith(
                 u"Gewijzigd.\r\nhttp://www.example.org/nieuws.html\r\n\r\n@@ -1,5 +1,5 @@\r\n"
                 " Openingstijden van het gemeentehuis\r\n"
                 " Het gemeentehuis is op maandag tot en met vrijdag open van 9 tot 17 uur.\r\n"
                 "-Op zaterdag is het loket gesloten; afspraken kunnen via de website.\r\n"
                 "+Op zaterdag is het loket van 10 tot 12 uur open; afspraken kunnen via de "
                 "website.\r\n"
                 " Voor vragen over paspoorten belt u met het klantcontactcentrum.\r\n"_s),
             qPrintable(mails.at(0)));
    // The Latin-1 page's sentence, read by its meta charset, in UTF-8 quoted-printable.
    QVERIFY2(mails.at(1).contains(u"-On Sundays we serve cr=C3=AApes until noon.\r\n"
                                  "+On Sundays we serve cr=C3=AApes all day.\r\n"_s),
             qPrintable(mails.at(1)));
    QVERIFY(!mails.join(QString()).contains(u"<p>"_s));
    QCOMPARE(cu::test::logTexts().filter(u" gewijzigd"_s),
             (QStringList{fx.where(u"nieuws.html"_s) + u" gewijzigd"_s,
                          fx.where(u"news.html"_s) + u" gewijzigd"_s}));

    // Warned once: the noise of the next runs is quiet again.
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 5, "Op zaterdag is het loket gesloten",
                                      "Op zaterdag is het loket van 10 tot 12 uur open"));
    fx.put(u"news.html"_s, rendered(u"news.html"_s, 5, "until noon", "all day"));
    fx.run();
    QCOMPARE(fx.mails().size(), 2);
}

void TestTextPages::partNotFound()
{
    Fixture fx;
    const qint64 id = fx.addPage(u"nieuws.html"_s, u"NL"_s, rendered(u"nieuws.html"_s, 0));
    fx.setRule(id, u"tekst"_s, u"#inhoud .prijs"_s, {});
    const auto before = cu::test::pages(fx.dbPath);
    fx.run();
    QCOMPARE(cu::test::logTexts().filter(u"deel niet gevonden"_s),
             QStringList{u"deel niet gevonden: "_s + fx.where(u"nieuws.html"_s) +
                         u": #inhoud .prijs"_s});
    QCOMPARE(cu::exitStatus(), cu::ExitStatus::Unreachable);
    QCOMPARE(cu::test::pages(fx.dbPath), before);
    QVERIFY(cu::test::rows(fx.dbPath, u"applicatie_tekst"_s).isEmpty());
    QVERIFY(fx.mails().isEmpty());
}

void TestTextPages::ruleChangedBetweenRuns()
{
    Fixture fx;
    const qint64 id = fx.addPage(u"nieuws.html"_s, u"NL"_s, rendered(u"nieuws.html"_s, 0));
    fx.run(); // by its bytes, as ever
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 1));
    fx.run();
    QCOMPARE(fx.mails().size(), 1); // the noise, by the bytes
    QVERIFY(cu::test::rows(fx.dbPath, u"applicatie_tekst"_s).isEmpty());

    // Text with a part: a new rule; its first run warns nobody, though the bytes changed.
    fx.setRule(id, u"tekst"_s, u"article"_s, u"geleden$"_s);
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 2, "vrijdag", "donderdag"));
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QCOMPARE(cu::test::logTexts().filter(u"nieuwe vergelijkingsregel"_s),
             QStringList{fx.where(u"nieuws.html"_s) +
                         u": nieuwe vergelijkingsregel, niemand gewaarschuwd"_s});

    // The part changed: again a first sight, even with the text edited meanwhile.
    fx.setRule(id, u"tekst"_s, u"article p"_s, u"geleden$"_s);
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 3, "vrijdag", "zaterdag"));
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QCOMPARE(cu::test::logTexts().filter(u"nieuwe vergelijkingsregel"_s).size(), 2);

    // Under the same rule an edit warns.
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 4, "vrijdag", "woensdag"));
    fx.run();
    QCOMPARE(fx.mails().size(), 2);
    QVERIFY(fx.mails().at(1).contains(u"+Het gemeentehuis is op maandag tot en met woensdag"_s));

    // Back to the bytes: a first sight too, and the text row goes.
    fx.setRule(id, {}, {}, {});
    cu::test::execSql(fx.dbPath, u"DELETE FROM applicatie_vergelijk"_s);
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 5));
    fx.run();
    QCOMPARE(fx.mails().size(), 2);
    QVERIFY(cu::test::rows(fx.dbPath, u"applicatie_tekst"_s).isEmpty());
    fx.put(u"nieuws.html"_s, rendered(u"nieuws.html"_s, 6));
    fx.run();
    QCOMPARE(fx.mails().size(), 3);
}

void TestTextPages::runawayPatternFailsOnlyItsPage()
{
    Fixture fx;
    const qint64 bad = fx.addPage(u"nieuws.html"_s, u"NL"_s, "<p>" + QByteArray(30, 'a') + "!</p>");
    const qint64 good = fx.addPage(u"news.html"_s, u"EN"_s, rendered(u"news.html"_s, 0));
    fx.setRule(bad, u"tekst"_s, {}, u"^(a+)+$"_s);
    fx.setRule(good, u"tekst"_s, u".content"_s, u"^Posted"_s);
    fx.run();
    fx.put(u"news.html"_s, rendered(u"news.html"_s, 1, "until noon", "all day"));
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QCOMPARE(cu::test::logTexts().filter(u"gaf het op"_s).size(), 2);
    QCOMPARE(cu::test::logTexts().filter(u"gaf het op"_s).at(0),
             fx.where(u"nieuws.html"_s) +
                 u": patroon \"^(a+)+$\" gaf het op bij regel 1 (PCRE2: match limit exceeded)"_s);
    QCOMPARE(cu::exitStatus(), cu::ExitStatus::Unreachable);
}

void TestTextPages::charsetOfTheHeader()
{
    // Bytes that are no Latin-1 text (0x80) but windows-1252 by the server's word.
    Fixture fx(&web_);
    cu::settings::instellingen().vergelijk = u"tekst"_s;
    fx.addPage(u"cp1252/prijs.html"_s, u"NL"_s, "<p>Prijs: \x80 5</p>");
    fx.run();
    fx.put(u"cp1252/prijs.html"_s, "<p>Prijs: \x80 16</p>"); // another length: another ETag
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QVERIFY2(fx.mails().at(0).contains(u"-Prijs: =E2=82=AC 5\r\n+Prijs: =E2=82=AC 16\r\n"_s),
             qPrintable(fx.mails().at(0)));
}

void TestTextPages::shownBeforeSaving()
{
    // What the window shows and --toon prints: the rule as typed, over the defaults; a file or
    // a page on nginx alike.
    for (cu::test::WebServer *server : {static_cast<cu::test::WebServer *>(nullptr), &web_}) {
        Fixture fx(server);
        cu::settings::instellingen().negeer = u"^Voor vragen"_s;
        fx.addPage(u"nieuws.html"_s, u"NL"_s, rendered(u"nieuws.html"_s, 0));
        const auto shown = cu::check::comparedNow(fx.locatie(), u"nieuws.html"_s,
                                                  {u"tekst"_s, u"article"_s, u"geleden$"_s});
        QVERIFY2(shown, shown ? "" : qPrintable(shown.error()));
        QCOMPARE(*shown, QByteArray("Openingstijden van het gemeentehuis\n"
                                    "Het gemeentehuis is op maandag tot en met vrijdag open van 9 "
                                    "tot 17 uur.\n"
                                    "Op zaterdag is het loket gesloten; afspraken kunnen via de "
                                    "website."));
        // The bytes, where the rule compares them.
        QCOMPARE(cu::check::comparedNow(fx.locatie(), u"nieuws.html"_s, {}),
                 rendered(u"nieuws.html"_s, 0));
        QCOMPARE(cu::check::comparedNow(fx.locatie(), u"nieuws.html"_s, {u"tekst"_s, u"#weg"_s, {}})
                     .error(),
                 u"deel niet gevonden: #weg"_s);
        QCOMPARE(
            cu::check::comparedNow(fx.locatie(), u"nieuws.html"_s, {u"tekst"_s, u"a:hover"_s, {}})
                .error(),
            u"pseudoklassen en pseudo-elementen (\":\") worden niet ondersteund op positie 2"_s);
    }

    // A page by its id, or by a name only it has.
    Fixture fx;
    const qint64 first = fx.addPage(u"a.html"_s, u"NL"_s, "<p>a</p>");
    fx.addPage(u"b.html"_s, u"NL"_s, "<p>b</p>");
    cu::test::addPage(fx.dbPath, u"b.html"_s, u"/elders/"_s);
    QCOMPARE(cu::check::findPage(*fx.db, QString::number(first))->naam, u"a.html"_s);
    QCOMPARE(cu::check::findPage(*fx.db, u"a.html"_s)->id, first);
    QCOMPARE(cu::check::findPage(*fx.db, u"b.html"_s).error(),
             u"meer dan één pagina heet b.html: geef haar id op"_s);
    QCOMPARE(cu::check::findPage(*fx.db, u"c.html"_s).error(),
             u"geen pagina heeft het id of de naam c.html"_s);
}

QTEST_MAIN(TestTextPages)
#include "tst_textpages.moc"
