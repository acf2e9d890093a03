// The check over pages on a real nginx: the same modes, warnings and diff as for files, a 304
// that leaves everything as it was, pages that cannot be fetched, and the password of an address
// kept out of the log, the progress list and the mails.

#include "db/database.h"
#include "db/stores.h"
#include "settings/instellingen.h"
#include "support/checkrun.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/httppeer.h"
#include "support/securepeer.h"
#include "support/webserver.h"

#include "check/remotefetch.h"

#include <QDir>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kSize = cu::settings::CheckMode::BySize;
constexpr auto kTime = cu::settings::CheckMode::ByTime;
constexpr auto kContent = cu::settings::CheckMode::ByContent;

// Pages without Last-Modified (SSI drops it and the ETag), a redirect, a loop, an error page.
constexpr const char *kLocations = "location ~ /zonder/ { ssi on; }\n"
                                   "location ~ /cp1252/ { charset windows-1252; }\n"
                                   "location = /oud.html { return 301 /nieuw.html; }\n"
                                   "location = /lus { return 302 /lus; }\n"
                                   "location = /fout { return 500; }\n";

// The check in the mode given over pages on nginx.
struct Fixture : cu::test::CheckRun {
    Fixture(cu::test::WebServer &server, cu::settings::CheckMode mode) : CheckRun(mode), web(server)
    {
        // The web server answers in real time.
        sb.pump.setRealWait(std::chrono::milliseconds(1));
        // Each fixture its own folder on the server, so the tests share one nginx.
        static int next = 0;
        folder = u"/t%1/"_s.arg(++next);
    }

    // A page served at folder + naam with its row; recipient jan@example.org when warned.
    qint64 addPage(const QString &naam, const QByteArray &body, bool warned = true,
                   const QString &locatie = {})
    {
        put(naam, body);
        const qint64 id =
            cu::test::addPage(dbPath, naam, locatie.isEmpty() ? web.url(folder) : locatie,
                              u"http://www.example.org/"_s + naam, {}, {});
        if (warned)
            cu::test::addRecipient(dbPath, id, u"jan@example.org"_s);
        return id;
    }
    // grootte and datum of a page as stored.
    void setRow(qint64 id, const QVariant &grootte, const QVariant &datum = {})
    {
        cu::test::execSql(dbPath,
                          u"UPDATE beschikbare_applicaties SET grootte = %1, datum = %2 "
                          "WHERE applicatieID = %3"_s
                              .arg(grootte.isNull() ? u"NULL"_s : grootte.toString(),
                                   datum.isNull() ? u"NULL"_s : u"'"_s + datum.toString() + u"'"_s)
                              .arg(id));
    }
    // A page file in the sandbox's folder pages/; the folder, as a page's locatie.
    QString writeFile(const QString &naam, const QByteArray &body)
    {
        QDir(sb.dir()).mkpath(u"pages"_s);
        QFile file(sb.path(u"pages/"_s + naam));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            QTest::qFail("cannot write the page file", __FILE__, __LINE__);
        return sb.path(u"pages/"_s);
    }
    void put(const QString &naam, const QByteArray &body, int minutesAgo = 60)
    {
        QVERIFY(
            web.put(folder + naam, body, QDateTime::currentDateTime().addSecs(-60 * minutesAgo)));
    }
    QVariantList row(qint64 id) const
    {
        for (const cu::test::Row &r : cu::test::pages(dbPath))
            if (r.at(0).toLongLong() == id)
                return {r.at(4), r.at(5)};
        return {};
    }
    // The lines of nginx's access log for a page; nginx writes one after it answered, so a
    // test waits for them (QTRY_).
    QStringList requests(const QString &naam) const
    {
        return web.accessLog().filter(u" "_s + folder + naam + u" "_s);
    }

    cu::test::WebServer &web;
    QString folder;
};

// A page of a server that answers If-Modified-Since by date, as many do: 304 unless the page is
// newer than the date asked.
cu::test::HttpPeer::Answer byDate(const QByteArray &request, const QByteArray &modified,
                                  const QByteArray &body)
{
    using cu::test::HttpPeer;
    const QDateTime since =
        cu::check::httpDate(QString::fromLatin1(HttpPeer::header(request, "If-Modified-Since")));
    if (since.isValid() && since >= cu::check::httpDate(QString::fromLatin1(modified)))
        return HttpPeer::Answer("HTTP/1.1 304 Not Modified\r\n\r\n");
    return HttpPeer::Answer("HTTP/1.1 200 OK\r\nLast-Modified: " + modified +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                            body);
}

