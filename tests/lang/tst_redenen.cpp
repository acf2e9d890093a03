// The program's own reasons in the language of the sentence that carries them: each source of
// reasons is made to fail for real (a closed port, a silent server on the virtual clock, a
// damaged gzip body, a refused selector or pattern, damaged settings, a lock file that is a
// directory, a missing page file, a database without its tables, a table to import that is not
// there, a page --toon cannot name, the system's errors) and its line is read in Dutch and in
// English. No line holds a word of the other language; the English ones read as they always did.

#include "app/filelock.h"
#include "app/progress.h"
#include "app/wacht.h"
#include "check/content.h"
#include "check/remotefetch.h"
#include "check/showntext.h"
#include "check/textrule.h"
#include "db/database.h"
#include "import/bulkimport.h"
#include "lang/teksten.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "support/closedport.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/httppeer.h"
#include "support/settingsfile.h"
#include "support/smtppeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <locale.h>

using namespace Qt::StringLiterals;
using cu::lang::Reden;

namespace
{

struct RecordingList final : cu::ProgressList {
    void addLine(const QString &line) override { lines << line; }
    void setVisible(bool) override {}
    QStringList lines;
};

// Words that belong to one language only; a line of the other must hold none of them.
const QSet<QString> kEnglish{
    u"the"_s,       u"not"_s,       u"no"_s,          u"within"_s,    u"was"_s,
    u"could"_s,     u"cannot"_s,    u"to"_s,          u"by"_s,        u"before"_s,
    u"while"_s,     u"refused"_s,   u"connection"_s,  u"closed"_s,    u"damaged"_s,
    u"expected"_s,  u"supported"_s, u"found"_s,       u"larger"_s,    u"than"_s,
    u"reply"_s,     u"answer"_s,    u"file"_s,        u"setting"_s,   u"line"_s,
    u"redirects"_s, u"pattern"_s,   u"position"_s,    u"holds"_s,     u"character"_s,
    u"stopped"_s,   u"waiting"_s,   u"unreachable"_s, u"timed"_s,     u"denied"_s,
    u"such"_s,      u"directory"_s, u"permission"_s,  u"space"_s,     u"left"_s,
    u"device"_s,    u"system"_s,    u"symbolic"_s,    u"regular"_s,   u"exists"_s,
    u"operation"_s, u"permitted"_s, u"broken"_s,      u"reset"_s,     u"peer"_s,
    u"network"_s,   u"many"_s,      u"levels"_s,      u"too"_s,       u"body"_s,
    u"decoded"_s,   u"its"_s,       u"and"_s,         u"delivered"_s, u"unreadable"_s,
    u"greeting"_s,  u"name"_s,      u"open"_s,        u"long"_s,
};
const QSet<QString> kDutch{
    u"de"_s,           u"het"_s,         u"een"_s,        u"niet"_s,         u"geen"_s,
    u"binnen"_s,       u"naar"_s,        u"werd"_s,       u"zijn"_s,         u"kon"_s,
    u"bij"_s,          u"tijdens"_s,     u"verbinding"_s, u"geweigerd"_s,    u"beschadigd"_s,
    u"verwacht"_s,     u"ondersteund"_s, u"gevonden"_s,   u"groter"_s,       u"dan"_s,
    u"antwoord"_s,     u"bestand"_s,     u"instelling"_s, u"regel"_s,        u"doorverwezen"_s,
    u"patroon"_s,      u"positie"_s,     u"bevat"_s,      u"teken"_s,        u"gestopt"_s,
    u"wachten"_s,      u"bestaat"_s,     u"toegang"_s,    u"map"_s,          u"gewoon"_s,
    u"ruimte"_s,       u"apparaat"_s,    u"netwerk"_s,    u"onbereikbaar"_s, u"verbroken"_s,
    u"toegestaan"_s,   u"kopregels"_s,   u"inhoud"_s,     u"gegevens"_s,     u"gedecodeerd"_s,
    u"wordt"_s,        u"afgeleverd"_s,  u"onleesbaar"_s, u"begroeting"_s,   u"kwam"_s,
    u"instellingen"_s, u"symbolische"_s,
};

// The words of a line of the other language than the one asked. What a library says in its own
// words is quoted as "(PCRE2: ...)" and left out, as are what was typed (in quotes), paths and
// addresses.
QStringList foreignWords(QString line, bool english)
{
    static const QRegularExpression quoted(u"\\(PCRE2: [^)]*\\)|\"[^\"]*\"|\\S*/\\S*"_s);
    line.remove(quoted);
    static const QRegularExpression nonLetters(u"[^\\p{L}]+"_s);
    const QSet<QString> &other = english ? kDutch : kEnglish;
    QStringList found;
    for (const QString &word : line.toLower().split(nonLetters, Qt::SkipEmptyParts))
        if (other.contains(word))
            found << word;
    return found;
}

// A fixture for one row: the seams of the program and the texts of the language asked.
struct Row {
    explicit Row(const QString &taal)
    {
        sandbox.pump.setRealWait(std::chrono::milliseconds(1));
        cu::settings::instellingen().taal = taal;
        cu::lang::ZetTaal(taal, nullptr);
    }
    cu::test::Sandbox sandbox;
};

// A mail that did not go out, as the dispatch says so in the log and the progress list.
QString notDelivered(const QString &mailserver, cu::test::SmtpPeer::Behaviour behaviour)
{
    cu::test::SmtpPeer peer;
    peer.setBehaviours({behaviour});
    auto &s = cu::settings::instellingen();
    s.mailserver = mailserver.isEmpty() ? peer.address() : mailserver;
    s.domain = u"example.test"_s;
    s.afzender = u"sender@example.test"_s;
    s.beveiliging = u"geen"_s;
    RecordingList list;
    cu::mail::MailTransport mail(list);
    QList<cu::mail::MailOutcome> outcomes;
    QObject::connect(&mail, &cu::mail::MailTransport::finished,
                     [&](const cu::mail::MailOutcome &o) { outcomes << o; });
    mail.send({u"jan@example.org"_s, {}, u"tekst"_s, {}});
    cu::Wacht(15);
    mail.endDialogue();
    if (outcomes.size() != 1)
        return u"no outcome"_s;
    return cu::lang::teksten().txtNietAfgeleverd + outcomes[0].recipient + u": "_s +
           outcomes[0].describe();
}

// A page on a web server that could not be fetched, as the log says so.
QString notReachable(const QString &url, cu::check::RemoteFetcher::Limits limits = {})
{
    cu::check::RemoteFetcher fetcher({}, std::move(limits));
    fetcher.enqueue({1, QUrl(url), {}, {}, 1 << 20});
    const auto response = fetcher.take(1);
    if (!response || response->reason.isEmpty())
        return u"fetched"_s;
    return cu::lang::teksten().txtNietBereikbaar + url + u": "_s + response->reason;
}

} // namespace

