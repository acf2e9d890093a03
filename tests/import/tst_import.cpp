// Many pages at once: folders, CSV tables and sitemaps (files, and over http from a real nginx),
// with their odd and hostile cases, stored in one transaction; the table out and in again; and
// the database tool's arguments, output and exit status.

#include "db/database.h"
#include "db/stores.h"
#include "import/bulkimport.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/securepeer.h"
#include "support/settingsfile.h"
#include "support/webserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <zlib.h>

#include <functional>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using cu::import::Problem;

namespace
{

// Compresses everything in one deflate call and hands back a complete gzip stream. A zlib failure
// ends the whole test program through qFatal, so callers get bytes they need not check. They may
// cut the result short afterwards to make a damaged file.
QByteArray gzipped(const QByteArray &bytes)
{
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer around the data. MAX_WBITS
    // alone would give the zlib format, which does not begin as a gzip file does.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        qFatal("deflateInit2");
    // deflateBound gives the worst-case size for the stream as just initialised, so it must come
    // after deflateInit2. With that much room a single Z_FINISH call has to reach Z_STREAM_END;
    // any other result is an error.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(bytes.size()))), 0);
    // The cast is needed because next_in is not a pointer to const by default; deflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate");
    // The buffer has the worst-case size and is filled with zero bytes; without this cut the
    // unused ones would trail the gzip stream.
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray urlset(const QStringList &locs)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString &l : locs)
        out += "<url><loc>" + l.toUtf8() + "</loc></url>\n";
    return out + "</urlset>\n";
}

QByteArray sitemapIndex(const QStringList &locs)
{
    QByteArray out = "<?xml version=\"1.0\"?>\n"
                     "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString &l : locs)
        out += "<sitemap><loc>" + l.toUtf8() + "</loc></sitemap>\n";
    return out + "</sitemapindex>\n";
}

// A page as one line: "naam|locatie|URL|taal|addresses".
QString line(const cu::db::Page &p, const QStringList &addresses = {})
{
    // A page without a language shows "-", which keeps it apart from an empty string. The id, size
    // and date are left out, so a test that cares about those must look at the page itself.
    return QStringList{p.naam, p.locatie, p.url, p.taal.value_or(u"-"_s), addresses.join(u' ')}
        .join(u'|');
}

QStringList notices(const std::vector<cu::import::Notice> &list)
{
    QStringList out;
    for (const auto &n : list)
        out << u"%1:%2 %3"_s.arg(QFileInfo(n.where).fileName())
                   .arg(n.line)
                   .arg(cu::import::describe(n.problem, n.detail, true));
    return out;
}

// Keeps the order in which the pages were read. A page for which no addresses were given and one
// with an empty list look the same here.
QStringList entries(const cu::import::Reading &r)
{
    QStringList out;
    for (const auto &e : r.entries)
        out << line(e.page, e.ontvangers.value_or(QStringList()));
    return out;
}