// The requests a peer had: the request line up to the path, and the If-Modified-Since sent.
QStringList askedSince(const cu::test::HttpPeer &peer)
{
    QStringList asked;
    for (const QByteArray &r : peer.requests())
        asked << QString::fromLatin1(r.left(r.indexOf(' ', 4))) + u' ' +
                     QString::fromLatin1(cu::test::HttpPeer::header(r, "If-Modified-Since"));
    return asked;
}

} // namespace

class TestRemotePages final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unchangedAnswered304();
    void changeWarnedWithDiff();
    void damagedKeptTextNamesTheAddress();
    void charsetOfThePage_data();
    void charsetOfThePage();
    void timeMode_data();
    void timeMode();
    void timeModePast2099_data();
    void timeModePast2099();
    void newAddressAskedWithoutValidators();
    void validatorsOnlyToWhereTheyCameFrom_data();
    void validatorsOnlyToWhereTheyCameFrom();
    void olderRowsForgottenOnce();
    void olderRowsNotForgottenLoggedOnce();
    void unreachable_data();
    void unreachable();
    void redirectNamedInTheLog();
    void privateCaFromCabestand();
    void filesAndRemotePagesInOneRun();
    void fetchedOnceAcrossAWarning();
    void firstSightThenChangeBesideAFile();
    void pageEditedWhileTheCheckWaits();
    void killedPastTheMarkWithoutLastModified_data();
    void killedPastTheMarkWithoutLastModified();
    void passwordNeverShown();

private:
    QTemporaryDir dir_;
    cu::test::TestPki pki_;
    cu::test::WebServer web_;
};

// When a check fails here, Qt Test does not run the tests after it, so none of them has to ask
// whether the server is up.
void TestRemotePages::initTestCase()
{
    QString error;
    pki_ = cu::test::TestPki::make(dir_.path(), &error);
    QVERIFY2(pki_.isValid(), qPrintable(error));
    QVERIFY2(
        web_.start(dir_.filePath(u"web"_s), {pki_.serverCert, pki_.serverKey, kLocations}, &error),
        qPrintable(error));
}

void TestRemotePages::unchangedAnswered304()
{
    for (const auto mode : {kSize, kTime, kContent}) {
        Fixture fx(web_, mode);
        const qint64 id = fx.addPage(u"p.html"_s, "<p>een</p>\n");
        fx.run();
        const QVariantList first = fx.row(id);
        QCOMPARE(first.at(0).toLongLong(), 11);
        fx.run();
        fx.run();
        QCOMPARE(fx.row(id), first);
        QVERIFY(fx.mails().isEmpty());
        QTRY_COMPARE(fx.requests(u"p.html"_s).size(), 3);
        const QStringList log = fx.requests(u"p.html"_s);
        QVERIFY2(log.at(0).startsWith(u"200 "_s), qPrintable(log.at(0)));
        for (int i : {1, 2}) {
            QVERIFY2(log.at(i).startsWith(u"304 "_s), qPrintable(log.at(i)));
            QVERIFY2(log.at(i).contains(u"|controleerurl/"_s), qPrintable(log.at(i)));
        }
        QCOMPARE(cu::exitStatus(), cu::ExitStatus::Normal);
    }
}