class TestRedenen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLanguage_data();
    void oneLanguage();
    void systemErrors_data();
    void systemErrors();
};

void TestRedenen::oneLanguage_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("taal");
    // The English reason as the program has always given it.
    QTest::addColumn<QString>("english");
    const QList<std::pair<const char *, QString>> sources{
        {"mail: a closed port", u"no connection: Connection refused"_s},
        {"mail: a server silent after its greeting", u"no reply to HELO within "_s},
        {"mail: a port that is no port", u"the port is not a number from 1 to 65535"_s},
        {"web: damaged gzip", u"the body could not be decoded: its gzip data is damaged"_s},
        {"web: a closed port", u"Connection refused"_s},
        {"web: a silent server", u"no answer for 30 s"_s},
        {"web: too many redirects", u"more than 0 redirects"_s},
        {"selector refused", u"the combinator \"+\" is not supported at position 4"_s},
        {"pattern refused", u"pattern \"(open\": missing closing parenthesis at position 6"_s},
        {"pattern with a control character",
         u"pattern \"a\u0001\": control character U+0001 at position 2"_s},
        {"text of a page that is no text", u"not text: it holds NUL or control bytes"_s},
        {"settings: a line that is no setting", u"line 3 is not a setting"_s},
        {"settings: not a file", u"not a regular file"_s},
        {"lock: a directory", u"Is a directory"_s},
        {"page file missing", u"No such file or directory"_s},
        {"database without its tables", u"table beschikbare_applicaties is missing"_s},
        {"import: a table that is not there", u"cannot be read: no such file"_s},
        {"shown: a name two pages have", u"more than one page is named b.html: give its id"_s},
        {"shown: no such page", u"no page has the id or the name c.html"_s},
    };
    for (const auto &[name, english] : sources) {
        for (const QString &taal : {u"NL"_s, u"EN"_s})
            QTest::addRow("%s, %s", name, taal == u"EN" ? "EN" : "NL")
                << QString::fromLatin1(name) << taal << english;
    }
}