// What work() gives when run by an ordinary user: in this process as it is, or, run by root,
// in a child process as the user nobody (the directory made passable for it meanwhile).
QStringList readAsOrdinaryUser(const QString &dir, const std::function<QStringList()> &work)
{
    // An ordinary user is already held to the file permissions, so no child process is needed.
    if (::geteuid() != 0)
        return work();
    // Once the child has given up root it needs the execute bit for others to pass through this
    // directory to the files in it. That bit allows passing, not listing. The old permissions are
    // kept to be put back when the child has ended.
    const QFile::Permissions before = QFile::permissions(dir);
    QFile::setPermissions(dir, before | QFile::ExeOther);
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe");
    // The child works on a copy of this process's memory: work() can read whatever it captured,
    // but what it changes there is lost. Only the lines sent through the pipe come back.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The order matters: the extra groups go first, then the group, and the user last, because
        // after setuid the process may no longer change its groups. If one step fails, its message
        // comes back in place of the result, so the caller's comparison fails with a readable
        // reason instead of testing with root's rights.
        const QByteArray out =
            (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
                ? work().join(u'\n').toUtf8()
                : QByteArray("cannot become nobody");
        // The child must stop right after this write. Were it to return, a second copy of the test
        // program would run on through the remaining tests, and _exit also skips the exit handlers
        // inherited from the parent.
        [[maybe_unused]] const auto written = ::write(fds[1], out.constData(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own writing end by now; otherwise read() would never report the
    // end of the data and the loop would hang. Reading comes before waitpid, so a child with more
    // output than the pipe holds can finish writing.
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    QFile::setPermissions(dir, before);
    // Undoes the child's join. An empty list would come back as one empty string, and a line
    // holding a line end as two lines, so work() should give at least one line and no line ends
    // within them.
    return QString::fromUtf8(got).split(u'\n');
}

// A sandbox with a fresh database.
struct Fixture {
    // Ends the program when the database cannot be opened, so db is never null in a test that has
    // its fixture.
    Fixture()
    {
        dbPath = sb.makeDatabase();
        auto opened = cu::db::Database::open(dbPath);
        if (!opened)
            qFatal("open: %s", qPrintable(opened.error().description));
        db = std::move(*opened);
    }
    // Every stored page with its addresses, in stored order.
    QStringList stored()
    {
        QStringList out;
        // Reads the database anew at each call, so lists taken before and after an import, or a
        // run of the tool, can be compared.
        const std::vector<cu::db::Page> pages = cu::db::PageStore(*db).list().value();
        for (const auto &p : pages) {
            QStringList addresses;
            const auto recipients = cu::db::RecipientStore(*db).ofPage(p.id).value();
            for (const auto &r : recipients)
                addresses << r.mailnaam;
            out << line(p, addresses);
        }
        return out;
    }
    QString path(const QString &name) const { return sb.path(name); }

    // Declared first and therefore destroyed last: db closes its connection before the sandbox
    // with the file goes.
    cu::test::Sandbox sb;
    QString dbPath;
    std::unique_ptr<cu::db::Database> db;
};

} // namespace

// Qt Test runs the slots in the order declared here and feeds each one from the slot of the same
// name ending in _data, where there is one. Each test makes its own Fixture and so its own
// database; the web server and its certificates are shared, which is why tests put their pages
// under separate paths such as /site and /limits. Most tests call the readers and apply()
// directly, while the tool tests start the real program and judge its output and exit status.
class TestImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folderPages();
    void folderLanguage_data();
    void folderLanguage();
    void folderOddCases();
    void folderLinksOfAnotherOwner();
    void storedPagesLeftAlone();
    void csvQuirks_data();
    void csvQuirks();
    void csvRefusedRows();
    void csvNotATable_data();
    void csvNotATable();
    void csvUpdates();
    void exportAndBackAgain();
    void oneTransaction();
    void sitemapFile_data();
    void sitemapFile();
    void sitemapHostile_data();
    void sitemapHostile();
    void sitemapLimits();
    void localSourceNotRead_data();
    void localSourceNotRead();
    void sitemapOverHttp();
    void sitemapOverHttpsTrustsCabestand();
    void toolExitStatus();
    void toolSpeaksEnglish();

private:
    // Holds the certificates and the served files. It stands before web_ so that the server is
    // destroyed before its directory is removed.
    QTemporaryDir web_dir_;
    cu::test::TestPki pki_;
    cu::test::WebServer web_;
};

// The certificates must exist before the server starts, since it is given their paths. When a
// check fails here Qt Test runs none of the tests, so they may rely on a running server.
void TestImport::initTestCase()
{
    // The reasons in English, as the tool gives them and the rows expect.
    cu::lang::setReasonLanguage(u"EN"_s);
    QString error;
    pki_ = cu::test::TestPki::make(web_dir_.path(), &error);
    QVERIFY2(pki_.isValid(), qPrintable(error));
    QVERIFY2(web_.start(web_dir_.filePath(u"web"_s), {pki_.serverCert, pki_.serverKey, {}}, &error),
             qPrintable(error));
}

void TestImport::folderPages()
{
    Fixture fx;
    const QString site = fx.path(u"site"_s);
    // The size checked below is counted from this text: 16 bytes for the opening tag, 11 for the
    // paragraph and 7 for the closing tag make 34. Change them together.
    QVERIFY(cu::test::writeFile(site + u"/index.html"_s, "<html lang=\"en\"><p>home</p></html>"));
    QVERIFY(cu::test::writeFile(site + u"/sub/a b#1.htm"_s, "<p>geen taal</p>"));
    QVERIFY(cu::test::writeFile(site + u"/sub/deeper/é.HTML"_s, "<html lang=nl>"));
    QVERIFY(cu::test::writeFile(site + u"/notes.txt"_s, "not a page"));
    QVERIFY(cu::test::setFileTime(site + u"/index.html"_s, QDateTime({2026, 3, 4}, {5, 6, 7})));

    cu::import::Options o;
    // The base address has no closing slash here and exactly one is put between it and the path;
    // in storedPagesLeftAlone() it has one already and none is added.
    o.http = u"http://www.example.org/site"_s;
    o.taal = u"EN"_s;
    o.ontvangers = {u"web@example.org"_s};
    const auto r = cu::import::readFolder(site, o);
    QVERIFY(!r.fatal);
    QVERIFY(r.refused.empty());
    // Only the URL is percent-encoded; the name and location stay as they are on the disk. An
    // unencoded # would start a fragment, so that the address would name another page. The file
    // notes.txt is passed over without a notice, and the capitals in .HTML do not matter.
    QCOMPARE(
        entries(r),
        (QStringList{
            u"index.html|%1/|http://www.example.org/site/index.html|EN|"_s.arg(site),
            u"a b#1.htm|%1/sub/|http://www.example.org/site/sub/a%20b%231.htm|-|"_s.arg(site),
            u"é.HTML|%1/sub/deeper/|http://www.example.org/site/sub/deeper/%C3%A9.HTML|NL|"_s.arg(
                site)}));
    // Measured as the window measures a new page.
    QCOMPARE(r.entries[0].page.grootte.toLongLong(), 34);
    // Day, month and two-digit year, then hours, minutes and seconds: 4 March 2026, 05:06:07
    // becomes 040326 followed by 050607.
    QCOMPARE(r.entries[0].page.datum.toString(), u"040326050607"_s);

    QVERIFY(cu::import::apply(*fx.db, r, o));
    QCOMPARE(fx.stored().size(), 3);
    QCOMPARE(fx.stored().at(1),
             u"a b#1.htm|%1/sub/|http://www.example.org/site/sub/a%20b%231.htm|EN|"
             u"web@example.org"_s.arg(site));

    // Of the three pages only index.html lies directly in the folder, so one is left.
    o.subfolders = false;
    QCOMPARE(cu::import::readFolder(site, o).entries.size(), std::size_t(1));
}

void TestImport::folderLanguage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("taal");
    QTest::newRow("nl") << QByteArray("<!DOCTYPE html><html lang=\"nl\">") << u"NL"_s;
    QTest::newRow("region, capitals") << QByteArray("<HTML LANG='EN-gb'><body>") << u"EN"_s;
    QTest::newRow("xml:lang") << QByteArray("<?xml version=\"1.0\"?><html xml:lang=\"en\">")
                              << u"EN"_s;
    // The comment pushes the html element past the first 5000 bytes, so a search through only a
    // small first block of the file would miss it.
    QTest::newRow("after a comment")
        << QByteArray("<!-- " + QByteArray(5000, 'x') + " --><html lang=\"nl\">") << u"NL"_s;
    QTest::newRow("other language") << QByteArray("<html lang=\"de\">") << u"-"_s;
    QTest::newRow("no html element") << QByteArray("<p lang=\"en\">text</p>") << u"-"_s;
    QTest::newRow("lang further down") << QByteArray("<html><body lang=\"en\">") << u"-"_s;
    QTest::newRow("empty file") << QByteArray() << u"-"_s;
    // The length is given because the text starts with a zero byte; without it the array would end
    // there and the row would repeat the empty file.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe<html lang=en>", 16) << u"-"_s;
}

// Reads with default options, so the language can come only from the page. With no usable language
// the page is still read, never refused.
void TestImport::folderLanguage()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, taal);
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"site/p.html"_s), page));
    const auto r = cu::import::readFolder(fx.path(u"site"_s), {});
    QCOMPARE(r.entries.size(), std::size_t(1));
    QCOMPARE(r.entries[0].page.taal.value_or(u"-"_s), taal);
}