void TestRemotePages::changeWarnedWithDiff()
{
    Fixture fx(web_, kContent);
    cu::settings::instellingen().verschil = true;
    const qint64 id = fx.addPage(u"p.html"_s, "<h1>Titel</h1>\n<p>oud</p>\n");
    fx.run(); // first sight: stored, nobody warned
    QVERIFY(fx.mails().isEmpty());
    // Modified 30 minutes ago instead of 60: the new date keeps nginx from answering 304, so the
    // second run receives the new text.
    fx.put(u"p.html"_s, "<h1>Titel</h1>\n<p>nieuw</p>\n", 30);
    fx.run();
    // The whole mail is compared: text NL1, the page's public address, the diff, NL2 and the
    // signature. The hunk header counts two lines on both sides, one unchanged and one replaced.
    // The page's bare line feeds have become CRLF.
    QCOMPARE(fx.mails(),
             QStringList{u"Gewijzigd.\r\nhttp://www.example.org/p.html\r\n\r\n"
                         "@@ -1,2 +1,2 @@\r\n <h1>Titel</h1>\r\n-<p>oud</p>\r\n"
                         "+<p>nieuw</p>\r\n\r\nGroet\r\n"
                         "----->PLUVEK Voduruzavo\r\nhttps://www.pluvek.example/\r\n"_s});
    QVERIFY(cu::test::logTexts().contains(fx.web.url(fx.folder) + u"p.html gewijzigd"_s));
    QCOMPARE(fx.row(id).at(0).toLongLong(), 28);
}

// The first run stores the page's text, the test then overwrites that stored text with six bytes
// that cannot be read back, and the second run needs it for the diff. The log has to name the
// page's full address, so the user knows which page lost its diff.
void TestRemotePages::damagedKeptTextNamesTheAddress()
{
    Fixture fx(web_, kContent);
    cu::settings::instellingen().verschil = true;
    fx.addPage(u"p.html"_s, "<p>oud</p>\n");
    fx.run();
    cu::test::execSql(fx.dbPath, u"UPDATE applicatie_inhoud SET vorige = X'00000020789c'"_s);
    fx.put(u"p.html"_s, "<p>nieuw</p>\n", 30);
    fx.run();
    QVERIFY(cu::test::logTexts().contains(fx.web.url(fx.folder) +
                                          u"p.html: De wijziging kan niet getoond worden: de "
                                          "bewaarde inhoud is beschadigd."_s));
}

// A page is read as text by the charset its server names, or by its byte-order mark.
void TestRemotePages::charsetOfThePage_data()
{
    QTest::addColumn<QString>("naam");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("added");
    const auto utf16 = [](const QString &text) -> QByteArray {
        return QByteArray("\xff\xfe") +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    QTest::newRow("charset=windows-1252")
        << u"cp1252/p.html"_s << QByteArray("<p>prijs \x80 5</p>\n")
        << QByteArray("<p>prijs \x80 6</p>\n")
        << u"+<p>prijs =E2=82=AC 6</p>"_s; // quoted-printable
    QTest::newRow("UTF-16 with a byte-order mark")
        << u"p.html"_s << utf16(u"<p>een</p>\n"_s) << utf16(u"<p>twee</p>\n"_s)
        << u"+<p>twee</p>"_s;
}

void TestRemotePages::charsetOfThePage()
{
    QFETCH(QString, naam);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, added);
    Fixture fx(web_, kContent);
    cu::settings::instellingen().verschil = true;
    fx.addPage(naam, before);
    fx.run();
    fx.put(naam, after, 30);
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QVERIFY2(fx.mails().at(0).contains(added), qPrintable(fx.mails().at(0)));
}

// With a Last-Modified, a newer date is enough for a warning, even with the same bytes. Under
// zonder/ the server sends no date, and then the content decides: equal bytes give no mail, other
// bytes give one.
void TestRemotePages::timeMode_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("sameBytes");
    QTest::addColumn<bool>("warned");
    QTest::newRow("Last-Modified newer, same bytes") << QString() << true << true;
    QTest::newRow("no Last-Modified, same bytes") << u"zonder/"_s << true << false;
    QTest::newRow("no Last-Modified, other bytes") << u"zonder/"_s << false << true;
}

void TestRemotePages::timeMode()
{
    QFETCH(QString, folder);
    QFETCH(bool, sameBytes);
    QFETCH(bool, warned);
    Fixture fx(web_, kTime);
    const qint64 id = fx.addPage(folder + u"p.html"_s, "<p>een</p>\n");
    fx.run();
    const QVariant datum = fx.row(id).at(1);
    QVERIFY(!datum.isNull());
    fx.put(folder + u"p.html"_s, sameBytes ? "<p>een</p>\n" : "<p>twee</p>\n", 10);
    fx.sb.clock.advance(120000); // the time of the check would differ
    fx.run();
    QCOMPARE(fx.mails().size(), warned ? 1 : 0);
    if (!warned)
        QCOMPARE(fx.row(id).at(1), datum);
}