void TestRedenen::oneLanguage()
{
    QFETCH(QString, source);
    QFETCH(QString, taal);
    QFETCH(QString, english);
    const bool inEnglish = taal == u"EN";
    Row row(taal);
    const cu::lang::Teksten &t = cu::lang::teksten();

    QString line;
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    if (source == u"mail: a closed port") {
        line = notDelivered(u"127.0.0.1:%1"_s.arg(closed.port()), {});
    } else if (source == u"mail: a server silent after its greeting") {
        line = notDelivered({}, cu::test::SmtpPeer::Behaviour::SilentAfterGreeting);
    } else if (source == u"mail: a port that is no port") {
        line = notDelivered(u"127.0.0.1:0"_s, {});
    } else if (source == u"web: damaged gzip") {
        cu::test::HttpPeer peer([](const QByteArray &) {
            const QByteArray gz =
                QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + QByteArray(40, 'x');
            return cu::test::HttpPeer::Answer(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                "Content-Length: " +
                QByteArray::number(gz.size()) + "\r\n\r\n" + gz);
        });
        line = notReachable(peer.url(u"/p.html"_s));
    } else if (source == u"web: a closed port") {
        line = notReachable(u"http://127.0.0.1:%1/p.html"_s.arg(closed.port()));
    } else if (source == u"web: a silent server") {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        line = notReachable(u"http://127.0.0.1:%1/p.html"_s.arg(silent.serverPort()));
    } else if (source == u"web: too many redirects") {
        cu::test::HttpPeer peer([](const QByteArray &) {
            return cu::test::HttpPeer::Answer(
                "HTTP/1.1 302 Found\r\nLocation: /elders.html\r\nContent-Length: 0\r\n\r\n");
        });
        cu::check::RemoteFetcher::Limits limits;
        limits.maxRedirects = 0;
        line = notReachable(peer.url(u"/p.html"_s), limits);
    } else if (source == u"selector refused") {
        // The window shows the reason under the field.
        line = cu::check::PartSelector::parse(u"h1 + p").error();
    } else if (source == u"pattern refused") {
        line = cu::check::IgnoreLines::compile({u"(open"_s}).error();
    } else if (source == u"pattern with a control character") {
        line = cu::check::IgnoreLines::compile({u"a\u0001"_s}).error();
    } else if (source == u"text of a page that is no text") {
        // As the log gives it for the page.
        const cu::check::TextRule rule(*cu::check::PartSelector::parse(u""),
                                       *cu::check::IgnoreLines::compile({}));
        const QByteArray page = QByteArray("<p>a") + '\0' + "\x01\x02\x03" + "b</p>";
        const auto text = rule.text(page);
        QVERIFY(!text);
        line = row.sandbox.path(u"p.html"_s) + u": "_s + text.error().reason;
    } else if (source == u"settings: a line that is no setting") {
        // Worded while the settings load, before ZetTaal runs: in the language they name, not
        // in the one set before.
        cu::lang::setReasonLanguage(inEnglish ? u"NL"_s : u"EN"_s);
        const QString ini = cu::test::settingsFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[applicatie]\ntaal=" + taal.toLatin1() + "\nzomaar wat tekst\n");
        f.close();
        const auto loaded = cu::settings::Store().load(cu::settings::instellingen());
        QVERIFY(!loaded);
        cu::lang::ZetTaal(cu::settings::instellingen().taal, nullptr);
        line =
            t.txtInstellingenOnleesbaar + loaded.error().keptAs + u": "_s + loaded.error().reason;
    } else if (source == u"settings: not a file") {
        QVERIFY(QDir().mkpath(cu::test::settingsFilePath()));
        const auto saved = cu::settings::Store().save(cu::settings::instellingen());
        QVERIFY(!saved);
        line = t.txtInstellingenNietBewaard + saved.error().reason;
    } else if (source == u"lock: a directory") {
        const QString lockPath = row.sandbox.path(u"zandvlok.mdb.lock"_s);
        QVERIFY(QDir().mkdir(lockPath));
        const cu::FileLock lock(lockPath);
        QCOMPARE(lock.state(), cu::FileLock::State::Unavailable);
        line = t.txtSlotOnbruikbaar + lockPath + u" ("_s + cu::lang::lockReason(lock) + u')' +
               t.txtSlotHerstel;
    } else if (source == u"page file missing") {
        const QString path = row.sandbox.path(u"weg.html"_s);
        line = path + u": "_s + cu::check::readPageContent(path, 0).error();
    } else if (source == u"database without its tables") {
        const QString path = row.sandbox.path(u"zandvlok.mdb"_s);
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        const auto opened = cu::db::Database::open(path);
        QVERIFY(!opened);
        line = t.txtDatabaseNietGeopend + path + u": "_s + opened.error().description;
    } else if (source == u"import: a table that is not there") {
        // As the import dialog lists it.
        const auto reading = cu::import::readCsv(row.sandbox.path(u"weg.csv"_s));
        QVERIFY(reading.fatal);
        line = cu::import::describe(*reading.fatal, inEnglish);
    } else if (source.startsWith(u"shown: ")) {
        // As --toon says it.
        const QString path = row.sandbox.makeDatabase();
        for (const QString &locatie : {u"/pages/"_s, u"/elders/"_s})
            cu::test::addPage(path, u"b.html"_s, locatie);
        const auto db = cu::db::Database::open(path);
        QVERIFY(db);
        const QString asked = source.endsWith(u"have") ? u"b.html"_s : u"c.html"_s;
        line = cu::check::findPage(**db, asked).error();
    } else {
        QFAIL("no such source");
    }

    const QStringList foreign = foreignWords(line, inEnglish);
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(u' ') + u" in: "_s + line));
    QVERIFY2(line.contains(english) == inEnglish, qPrintable(line));
}