void TestImport::folderOddCases()
{
    Fixture fx;
    const QString site = fx.path(u"site"_s);
    QVERIFY(cu::test::writeFile(site + u"/a.html"_s, "<p>a</p>"));
    QVERIFY(cu::test::writeFile(site + u"/closed/b.html"_s, "<p>b</p>"));
    QVERIFY(cu::test::writeFile(site + u"/secret.html"_s, "<p>s</p>"));
    QVERIFY(cu::test::writeFile(site + u"/open/c.html"_s, "<p>c</p>"));
    QVERIFY(QFile::link(site, site + u"/open/loop"_s));
    // A link to nothing gives neither a page nor a notice: broken.html is missing from the whole
    // list expected below.
    QVERIFY(QFile::link(site + u"/nowhere"_s, site + u"/broken.html"_s));
    QFile::setPermissions(site + u"/closed"_s, QFile::Permissions());
    QFile::setPermissions(site + u"/secret.html"_s, QFile::Permissions());
    // Root reads every folder and file: then the folder is read by another user, for whom
    // those two are closed as they are for their owner.
    const QStringList seen = readAsOrdinaryUser(fx.sb.dir(), [&site] {
        // The result is turned into plain strings here because this may run in a child process,
        // from which only lines of text return. The first line tells whether the reading as a
        // whole failed.
        const auto r = cu::import::readFolder(site, {});
        QStringList out{r.fatal ? u"fatal"_s : u"read"_s};
        for (const auto &e : r.entries)
            out << e.page.naam;
        return out << notices(r.refused);
    });
    // The folder must be open again before the sandbox is cleared, as nothing in it can be removed
    // otherwise. The file secret.html needs no such step: removing a file takes rights on its
    // folder, not on the file.
    QFile::setPermissions(site + u"/closed"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A faulty file or folder costs only itself; the pages beside it are still read. Without the
    // check for folders already read, the link open/loop would lead back to the top again and
    // again.
    QCOMPARE(seen, (QStringList{u"read"_s, u"a.html"_s, u"c.html"_s,
                                u"secret.html:0 file not readable: Permission denied"_s,
                                u"closed:0 folder not readable: permission denied"_s,
                                u"loop:0 folder read already (symbolic link): %1"_s.arg(site)}));

    // Unlike a folder that is closed further down, a missing top folder is fatal, for there is
    // nothing to go on with.
    const auto missing = cu::import::readFolder(fx.path(u"nothing"_s), {});
    QVERIFY(missing.fatal);
    QCOMPARE(missing.fatal->problem, Problem::NoSource);
}

// A symbolic link is followed only where its owner owns its target, as a web server does it:
// another user's link into the user's private files is refused with its reason; links whose
// owners match are followed as before, whoever that owner is.
void TestImport::folderLinksOfAnotherOwner()
{
    // Giving a file to another user takes root's rights, so without them the case cannot be set
    // up.
    if (::geteuid() != 0)
        QSKIP("a link of another owner is made by root");
    Fixture fx;
    const QString site = fx.path(u"site"_s);
    const QString other = fx.path(u"other"_s);
    QVERIFY(cu::test::writeFile(site + u"/a.html"_s, "<p>a</p>"));
    QVERIFY(cu::test::writeFile(fx.path(u"private/secret.conf"_s), "wachtwoord=geheim"));
    QVERIFY(cu::test::writeFile(fx.path(u"private/own.html"_s), "<p>own</p>"));
    QVERIFY(cu::test::writeFile(fx.path(u"private/pages/p.html"_s), "<p>p</p>"));
    QVERIFY(cu::test::writeFile(other + u"/theirs.html"_s, "<p>theirs</p>"));
    QVERIFY(QFile::setPermissions(fx.path(u"private/secret.conf"_s),
                                  QFile::ReadOwner | QFile::WriteOwner));
    // lchown changes the owner of the link itself. With chown the target would change owner
    // instead, and the link and its target would not differ in the way the test needs.
    const auto byNobody = [](const QString &path) {
        return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
    };
    // Another user's links to the user's file and folder; the user's own link to its own file;
    // and the other user's link to the other user's file.
    QVERIFY(QFile::link(fx.path(u"private/secret.conf"_s), site + u"/notes.html"_s));
    QVERIFY(byNobody(site + u"/notes.html"_s));
    QVERIFY(QFile::link(fx.path(u"private/pages"_s), site + u"/pages"_s));
    QVERIFY(byNobody(site + u"/pages"_s));
    QVERIFY(QFile::link(fx.path(u"private/own.html"_s), site + u"/own.html"_s));
    QVERIFY(QFile::link(other + u"/theirs.html"_s, site + u"/theirs.html"_s));
    // Here both the link and its target belong to nobody while root does the reading, which shows
    // that the two owners are compared with each other and not with the reader.
    QVERIFY(byNobody(other + u"/theirs.html"_s) && byNobody(site + u"/theirs.html"_s));

    const auto r = cu::import::readFolder(site, {});
    QVERIFY(!r.fatal);
    QStringList names;
    for (const auto &e : r.entries)
        names << e.page.naam;
    // The folder behind the refused link pages is not entered, so p.html is absent too.
    QCOMPARE(names, (QStringList{u"a.html"_s, u"own.html"_s, u"theirs.html"_s}));
    QCOMPARE(notices(r.refused),
             (QStringList{u"notes.html:0 symbolic link not followed: its owner is not the owner "
                          u"of %1"_s.arg(fx.path(u"private/secret.conf"_s)),
                          u"pages:0 symbolic link not followed: its owner is not the owner of "
                          u"%1"_s.arg(fx.path(u"private/pages"_s))}));
    // The same notice in Dutch. This form of describe() puts the full path in front, where
    // notices() keeps only the file name.
    QCOMPARE(cu::import::describe(r.refused.front(), false),
             u"%1: symbolische koppeling niet gevolgd: de eigenaar is niet die van %2"_s.arg(
                 site + u"/notes.html"_s, fx.path(u"private/secret.conf"_s)));
}

void TestImport::storedPagesLeftAlone()
{
    Fixture fx;
    const QString site = fx.path(u"site"_s);
    QVERIFY(cu::test::writeFile(site + u"/a.html"_s, "<html lang=en>"));
    QVERIFY(cu::test::writeFile(site + u"/b.html"_s, "<p>b</p>"));
    cu::import::Options o;
    o.http = u"http://x/"_s;
    o.ontvangers = {u"one@example.org"_s};
    QCOMPARE(cu::import::apply(*fx.db, cu::import::readFolder(site, o), o)->added, 2);
    cu::test::execSql(fx.dbPath, u"UPDATE beschikbare_applicaties SET URL = 'mine', taal = 'NL'"_s);
    const QStringList before = fx.stored();

    // Also with the table's bijwerken: a folder never rewrites a stored page.
    o.bijwerken = true;
    o.ontvangers = {u"two@example.org"_s};
    QVERIFY(cu::test::writeFile(site + u"/c.html"_s, "<p>c</p>"));
    const auto again = cu::import::apply(*fx.db, cu::import::readFolder(site, o), o);
    QVERIFY(again);
    QCOMPARE(again->added, 1);
    QCOMPARE(again->skipped, 2);
    // The step of a skipped page holds the reason; Exists means the database has the page already,
    // as against Duplicate for a page that occurs twice in one table.
    QCOMPARE(again->steps[0].skipped, Problem::Exists);
    QCOMPARE(fx.stored().mid(0, 2), before);
    // With no language in the page and none in the options, the page is stored as NL.
    QCOMPARE(fx.stored().at(2), u"c.html|%1/|http://x/c.html|NL|two@example.org"_s.arg(site));
}

void TestImport::csvQuirks_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("pages");
    // Every row ends with this page. The plain table writes its location as /w, the others as /w/,
    // and the outcome is the same: the closing slash is added where it lacks.
    const QString two = u"b.html|/w/|http://x/b.html|-|"_s;
    QTest::newRow("plain") << QByteArray("naam,locatie,URL,taal,ontvangers\n"
                                         "a.html,/w/,http://x/a.html,EN,p@x.nl q@x.nl\n"
                                         "b.html,/w,http://x/b.html,,\n")
                           << QStringList{u"a.html|/w/|http://x/a.html|EN|p@x.nl q@x.nl"_s, two};
    // The separator follows from the header, so the comma in a,b.html is plain text here. The byte
    // order mark must be taken off first, or the first column would not be recognised as naam.
    QTest::newRow("BOM, semicolons, CR LF, lower-case language")
        << QByteArray("\xEF\xBB\xBFnaam;locatie;URL;taal;ontvangers\r\n"
                      "a,b.html;/w/;http://x/a,b.html;en;p@x.nl\r\n"
                      "b.html;/w/;http://x/b.html;;\r\n")
        << QStringList{u"a,b.html|/w/|http://x/a,b.html|EN|p@x.nl"_s, two};
    // A line end within quotes belongs to the field: in the name it is kept as CR LF, between
    // addresses it separates them as a space does. Doubled quotes stand for one.
    QTest::newRow("quoted separators, quotes and line ends")
        << QByteArray("naam,locatie,URL,taal,ontvangers\r\n"
                      "\"a, \"\"b\"\"\r\nc.html\",\"/w/\",http://x/a,,\"p@x.nl\nq@x.nl\"\r\n"
                      "b.html,/w/,http://x/b.html,,\r\n")
        << QStringList{u"a, \"b\"\r\nc.html|/w/|http://x/a|-|p@x.nl q@x.nl"_s, two};
    // Column names match whatever their capitals, and blank lines are no rows. A missing taal or
    // ontvangers column gives a page without them.
    QTest::newRow("columns in another order, some left out, blank lines, no closing line end")
        << QByteArray("URL,Naam,LOCATIE\n\nhttp://x/a.html,a.html,https://x/\n\n"
                      "http://x/b.html,b.html,/w/")
        << QStringList{u"a.html|https://x/|http://x/a.html|-|"_s, two};
}