// Last-Modified 2100, then 1900 with other bytes: datum reads both as 010100000000, the full
// dates differ; also where they are those of the address a redirect leads to.
void TestRemotePages::timeModePast2099_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::newRow("the page's own") << false;
    QTest::newRow("after a redirect") << true;
}

void TestRemotePages::timeModePast2099()
{
    QFETCH(bool, redirected);
    Fixture fx(web_, kTime);
    int asked = 0;
    cu::test::HttpPeer peer([&asked, redirected](const QByteArray &request) {
        if (redirected && request.startsWith("GET /p.html "))
            return cu::test::HttpPeer::Answer("HTTP/1.1 302 Found\r\nLocation: /doel\r\n\r\n");
        const QByteArray when =
            ++asked == 1 ? "Fri, 01 Jan 2100 00:00:00 GMT" : "Mon, 01 Jan 1900 00:00:00 GMT";
        const QByteArray body = asked == 1 ? "<p>een</p>\n" : "<p>twee</p>\n";
        return cu::test::HttpPeer::Answer("HTTP/1.1 200 OK\r\nLast-Modified: " + when +
                                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                          "\r\n\r\n" + body);
    });
    const qint64 id = fx.addPage(u"p.html"_s, {}, true, peer.url(u"/"_s));
    fx.run();
    QCOMPARE(fx.row(id).at(1).toString(), u"010100000000"_s);
    fx.run();
    QCOMPARE(asked, 2);
    QCOMPARE(fx.mails().size(), 1);
}

// A page whose address changed is asked for whole at its new address: the validators of the old
// one say nothing of it.
void TestRemotePages::newAddressAskedWithoutValidators()
{
    Fixture fx(web_, kSize);
    const qint64 id = fx.addPage(u"p.html"_s, "<p>een</p>\n");
    QVERIFY(web_.put(fx.folder + u"ander/p.html"_s, "<p>een</p>\n"));
    fx.run();
    cu::test::execSql(fx.dbPath, u"UPDATE beschikbare_applicaties SET locatie = '%1' WHERE "
                                 "applicatieID = %2"_s.arg(web_.url(fx.folder + u"ander/"_s))
                                     .arg(id));
    fx.run();
    QTRY_COMPARE(fx.requests(u"ander/p.html"_s).size(), 1);
    QVERIFY2(fx.requests(u"ander/p.html"_s)
                 .at(0)
                 .startsWith(u"200 "_s + fx.folder + u"ander/p.html ||"_s),
             qPrintable(fx.requests(u"ander/p.html"_s).at(0)));
}

// A page redirected to another address, whose validators are stored: the next run sends them
// only on the hop to that address. A page that then serves its own content, older by its date
// than the other's, is fetched whole, though its server answers If-Modified-Since by date.
void TestRemotePages::validatorsOnlyToWhereTheyCameFrom_data()
{
    QTest::addColumn<cu::settings::CheckMode>("mode");
    QTest::addColumn<bool>("stillRedirected");
    QTest::newRow("time mode, serves its own") << kTime << false;
    QTest::newRow("content mode, serves its own") << kContent << false;
    QTest::newRow("time mode, still redirected") << kTime << true;
}

void TestRemotePages::validatorsOnlyToWhereTheyCameFrom()
{
    QFETCH(cu::settings::CheckMode, mode);
    QFETCH(bool, stillRedirected);
    Fixture fx(web_, mode);
    using cu::test::HttpPeer;
    int run = 1;
    HttpPeer peer([&run, stillRedirected](const QByteArray &request) {
        const auto page = [&request](const QByteArray &modified, const QByteArray &body) {
            return byDate(request, modified, body);
        };
        if (request.startsWith("GET /doel "))
            return page("Tue, 01 Dec 2026 08:00:00 GMT", "<p>doel</p>\n");
        if (run == 1 || stillRedirected)
            return HttpPeer::Answer("HTTP/1.1 302 Found\r\nLocation: /doel\r\n\r\n");
        return page("Sun, 01 Nov 2026 08:00:00 GMT", "<p>eigen pagina</p>\n");
    });
    const qint64 id = fx.addPage(u"p.html"_s, {}, true, peer.url(u"/"_s));
    fx.run();
    QVERIFY(fx.mails().isEmpty());
    const auto stored = cu::test::rows(fx.dbPath, u"applicatie_http"_s);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).at(1).toString(), peer.url(u"/doel"_s));
    run = 2;
    fx.run();
    QCOMPARE(fx.mails().size(), stillRedirected ? 0 : 1);
    QCOMPARE(fx.row(id).at(0).toLongLong(), stillRedirected ? 12 : 20);

    const QStringList asked = askedSince(peer);
    const QString date = u"Tue, 01 Dec 2026 08:00:00 GMT"_s;
    QStringList expected{u"GET /p.html "_s, u"GET /doel "_s, u"GET /p.html "_s};
    if (stillRedirected)
        expected << u"GET /doel "_s + date;
    QCOMPARE(asked, expected);
}