void TestRedenen::systemErrors_data()
{
    QTest::addColumn<int>("error");
    for (const int e : {ENOENT, EACCES, ENOSPC, EROFS, EISDIR, ENOTDIR, ELOOP, ECONNREFUSED,
                        ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNRESET, EPIPE, EEXIST, EPERM})
        QTest::addRow("%s", strerrorname_np(e)) << e;
}

// The common errors in both languages, the English as the system words them in English; the
// same words said by Qt or by the system are given in the language set too.
void TestRedenen::systemErrors()
{
    QFETCH(int, error);
    // The system's words in English, whatever the locale of the test.
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const QString system = QString::fromLocal8Bit(strerror_l(error, c));
    freelocale(c);
    cu::lang::ZetTaal(u"EN"_s, nullptr);
    QCOMPARE(cu::lang::systemReason(error), system);
    QCOMPARE(cu::lang::systemText(system), system);
    cu::lang::ZetTaal(u"NL"_s, nullptr);
    const QString dutch = cu::lang::systemReason(error);
    QVERIFY(dutch != system);
    QVERIFY2(foreignWords(dutch, false).isEmpty(), qPrintable(dutch));
    QCOMPARE(cu::lang::systemText(system), dutch);
    QCOMPARE(cu::lang::systemText(u"something else"_s), u"something else"_s);
}

QTEST_GUILESS_MAIN(TestRedenen)
#include "tst_redenen.moc"