void TestImport::csvQuirks()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, pages);
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s), table));
    const auto r = cu::import::readCsv(fx.path(u"t.csv"_s));
    QVERIFY(!r.fatal);
    QCOMPARE(notices(r.refused), QStringList());
    QCOMPARE(entries(r), pages);
}

// A refused row does not stop the reading: ok2.html comes after seven faulty rows and is still
// taken. Only an unclosed quote ends it, since everything after the quote belongs to that field.
void TestImport::csvRefusedRows()
{
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s),
                                "naam,locatie,URL,taal,ontvangers\n"
                                "ok.html,/w/,http://x/ok.html,NL,a@x.nl\n"
                                "\"two\nlines.html\",/w/,http://x/2,,not-an-address\n"
                                ",/w/,http://x/3,,\n"
                                "n.html,,http://x/4,,\n"
                                "u.html,/w/,,,\n"
                                "t.html,/w/,http://x/6,DE,\n"
                                "f.html,/w/\n"
                                "g.html,/w/,http://x/8,,,extra\n"
                                "h.html,/w/,http://x/9,,a@x.nl b@@x\n"
                                "ok2.html,/w/,http://x/ok2,,\n"
                                "q.html,/w/,\"http://x/11,,\n"
                                "after.html,/w/,x,,\n"));
    const auto r = cu::import::readCsv(fx.path(u"t.csv"_s));
    QCOMPARE(entries(r), (QStringList{u"ok.html|/w/|http://x/ok.html|NL|a@x.nl"_s,
                                      u"ok2.html|/w/|http://x/ok2|-|"_s}));
    QCOMPARE(
        notices(r.refused),
        (QStringList{u"t.csv:3 not an e-mail address: not-an-address"_s, u"t.csv:5 no name"_s,
                     u"t.csv:6 no location"_s, u"t.csv:7 no URL"_s,
                     u"t.csv:8 language is not NL or EN: DE"_s,
                     u"t.csv:9 number of fields does not match the header: 2/5"_s,
                     u"t.csv:10 number of fields does not match the header: 6/5"_s,
                     u"t.csv:11 not an e-mail address: b@@x"_s, u"t.csv:13 quote not closed"_s}));
}

void TestImport::csvNotATable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("problem");
    QTest::newRow("another table")
        << QByteArray("name,folder,address\na,b,c\n") << int(Problem::NotCsv);
    QTest::newRow("empty") << QByteArray() << int(Problem::NotCsv);
    // The byte E9 is é in Latin-1, but in UTF-8 it starts a sequence of three bytes, and the full
    // stop after it cannot continue that.
    QTest::newRow("Latin-1") << QByteArray("naam,locatie,URL\ncaf\xe9.html,/w/,http://x/\n")
                             << int(Problem::NotUtf8);
    // The header and its line end take 17 bytes and the two binary bytes make 19. Without the
    // length the array would end at the zero byte and be a valid table with no rows.
    QTest::newRow("binary") << QByteArray("naam,locatie,URL\n\x00\x01", 19) << int(Problem::NotCsv);
}