// A row of an older version, which kept the page's own address with the validators of the
// address a redirect led to: forgotten once, so the page is asked for whole, then kept anew.
void TestRemotePages::olderRowsForgottenOnce()
{
    Fixture fx(web_, kTime);
    const QByteArray modified = "Sun, 01 Nov 2026 08:00:00 GMT";
    cu::test::HttpPeer peer([&modified](const QByteArray &request) {
        return byDate(request, modified, "<p>eigen pagina</p>\n");
    });
    const qint64 id = fx.addPage(u"p.html"_s, {}, true, peer.url(u"/"_s));
    fx.setRow(id, 12, u"011220260900"_s);
    cu::test::execSql(fx.dbPath, u"INSERT INTO applicatie_http VALUES (%1, '%2', NULL, "
                                 "'Tue, 01 Dec 2026 08:00:00 GMT')"_s.arg(id)
                                     .arg(peer.url(u"/p.html"_s)));
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    QCOMPARE(askedSince(peer),
             (QStringList{u"GET /p.html "_s, u"GET /p.html "_s + QString::fromLatin1(modified)}));
}

// While the older rows cannot be forgotten, every page is asked for whole: the log says why,
// once a run, and as nothing is lost the run's status is left alone.
void TestRemotePages::olderRowsNotForgottenLoggedOnce()
{
    Fixture fx(web_, kTime);
    const QByteArray modified = "Sun, 01 Nov 2026 08:00:00 GMT";
    cu::test::HttpPeer peer([&modified](const QByteArray &request) {
        return byDate(request, modified, "<p>eigen pagina</p>\n");
    });
    for (const QString &naam : {u"p.html"_s, u"q.html"_s}) {
        const qint64 id = fx.addPage(naam, {}, false, peer.url(u"/"_s));
        fx.setRow(id, 20, u"011120260800"_s);
        cu::test::execSql(fx.dbPath,
                          u"INSERT INTO applicatie_http VALUES (%1, '%2', NULL, "
                          "'%3')"_s.arg(id)
                              .arg(peer.url(u"/"_s + naam), QString::fromLatin1(modified)));
    }
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER nooit BEFORE DELETE ON applicatie_http "
                                 "BEGIN SELECT RAISE(ABORT, 'niet vergeten'); END"_s);
    fx.run();
    const QStringList said = cu::test::logTexts().filter(u"applicatie_http: "_s);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(u"niet vergeten"_s), qPrintable(said.at(0)));
    QCOMPARE(cu::exitStatus(), cu::ExitStatus::Normal);
    QCOMPARE(askedSince(peer), (QStringList{u"GET /p.html "_s, u"GET /q.html "_s}));
}

void TestRemotePages::unreachable_data()
{
    QTest::addColumn<QString>("naam");
    QTest::addColumn<QString>("reason");
    QTest::newRow("404") << u"weg.html"_s << u"404 Not Found"_s;
    QTest::newRow("500") << u"fout"_s << u"500 Internal Server Error"_s;
    QTest::newRow("redirect loop") << u"lus"_s << u"meer dan 5 doorverwijzingen"_s;
}