// With a fatal problem nothing at all is handed over, not even rows that came before it.
void TestImport::csvNotATable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, problem);
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s), bytes));
    const auto r = cu::import::readCsv(fx.path(u"t.csv"_s));
    QVERIFY(r.fatal);
    QCOMPARE(int(r.fatal->problem), problem);
    QVERIFY(r.entries.empty());
}

// Imports a table, then a second one that changes a.html, adds c.html and names a.html again,
// first planned without bijwerken and then applied with it.
void TestImport::csvUpdates()
{
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s), "naam,locatie,URL,taal,ontvangers\n"
                                                     "a.html,/w/,http://x/a,NL,a@x.nl b@x.nl\n"
                                                     "b.html,/w/,http://x/b,NL,c@x.nl\n"));
    cu::import::Options o;
    QVERIFY(cu::import::apply(*fx.db, cu::import::readCsv(fx.path(u"t.csv"_s)), o));
    const qint64 keptId = cu::db::RecipientStore(*fx.db).ofPage(1)->at(1).id;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s), "naam,locatie,URL,taal,ontvangers\n"
                                                     "a.html,/w/,http://y/a,EN,b@x.nl d@x.nl\n"
                                                     "c.html,/w/,http://y/c,,e@x.nl\n"
                                                     "a.html,/w/,http://z/a,NL,\n"));
    const auto reading = cu::import::readCsv(fx.path(u"t.csv"_s));

    // Without bijwerken the stored page stays.
    auto planned = cu::import::plan(*fx.db, reading, o);
    QCOMPARE(planned->added, 1);
    QCOMPARE(planned->skipped, 2);
    QCOMPARE(planned->steps[2].skipped, Problem::Duplicate);
    QCOMPARE(planned->steps[2].detail, fx.path(u"t.csv:2"_s));

    o.bijwerken = true;
    const auto done = cu::import::apply(*fx.db, reading, o);
    QCOMPARE(done->updated, 1);
    QCOMPARE(done->added, 1);
    QCOMPARE(fx.stored(), (QStringList{u"a.html|/w/|http://y/a|EN|b@x.nl d@x.nl"_s,
                                       u"b.html|/w/|http://x/b|NL|c@x.nl"_s,
                                       u"c.html|/w/|http://y/c|NL|e@x.nl"_s}));
    // The address kept keeps its row.
    QCOMPARE(cu::db::RecipientStore(*fx.db).ofPage(1)->at(0).id, keptId);
}

void TestImport::exportAndBackAgain()
{
    Fixture fx;
    cu::db::PageStore pages(*fx.db);
    cu::db::RecipientStore recipients(*fx.db);
    const QString odd = u"a, \"quoted\"\nname .html"_s;
    // The id given here is 0 because the store assigns one; add() returns it, and the addresses
    // are tied to the page by it.
    const qint64 one =
        *pages.add({0, odd, u" /w;x/"_s, u"http://x/é"_s, 5, u"010126000000"_s, u"EN"_s});
    QVERIFY(recipients.add(one, u"a@x.nl"_s));
    QVERIFY(recipients.add(one, u"b@x.nl"_s));
    QVERIFY(pages.add({0, u"plain.html"_s, u"/w/"_s, u"http://x/p"_s, {}, {}, std::nullopt}));
    const QString file = fx.path(u"out.csv"_s);
    QCOMPARE(cu::import::exportCsv(*fx.db, file).value(), 2);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The name needs its quotes for the comma, the quotes and the line end within it, which stays
    // a bare LF while the rows end in CR LF. The location is quoted too, for it starts with a
    // space and holds a semicolon.
    QCOMPARE(f.readAll(),
             QByteArray("naam,locatie,URL,taal,ontvangers\r\n"
                        "\"a, \"\"quoted\"\"\nname .html\",\" /w;x/\",http://x/\xc3\xa9,"
                        "EN,a@x.nl b@x.nl\r\n"
                        "plain.html,/w/,http://x/p,,\r\n"));

    const QStringList before = fx.stored();
    Fixture other;
    QCOMPARE(cu::import::apply(*other.db, cu::import::readCsv(file), {})->added, 2);
    // The odd page comes back exactly as it was. The plain one had no language, was written as an
    // empty field and is stored as NL, so it is spelled out here instead of compared with
    // before[1].
    QCOMPARE(other.stored(), QStringList({before[0], u"plain.html|/w/|http://x/p|NL|"_s}));
}

void TestImport::oneTransaction()
{
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s), "naam,locatie,URL,taal,ontvangers\n"
                                                     "a.html,/w/,http://x/a,,a@x.nl\n"
                                                     "b.html,/w/,http://x/b,,b@x.nl\n"
                                                     "c.html,/w/,http://x/c,,c@x.nl\n"));
    // The database refuses the last address: the pages and addresses before it go too.
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER no_c BEFORE INSERT ON te_waarschuwen_gebruikers"
                                 " WHEN NEW.mailnaam = 'c@x.nl' BEGIN SELECT RAISE(ABORT, 'no c');"
                                 " END"_s);
    // ABORT in the trigger undoes only the failing insert and leaves an open transaction standing.
    // That a.html and b.html are gone as well is therefore the work of apply(), which must roll
    // everything back.
    const auto done = cu::import::apply(*fx.db, cu::import::readCsv(fx.path(u"t.csv"_s)), {});
    QVERIFY(!done);
    QVERIFY2(done.error().description.contains(u"no c"_s), qPrintable(done.error().description));
    QCOMPARE(fx.stored(), QStringList());
    // Counted apart from the pages, because stored() shows addresses only with their page and
    // would miss any left behind without one.
    QCOMPARE(cu::test::recipients(fx.dbPath).size(), 0);
}

void TestImport::sitemapFile_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("refused");
    // The second address has white space and a line end around it, which must be trimmed, and
    // &amp; which must be decoded. The slash in its query must not be taken for part of the path:
    // the page name is b?x=1/2&y=3 and not 2&y=3.
    const QByteArray plain = urlset(
        {u"https://www.example.org/a.html"_s, u" \n https://www.example.org/d/b?x=1/2&amp;y=3 "_s});
    const QStringList both{u"a.html|https://www.example.org/|https://www.example.org/a.html|-|"_s,
                           u"b?x=1/2&y=3|https://www.example.org/d/|https://www.example.org/d/"
                           u"b?x=1/2&y=3|-|"_s};
    QTest::newRow("plain") << plain << both << QStringList();
    // The test stores every row as s.xml, so compressed content is known by its bytes and not by a
    // name ending in .gz.
    QTest::newRow("gzipped") << gzipped(plain) << both << QStringList();
    // What counts is the namespace and not the prefix: s:loc is read, while the loc of an image
    // belongs to another namespace and is not a page.
    QTest::newRow("prefixes, CDATA, images, other elements")
        << QByteArray("<s:urlset xmlns:s=\"http://www.sitemaps.org/schemas/sitemap/0.9\""
                      " xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n"
                      "<s:url><s:loc><![CDATA[https://www.example.org/a.html]]></s:loc>"
                      "<s:lastmod>2026-01-01</s:lastmod>\n"
                      "<image:image><image:loc>https://www.example.org/i.png</image:loc>"
                      "</image:image></s:url>\n</s:urlset>")
        << QStringList{both[0]} << QStringList();
    QTest::newRow("refused addresses")
        << urlset({u"https://www.example.org/"_s, u"ftp://www.example.org/a.html"_s,
                   u"https://www.example.org"_s, u"not an address"_s,
                   u"https://www.example.org/d/b?x=1/2&amp;y=3"_s})
        << QStringList{both[1]}
        << QStringList{u"s.xml:3 address ends in / (no page name): https://www.example.org/"_s,
                       u"s.xml:4 not an http or https address: ftp://www.example.org/a.html"_s,
                       u"s.xml:5 address ends in / (no page name): https://www.example.org"_s,
                       u"s.xml:6 not an http or https address: not an address"_s};
}

void TestImport::sitemapFile()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, refused);
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"s.xml"_s), xml));
    const auto r = cu::import::readSitemap(fx.path(u"s.xml"_s), {});
    QVERIFY(!r.fatal);
    QCOMPARE(entries(r), pages);
    QCOMPARE(notices(r.refused), refused);
}

void TestImport::sitemapHostile_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("fatal");
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                  QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<urlset><url><loc>https://x/&l9;</loc></url></urlset>\n";
    QTest::newRow("entity expansion")
        << laughs << u"s.xml:2 a sitemap with a DOCTYPE is not read"_s;
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY e SYSTEM "
                      "\"file:///etc/passwd\">]>\n<urlset><url><loc>https://x/&e;</loc></url>"
                      "</urlset>")
        << u"s.xml:2 a sitemap with a DOCTYPE is not read"_s;
    // There is no DOCTYPE here, so the parser itself meets the unknown entity and its own message
    // is passed on.
    QTest::newRow("undeclared entity")
        << QByteArray("<urlset><url><loc>https://x/&e;</loc></url></urlset>")
        << u"s.xml:1 not valid XML: Entity 'e' not defined"_s;
    QTest::newRow("cut off")
        << QByteArray("<urlset>\n<url><loc>https://x/a</loc></url>\n")
        << u"s.xml:2 not valid XML: Extra content at the end of the document"_s;
    QTest::newRow("HTML") << QByteArray("<html><body>404</body></html>")
                          << u"s.xml:1 not a sitemap (urlset or sitemapindex): html"_s;
    QTest::newRow("empty") << QByteArray() << u"s.xml:0 not valid XML: empty"_s;
    // Twenty bytes hold the ten-byte gzip header and only the start of the compressed data.
    QTest::newRow("gzip cut off") << gzipped(urlset({u"https://x/a"_s})).left(20)
                                  << u"s.xml:0 not valid XML: gzip: cut short"_s;
    // 60 << 20 is 60 MiB of spaces, which compress to a small file. The limit of 50 MiB must thus
    // be kept while unpacking; the size on the disk says nothing.
    QTest::newRow("gzip bomb") << gzipped("<urlset><!--" + QByteArray(60 << 20, ' ') + "-->")
                               << u"s.xml:0 larger than 50 MiB"_s;
}

void TestImport::sitemapHostile()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, fatal);
    Fixture fx;
    QVERIFY(cu::test::writeFile(fx.path(u"s.xml"_s), xml));
    const auto r = cu::import::readSitemap(fx.path(u"s.xml"_s), {});
    QVERIFY(r.fatal);
    QCOMPARE(notices({*r.fatal}).front(), fatal);
    QVERIFY(r.entries.empty());
}

void TestImport::sitemapLimits()
{
    Fixture fx;
    QStringList many;
    for (int i = 0; i <= cu::import::kMaxSitemapAddresses; ++i)
        many << u"https://x/%1.html"_s.arg(i);
    QVERIFY(cu::test::writeFile(fx.path(u"s.xml"_s), urlset(many)));
    const auto r = cu::import::readSitemap(fx.path(u"s.xml"_s), {});
    QCOMPARE(r.entries.size(), std::size_t(cu::import::kMaxSitemapAddresses));
    QCOMPARE(notices(r.refused),
             QStringList{
                 u"s.xml:50003 more than 50,000 addresses in one sitemap; left out from here"_s});

    QStringList maps;
    for (int i = 0; i <= cu::import::kMaxIndexSitemaps; ++i) {
        // Each of these sitemaps really exists on the server, also the last, so that one can be
        // missing from the result only because of the limit and not because fetching it failed.
        QVERIFY(web_.put(u"/limits/%1.xml"_s.arg(i), urlset({u"https://x/%1.html"_s.arg(i)})));
        maps << web_.url(u"/limits/%1.xml"_s.arg(i));
    }
    QVERIFY(cu::test::writeFile(fx.path(u"i.xml"_s), sitemapIndex(maps)));
    const auto index = cu::import::readSitemap(fx.path(u"i.xml"_s), {});
    QCOMPARE(index.entries.size(), std::size_t(cu::import::kMaxIndexSitemaps));
    QCOMPARE(notices(index.refused),
             QStringList{u"i.xml:53 more than 50 sitemaps in one index; left out from here"_s});
}

// A table and a sitemap file are opened alike: only a regular file, never more than the limit.
void TestImport::localSourceNotRead_data()
{
    // The column kind tells the test how to make the file: a FIFO, a file without permissions, or
    // one over the limit.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fatal");
    for (const QString &name : {u"t.csv"_s, u"s.xml"_s}) {
        const QByteArray of = name.toUtf8();
        QTest::addRow("%s: FIFO", of.constData())
            << name << u"fifo"_s << name + u":0 cannot be read: not a regular file"_s;
        QTest::addRow("%s: mode 000", of.constData())
            << name << u"closed"_s << name + u":0 cannot be read: Permission denied"_s;
        QTest::addRow("%s: over the limit", of.constData())
            << name << u"large"_s
            << name + (name == u"t.csv" ? u":0 larger than 256 MiB"_s : u":0 larger than 50 MiB"_s);
    }
}