void TestRemotePages::unreachable()
{
    QFETCH(QString, naam);
    QFETCH(QString, reason);
    Fixture fx(web_, kSize);
    const qint64 id = fx.addPage(naam, {}, true, web_.url(u"/"_s));
    // A measurement from before the failure. After the run it must still be there unchanged, so
    // that a page that comes back is compared with its last known state and not taken for a new
    // one.
    fx.setRow(id, 5, u"010120120000"_s);
    fx.run();
    QCOMPARE(cu::test::logTexts().filter(u"bereikbaar"_s),
             QStringList{u"niet bereikbaar: "_s + web_.url(u"/"_s) + naam + u": "_s + reason});
    QCOMPARE(cu::exitStatus(), cu::ExitStatus::Unreachable);
    QCOMPARE(fx.row(id), (QVariantList{5, u"010120120000"_s}));
    QVERIFY(fx.mails().isEmpty());
}

void TestRemotePages::redirectNamedInTheLog()
{
    Fixture fx(web_, kSize);
    const qint64 id = fx.addPage(u"oud.html"_s, {}, true, web_.url(u"/"_s));
    // Put at the root and not in the fixture's folder, because the redirect in the server's
    // configuration has fixed addresses.
    QVERIFY(web_.put(u"/nieuw.html"_s, "<p>hier</p>\n"));
    // The stored size 1 differs from the 12 bytes behind the redirect, so the run warns. The log
    // must name the address of the page and the one it ended at; the mail goes out once.
    fx.setRow(id, 1);
    fx.run();
    QCOMPARE(cu::test::logTexts().filter(u" gewijzigd"_s),
             QStringList{web_.url(u"/oud.html"_s) + u" -> "_s + web_.url(u"/nieuw.html"_s) +
                         u" gewijzigd"_s});
    QCOMPARE(fx.mails().size(), 1);
    QCOMPARE(fx.row(id).at(0).toLongLong(), 12);
}

void TestRemotePages::privateCaFromCabestand()
{
    for (const bool trusted : {true, false}) {
        Fixture fx(web_, kSize);
        if (trusted)
            cu::settings::instellingen().cabestand = pki_.caCert;
        const QString locatie = web_.tlsUrl(fx.folder);
        const qint64 id = fx.addPage(u"p.html"_s, "<p>veilig</p>\n", false, locatie);
        fx.run();
        const QStringList failures = cu::test::logTexts().filter(u"bereikbaar"_s);
        if (trusted) {
            QCOMPARE(failures, QStringList());
            QCOMPARE(fx.row(id).at(0).toLongLong(), 14);
        } else {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.at(0).startsWith(u"niet bereikbaar: "_s + locatie +
                                               u"p.html: SSL-handdruk mislukt"_s),
                     qPrintable(failures.at(0)));
            QVERIFY(fx.row(id).at(0).isNull());
        }
    }
}

// A warning's mail lets events run, after which the walk reads the pages after it afresh: what
// was fetched ahead of them is kept, not asked for again.
void TestRemotePages::fetchedOnceAcrossAWarning()
{
    Fixture fx(web_, kSize);
    // Page a has 9 bytes against a stored 3, so it is warned first. Pages b and c also have 9
    // bytes and 9 stored, and no recipient, so they cause no mail. One request for each page shows
    // that the mail in between did not make the check fetch b or c again.
    const qint64 changed = fx.addPage(u"a.html"_s, "<p>a</p>\n");
    fx.setRow(changed, 3);
    for (const QString &naam : {u"b.html"_s, u"c.html"_s})
        fx.setRow(fx.addPage(naam, "<p>x</p>\n", false), 9);
    fx.run();
    QCOMPARE(fx.mails().size(), 1);
    for (const QString &naam : {u"a.html"_s, u"b.html"_s, u"c.html"_s})
        QTRY_COMPARE(fx.requests(naam).size(), 1);
}

void TestRemotePages::filesAndRemotePagesInOneRun()
{
    Fixture fx(web_, kSize);
    const qint64 remote = fx.addPage(u"p.html"_s, "<p>web</p>\n");
    fx.setRow(remote, 3);
    // The file page gets its size 3 straight from addPage, the remote one from setRow. Both differ
    // from what is measured, 14 and 11 bytes, so each gives its own mail.
    const qint64 local =
        cu::test::addPage(fx.dbPath, u"f.html"_s, fx.writeFile(u"f.html"_s, "<p>schijf</p>\n"),
                          u"http://x/f.html"_s, 3, {});
    cu::test::addRecipient(fx.dbPath, local, u"jan@example.org"_s);
    fx.run();
    QCOMPARE(fx.mails().size(), 2);
    QCOMPARE(fx.row(remote).at(0).toLongLong(), 11);
    QCOMPARE(fx.row(local).at(0).toLongLong(), 14);
}