void TestImport::localSourceNotRead()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, fatal);
    Fixture fx;
    const QString path = fx.path(name);
    // Opening a FIFO to read normally waits until someone writes to it, and nobody does here: a
    // reader that did not guard against that would hang the test instead of failing it.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(cu::test::writeFile(path, "naam,locatie,URL\n"));
    if (kind == u"closed")
        QFile::setPermissions(path, QFile::Permissions());
    // One byte more than the limit: 256 MiB + 1 is 268435457 bytes for the table, 50 MiB + 1 is
    // 52428801 for the sitemap.
    if (kind == u"large") // sparse: no disk is spent
        QVERIFY(QFile(path).resize((name == u"t.csv" ? 256 : 50) * 1024 * 1024 + 1));
    // Needed for the file without permissions, which root could read all the same.
    const QStringList got = readAsOrdinaryUser(fx.sb.dir(), [&] {
        // Both names get the same opening text, so read() has only the path to tell a table from a
        // sitemap.
        const auto r = cu::import::read(path, {});
        return r.fatal ? notices({*r.fatal}) : QStringList{u"read"_s};
    });
    QCOMPARE(got, QStringList{fatal});
}

// Reads an index over http with two good sitemaps and three that cannot be used. Each faulty one
// costs a notice and the others are still read, with b.xml.gz unpacked on the way.
void TestImport::sitemapOverHttp()
{
    Fixture fx;
    QVERIFY(web_.put(u"/site/a.xml"_s, urlset({u"https://www.example.org/a.html"_s})));
    QVERIFY(web_.put(u"/site/b.xml.gz"_s, gzipped(urlset({u"https://www.example.org/b.html"_s}))));
    QVERIFY(web_.put(u"/site/nested.xml"_s, sitemapIndex({web_.url(u"/site/a.xml"_s)})));
    QVERIFY(web_.put(u"/site/index.xml"_s,
                     sitemapIndex({web_.url(u"/site/a.xml"_s), web_.url(u"/site/b.xml.gz"_s),
                                   web_.url(u"/site/missing.xml"_s),
                                   web_.url(u"/site/nested.xml"_s), u"/site/relative.xml"_s})));
    const auto r = cu::import::readSitemap(web_.url(u"/site/index.xml"_s), {});
    QVERIFY(!r.fatal);
    QCOMPARE(entries(r),
             (QStringList{u"a.html|https://www.example.org/|https://www.example.org/a.html|-|"_s,
                          u"b.html|https://www.example.org/|https://www.example.org/b.html|-|"_s}));
    // The source recorded with a page is the sitemap that lists it, not the index through which
    // that was found.
    QCOMPARE(r.entries[1].where, web_.url(u"/site/b.xml.gz"_s));
    QCOMPARE(notices(r.refused),
             (QStringList{u"index.xml:7 not an http or https address: /site/relative.xml"_s,
                          u"missing.xml:0 cannot be fetched: 404 Not Found"_s,
                          u"index.xml:6 sitemap index inside a sitemap index: %1"_s.arg(
                              web_.url(u"/site/nested.xml"_s))}));

    // The same 404 that is only a notice for one sitemap of an index is fatal for the address
    // asked for.
    const auto gone = cu::import::readSitemap(web_.url(u"/site/gone.xml"_s), {});
    QVERIFY(gone.fatal);
    QCOMPARE(notices({*gone.fatal}), QStringList{u"gone.xml:0 cannot be fetched: 404 Not Found"_s});
}

// Fetched with the check's TLS rules: the system's store and cabestand, nothing less.
void TestImport::sitemapOverHttpsTrustsCabestand()
{
    QVERIFY(web_.put(u"/tls/s.xml"_s, urlset({u"https://www.example.org/a.html"_s})));
    // The round without trust goes first, before cabestand is set in the shared settings. The same
    // file is then fetched from the same server, so the trusted certificate is all that decides
    // the outcome.
    for (const bool trusted : {false, true}) {
        Fixture fx;
        if (trusted)
            cu::settings::instellingen().cabestand = pki_.caCert;
        const auto r = cu::import::readSitemap(web_.tlsUrl(u"/tls/s.xml"_s), {});
        if (trusted) {
            QVERIFY(!r.fatal);
            QCOMPARE(r.entries.size(), std::size_t(1));
        } else {
            QVERIFY(r.fatal);
            QCOMPARE(r.fatal->problem, Problem::FetchFailed);
            // Makes sure that the fetch failed on the TLS connection; a missing file or a stopped
            // server would be reported as FetchFailed too.
            QVERIFY2(r.fatal->detail.contains(u"SSL"_s), qPrintable(r.fatal->detail));
        }
    }
}

// Checks what a calling script sees. Status 0 means done, also when there was nothing new. Status
// 1 means that nothing could be read, or that the source, database or output file failed. Status 2
// stands for wrong arguments and for an import in which some rows were refused and others stored.
void TestImport::toolExitStatus()
{
    Fixture fx;
    // The tool is a process of its own and cannot see settings changed in this one's memory, so
    // they have to be stored before it starts.
    cu::test::storeSetting(u"http"_s, u"https://www.example.org/"_s);
    cu::test::storeSetting(u"taal"_s, u"EN"_s);
    QVERIFY(cu::test::writeFile(fx.path(u"site/a.html"_s), "<p>a</p>"));
    QVERIFY(cu::test::writeFile(fx.path(u"site/b.html"_s), "<html lang=nl>"));
    // Runs the tool to its end and returns its exit status, or -1 when it crashed, which matches
    // none of the expected values. out and err are replaced only when passed, so after a call
    // without them they still hold the text of an earlier run.
    auto tool = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(CU_DB_TOOL), args);
        if (!p.waitForFinished(60000))
            qFatal("the tool did not end");
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString dir = fx.sb.dir();
    const QString site = fx.path(u"site"_s);
    QString out;
    QString err;

    QCOMPARE(tool({u"import"_s, u"--ontvanger"_s, u"not an address"_s, site, dir}, &out, &err), 2);
    QVERIFY2(err.contains(u"not an e-mail address: not an address"_s), qPrintable(err));
    QCOMPARE(tool({u"import"_s, u"--taal"_s, u"DE"_s, site, dir}), 2);
    QCOMPARE(tool({u"import"_s, u"--proef"_s, u"--ontvanger=w@x.nl"_s, site, dir}, &out), 0);
    // A dry run lists every page it would add, while the real run below prints only the totals.
    QCOMPARE(out,
             u"add %1/a.html\nadd %1/b.html\n"
             "dry run, nothing stored: 2 added, 0 updated, 0 skipped, 0 refused\n"_s.arg(site));
    QCOMPARE(fx.stored(), QStringList());

    // The option may be given more than once and the addresses keep their order. The language is
    // accepted in small letters and stored as NL.
    QCOMPARE(tool({u"import"_s, u"--ontvanger"_s, u"w@x.nl"_s, u"--ontvanger"_s, u"v@x.nl"_s,
                   u"--taal"_s, u"nl"_s, site, dir},
                  &out),
             0);
    QCOMPARE(out, u"2 added, 0 updated, 0 skipped, 0 refused\n"_s);
    QCOMPARE(
        fx.stored(),
        (QStringList{u"a.html|%1/|https://www.example.org/a.html|NL|w@x.nl v@x.nl"_s.arg(site),
                     u"b.html|%1/|https://www.example.org/b.html|NL|w@x.nl v@x.nl"_s.arg(site)}));

    QVERIFY(cu::test::writeFile(fx.path(u"t.csv"_s),
                                "naam;locatie;URL\nc.html;/w/;http://x/c\n;/w/;http://x/d\n"));
    QCOMPARE(tool({u"import"_s, fx.path(u"t.csv"_s), dir}, &out, &err), 2);
    QCOMPARE(err, u"controleerurl-db: %1:3: no name\n"_s.arg(fx.path(u"t.csv"_s)));
    QCOMPARE(out, u"1 added, 0 updated, 0 skipped, 1 refused\n"_s);

    // Nothing to do is no failure: every page is there already.
    QCOMPARE(tool({u"import"_s, site, dir}, &out, &err), 0);
    QCOMPARE(out, u"0 added, 0 updated, 2 skipped, 0 refused\n"_s);
    QCOMPARE(err, QString());

    // Nothing that could be read is: every sitemap of an index failed, every row was refused.
    QVERIFY(cu::test::writeFile(fx.path(u"i.xml"_s), sitemapIndex({web_.url(u"/tool/a.xml"_s),
                                                                   web_.url(u"/tool/b.xml"_s)})));
    // The dry run must give the same status as the real run after it, so that it can serve as a
    // test beforehand.
    QCOMPARE(tool({u"import"_s, u"--proef"_s, fx.path(u"i.xml"_s), dir}, &out, &err), 1);
    QCOMPARE(tool({u"import"_s, fx.path(u"i.xml"_s), dir}, &out, &err), 1);
    QCOMPARE(out, u"0 added, 0 updated, 0 skipped, 2 refused\n"_s);
    QCOMPARE(err, u"controleerurl-db: %1: cannot be fetched: 404 Not Found\n"
                  "controleerurl-db: %2: cannot be fetched: 404 Not Found\n"
                  "controleerurl-db: %3: no page could be read\n"_s.arg(
                      web_.url(u"/tool/a.xml"_s), web_.url(u"/tool/b.xml"_s), fx.path(u"i.xml"_s)));
    QVERIFY(cu::test::writeFile(fx.path(u"r.csv"_s),
                                "naam,locatie,URL\n,/w/,http://x/d\ne.html,,http://x/e\n"));
    QCOMPARE(tool({u"import"_s, fx.path(u"r.csv"_s), dir}, &out, &err), 1);
    QVERIFY2(err.endsWith(u"%1: no page could be read\n"_s.arg(fx.path(u"r.csv"_s))),
             qPrintable(err));
    // The pages a.html, b.html and c.html from before; the failed runs added nothing.
    QCOMPARE(fx.stored().size(), 3);

    QCOMPARE(tool({u"import"_s, fx.path(u"missing.xml"_s), dir}, &out, &err), 1);
    QCOMPARE(err, u"controleerurl-db: %1: cannot be read: no such file\n"_s.arg(
                      fx.path(u"missing.xml"_s)));
    // Here the source is good but the last argument names a folder without a database, and the
    // tool does not make one.
    QCOMPARE(tool({u"import"_s, site, fx.path(u"site"_s)}, &out, &err), 1);
    QVERIFY2(err.contains(u"zandvlok.mdb: no such file"_s), qPrintable(err));

    // Out again, for the user alone: the table holds the addresses.
    QCOMPARE(tool({u"export"_s, fx.path(u"out.csv"_s), dir}, &out), 0);
    QCOMPARE(out, u"3 pages written to %1\n"_s.arg(fx.path(u"out.csv"_s)));
    // In Qt's permissions each class of users has one hexadecimal digit, and the last two are
    // group and others. The mask 0x0077 selects their read, write and execute bits, none of which
    // may be set.
    QCOMPARE(QFile(fx.path(u"out.csv"_s)).permissions() & 0x0077, QFile::Permissions());
    // A file that cannot be written gives 1, a command without its arguments 2.
    QCOMPARE(tool({u"export"_s, fx.path(u"no/such/dir.csv"_s), dir}, &out, &err), 1);
    QCOMPARE(tool({u"export"_s}), 2);
}

// The settings' language is the window's: a faulty file is reported in the tool's English.
void TestImport::toolSpeaksEnglish()
{
    Fixture fx;
    QVERIFY(QDir().mkpath(QFileInfo(cu::test::settingsFilePath()).absolutePath()));
    // The third line has no equals sign. The language is set to NL on purpose, so that an English
    // message shows that the setting was not followed.
    QVERIFY(cu::test::writeFile(cu::test::settingsFilePath(),
                                "[applicatie]\ntaal=NL\nzomaar wat tekst\n"));
    QProcess p;
    p.start(QStringLiteral(CU_DB_TOOL), {u"export"_s, fx.path(u"out.csv"_s), fx.sb.dir()});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.startsWith(u"controleerurl-db: settings %1: line 3 is not a setting\n"_s.arg(
                 cu::test::settingsFilePath())),
             qPrintable(err));
    // The faulty line is only reported: the export goes on and succeeds.
    QCOMPARE(p.exitCode(), 0);
}

// This main makes an application object without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