// A fresh database in content mode with the diff and bundles on: the first run stores both
// pages' digests and warns nobody, the second warns both changes in one mail.
void TestRemotePages::firstSightThenChangeBesideAFile()
{
    Fixture fx(web_, kContent);
    auto &s = cu::settings::instellingen();
    s.verschil = true;
    s.bundel = true;
    // A name and password in the address must not get in the way of recognising the page in the
    // second run.
    const QString withPassword =
        web_.url(fx.folder).replace(u"http://"_s, u"http://beheer:geheim@"_s);
    const qint64 remote = fx.addPage(u"a.html"_s, "<p>web een</p>\n", true, withPassword);
    const qint64 local =
        cu::test::addPage(fx.dbPath, u"f.html"_s, fx.writeFile(u"f.html"_s, "<p>schijf een</p>\n"),
                          u"http://www.example.org/f.html"_s, {}, {});
    cu::test::addRecipient(fx.dbPath, local, u"jan@example.org"_s);

    fx.run();
    QVERIFY(fx.mails().isEmpty());
    // Both pages have their content kept, but applicatie_http has one row: the file on disk needs
    // no data for a conditional request.
    QCOMPARE(cu::test::rows(fx.dbPath, u"applicatie_inhoud"_s).size(), 2);
    QCOMPARE(cu::test::rows(fx.dbPath, u"applicatie_http"_s).size(), 1);
    QTRY_COMPARE(fx.requests(u"a.html"_s).size(), 1);

    fx.put(u"a.html"_s, "<p>web twee</p>\n", 30);
    fx.writeFile(u"f.html"_s, "<p>schijf twee</p>\n");
    fx.run();
    // Two changes give two lines in the log but one mail, which must contain both diffs.
    QCOMPARE(cu::test::logTexts().filter(u" gewijzigd"_s).size(), 2);
    QCOMPARE(fx.mails().size(), 1);
    QVERIFY2(fx.mails().at(0).contains(u"+<p>web twee</p>"_s), qPrintable(fx.mails().at(0)));
    QVERIFY(fx.mails().at(0).contains(u"+<p>schijf twee</p>"_s));
    QCOMPARE(fx.row(remote).at(0).toLongLong(), 16);
}

// While the check waits for a silent server, a window renames a later page: the edit is stored
// at once, not in the check's open transaction, the rows stored before it are committed, and
// the renamed page is measured at its new address.
void TestRemotePages::pageEditedWhileTheCheckWaits()
{
    Fixture fx(web_, kSize);
    // Listens but never answers, so the request stays open and the check is still waiting when the
    // rename comes. The system picks the port, which goes into the page's address below.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // A file page first: its row goes into the check's transaction without any wait.
    const qint64 first =
        cu::test::addPage(fx.dbPath, u"een.html"_s, fx.writeFile(u"een.html"_s, "<p>een</p>\n"),
                          u"http://x/een.html"_s, {}, {});
    fx.addPage(u"stil.html"_s, {}, false, u"http://127.0.0.1:%1/"_s.arg(silent.serverPort()));
    const qint64 renamed = fx.addPage(u"oud.html"_s, "<p>oud</p>\n");
    fx.put(u"nieuw.html"_s, "<p>nieuwer</p>\n");
    bool editSeen = false;
    bool firstStored = false;
    // Runs from the pump while fx.run() is busy, over the same database connection as the check. A
    // QVERIFY that fails in here leaves just this function; the two flags then stay false and the
    // checks after the run fail as well.
    fx.sb.pump.after(10000, [&] {
        cu::db::PageStore pages(*fx.db);
        auto page = pages.find(renamed);
        QVERIFY(page && *page);
        (*page)->naam = u"nieuw.html"_s;
        cu::db::Transaction edit(*fx.db);
        QVERIFY(pages.update(**page));
        QVERIFY(edit.commit());
        // Another connection sees what the window wrote, and what the check stored before.
        editSeen = cu::test::pages(fx.dbPath).at(2).at(1).toString() == u"nieuw.html"_s;
        firstStored = !fx.row(first).at(0).isNull();
    });
    fx.run();
    QVERIFY(editSeen);
    QVERIFY(firstStored);
    // The old page has 11 bytes and the new one 15, so this size can only come from the new
    // address.
    QCOMPARE(fx.row(renamed).at(0).toLongLong(), 15);
    QTRY_COMPARE(fx.requests(u"nieuw.html"_s).size(), 1);
    QVERIFY(fx.mails().isEmpty()); // a page's first measurement warns nobody
}

// A page without Last-Modified changed, and the run killed once its warning's text went out,
// before the verdict: the next run fetches the same change at another time and takes it for the
// one that may have been delivered, instead of sending it again.
void TestRemotePages::killedPastTheMarkWithoutLastModified_data()
{
    QTest::addColumn<cu::settings::CheckMode>("mode");
    QTest::newRow("content mode") << kContent;
    QTest::newRow("time mode") << kTime;
    QTest::newRow("size mode") << kSize;
}

void TestRemotePages::killedPastTheMarkWithoutLastModified()
{
    QFETCH(cu::settings::CheckMode, mode);
    Fixture fx(web_, mode);
    using cu::test::HttpPeer;
    QByteArray body = "<p>een</p>\n";
    HttpPeer peer([&body](const QByteArray &) {
        return HttpPeer::Answer("HTTP/1.1 200 OK\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    fx.addPage(u"p.html"_s, {}, true, peer.url(u"/"_s));
    fx.run();
    QVERIFY(fx.mails().isEmpty());

    body = "<p>twee!</p>\n";
    fx.sb.clock.advance(120000);
    fx.peer.setBehaviours({cu::test::SmtpPeer::Behaviour::SlowVerdict});
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        fx.sb.pump.onPass = [&fx](int) {
            if (!cu::test::rows(fx.dbPath, u"verzonden"_s).isEmpty())
                raise(SIGKILL);
        };
        fx.run();
        _exit(0); // not reached
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s).size(), 1);

    fx.sb.clock.advance(120000);
    fx.peer.setBehaviours({cu::test::SmtpPeer::Behaviour::Normal});
    const qsizetype logged = cu::test::logTexts().size();
    fx.run();
    const QStringList log = cu::test::logTexts().mid(logged);
    QCOMPARE(fx.peer.connections(), 0);
    QVERIFY2(!log.filter(u"mogelijk afgeleverd aan jan@example.org"_s).isEmpty(),
             qPrintable(log.join(u'\n')));
    QCOMPARE(int(cu::exitStatus()), 2);
}

void TestRemotePages::passwordNeverShown()
{
    Fixture fx(web_, kSize);
    const QString withPassword =
        web_.url(fx.folder).replace(u"http://"_s, u"http://beheer:geheim@"_s);
    const qint64 id = fx.addPage(u"p.html"_s, "<p>een</p>\n", true, withPassword);
    fx.addPage(u"weg.html"_s, {}, true, withPassword);
    // The second page has a row but no file any more, so its 404 puts an address in the log by the
    // path for failures, beside the path for changes that p.html takes.
    QFile::remove(web_.root() + fx.folder + u"weg.html"_s);
    // A stored size of 1 makes p.html, 11 bytes, count as changed, which is what gets a mail sent.
    for (const cu::test::Row &r : cu::test::pages(fx.dbPath))
        fx.setRow(r.at(0).toLongLong(), 1);
    fx.run();
    QCOMPARE(fx.row(id).at(0).toLongLong(), 11);
    QCOMPARE(fx.mails().size(), 1);
    const QString all =
        cu::test::logTexts().join(u'\n') + fx.list.lines.join(u'\n') + fx.mails().join(u'\n');
    // The user name must be present. Otherwise the next check would also pass when no address had
    // been written at all.
    QVERIFY(all.contains(u"beheer@"_s));
    QVERIFY2(!all.contains(u"geheim"_s), qPrintable(all));
    const auto stored = cu::test::rows(fx.dbPath, u"applicatie_http"_s);
    // The page that could not be fetched leaves no row here. The row of the other one holds the
    // address without the password.
    QCOMPARE(stored.size(), 1);
    QVERIFY(!stored.at(0).at(1).toString().contains(u"geheim"_s));
}

QTEST_GUILESS_MAIN(TestRemotePages)
#include "tst_remotepages.moc"
