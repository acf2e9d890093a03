// Times the check over 1,000 pages of 10 KB on a local nginx against curl fetching the same
// addresses with the same conditional headers, six at once: first with every page unchanged
// (each answered 304), then with every page changed in content mode (each a 200 with its body).
// Takes the peak resident memory of the whole run. Not a test: run it from a Release build.

#include "app/runtime.h"
#include "check/benchpages.h"

#include "app/paths.h"
#include "settings/instellingen.h"
#include "support/webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

// The fastest of five rounds counts. The two limits decide the printed verdict: check time over
// curl time, and a peak in MiB.
constexpr int kPages = 1000;
constexpr qsizetype kPageSize = 10 * 1024;
constexpr int kRounds = 5;
constexpr double kMaxRatio = 2.0;
constexpr double kMaxResidentMb = 64.0;

QString pageName(int i)
{
    return u"page%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
}

// Every page anew, differently in each round, an hour apart so that every ETag changes too.
bool writePages(const cu::test::WebServer &web, int round)
{
    const QDateTime when = QDateTime::currentDateTime().addDays(-1).addSecs(3600 * round);
    for (int i = 0; i < kPages; ++i) {
        QByteArray body(kPageSize, 'x');
        // The stamp is padded to the 24 bytes it replaces, so each page stays 10,240 bytes: "7
        // round 2" gets 15 blanks. A round changes content and time but never the size.
        body.replace(0, 24,
                     QByteArray(QByteArray::number(i) + " round " + QByteArray::number(round))
                         .leftJustified(24));
        if (!web.put(u"/p/"_s + pageName(i), body, when))
            return false;
    }
    return true;
}

// Linux keeps the highest resident size of a process in VmHWM, in kB, so 20480 becomes 20 MiB. It
// covers this process alone, not nginx or curl. Gives -1 where the file or the line is missing.
double peakResidentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// curl asking for every page with the validators the check stored, six at once; compressed, it
// asks for gzip as Qt does, so that nginx compresses for it too.
qint64 curl(sqlite3 *db, const QString &dir, const QString &locatie, bool compressed = false)
{
    QByteArray config = "parallel\nparallel-max = 6\n";
    if (compressed)
        config += "compressed\n";
    sqlite3_stmt *s = nullptr;
    // The left join keeps pages without stored validators. Their etag and lastModified come back
    // as NULL, and they are asked for unconditionally.
    sqlite3_prepare_v2(db,
                       "SELECT p.naam, h.etag, h.lastModified FROM beschikbare_applicaties p "
                       "LEFT JOIN applicatie_http h USING (applicatieID) ORDER BY p.applicatieID",
                       -1, &s, nullptr);
    // A NULL column becomes an empty text. The bytes are copied because SQLite's pointer holds
    // only until the next step.
    const auto text = [s](int i) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        return t ? QByteArray(t) : QByteArray();
    };
    bool first = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // "next" parts one page's options from the following page's; without it the headers would
        // pile up across addresses.
        if (!first)
            config += "next\n";
        first = false;
        config += "url = \"" + locatie.toUtf8() + text(0) + "\"\noutput = /dev/null\n";
        QByteArray etag = text(1);
        // An ETag carries its own quotes, which must be escaped inside curl's quoted value: "abc"
        // becomes \"abc\". Backslashes go first, or those added for the quotes would be doubled.
        etag.replace("\\", "\\\\").replace("\"", "\\\"");
        if (!etag.isEmpty())
            config += "header = \"If-None-Match: " + etag + "\"\n";
        if (!text(2).isEmpty())
            config += "header = \"If-Modified-Since: " + text(2) + "\"\n";
    }
    sqlite3_finalize(s);
    QFile f(dir + u"/curl.conf"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(config) != config.size())
        return -1;
    // Closing flushes QFile's buffer, so curl reads the whole file.
    f.close();
    // The clock starts once the query and the config file are done, but it does include starting
    // the curl process.
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(u"curl"_s, {u"--silent"_s, u"--fail"_s, u"--config"_s, f.fileName()});
    // A curl that cannot start, runs beyond 120 seconds or exits with an error gives -1, and main
    // then stops.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed();
}

// The statuses of the requests from the given line of the access log on, counted.
QString statuses(const cu::test::WebServer &web, qsizetype from)
{
    // The status is the text before the first blank of a line. QMap sorts its keys, so 200 comes
    // before 304, as in "5 x 200, 9995 x 304".
    QMap<QString, int> counts;
    const QStringList log = web.accessLog();
    for (qsizetype i = from; i < log.size(); ++i)
        ++counts[log[i].section(u' ', 0, 0)];
    QStringList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out << u"%1 x %2"_s.arg(it.value()).arg(it.key());
    return out.join(u", "_s);
}

} // namespace

int main(int argc, char **argv)
{
    // Stands before QCoreApplication because TZ has to be set before any thread starts.
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    cu::test::WebServer web;
    QString error;
    if (!tmp.isValid() || !web.start(tmp.filePath(u"web"_s), {}, &error)) {
        std::fprintf(stderr, "nginx: %s\n", qUtf8Printable(error));
        return 1;
    }
    // filesDir() follows this directory, so the log stays in the temporary directory and goes with
    // it.
    cu::setExecutable(QDir::toNativeSeparators(tmp.path()), u"controleerurl"_s);
    const QString dbPath = tmp.filePath(QString::fromLatin1(cu::db::kDatabaseFile));
    if (!cu::db::createDatabase(dbPath) || !writePages(web, 0))
        return 1;
    auto db = cu::db::Database::open(dbPath);
    if (!db)
        return 1;
    const QString locatie = web.url(u"/p/"_s);
    // One transaction for all the rows spares a commit per row. The first failed insert ends the
    // loop through filled, and nothing is committed.
    bool filled = cu::bench::exec((*db)->handle(), "BEGIN");
    for (int i = 0; i < kPages && filled; ++i) {
        const QByteArray sql = "INSERT INTO beschikbare_applicaties (naam, locatie, URL, taal) "
                               "VALUES ('" +
                               pageName(i).toUtf8() + "', '" + locatie.toUtf8() + "', 'x', 'NL')";
        filled = cu::bench::exec((*db)->handle(), sql.constData());
    }
    if (!filled || !cu::bench::exec((*db)->handle(), "COMMIT"))
        return 1;

    cu::bench::NoList list;
    cu::mail::MailTransport mail(list);
    cu::check::ChangeCheck check(**db, list, mail, {});
    const auto run = [&](qint16 controle) {
        cu::settings::instellingen().controle = controle;
        QElapsedTimer t;
        t.start();
        check.CheckFile();
        return t.nsecsElapsed();
    };
    const auto ms = [](qint64 ns) { return ns / 1e6; };

    // Untimed, and needed before both loops: curl() builds its conditional headers from what this
    // pass stores.
    run(1); // first sight: every page fetched whole, its digest and validators stored
    qint64 bestCheck = -1, bestCurl = -1;
    // Taken after the first pass, so its full answers do not count among the unchanged ones.
    qsizetype logFrom = web.accessLog().size();
    for (int round = 0; round < kRounds; ++round) {
        const qint64 c = run(1);
        const qint64 k = curl((*db)->handle(), tmp.path(), locatie);
        if (k < 0)
            return 1;
        bestCheck = bestCheck < 0 ? c : std::min(bestCheck, c);
        bestCurl = bestCurl < 0 ? k : std::min(bestCurl, k);
    }
    const QString unchangedStatuses = statuses(web, logFrom);

    qint64 bestChanged = -1, bestCurlChanged = -1, bestCurlGzip = -1;
    logFrom = web.accessLog().size();
    // Starts at 1 because round 0 wrote the pages already stored. Writing the pages falls outside
    // the timings.
    for (int round = 1; round <= kRounds; ++round) {
        if (!writePages(web, round))
            return 1;
        // curl first: it stores nothing, so the check then sees the same change.
        const qint64 k = curl((*db)->handle(), tmp.path(), locatie);
        const qint64 z = curl((*db)->handle(), tmp.path(), locatie, true);
        const qint64 c = run(1);
        if (k < 0 || z < 0)
            return 1;
        bestChanged = bestChanged < 0 ? c : std::min(bestChanged, c);
        bestCurlChanged = bestCurlChanged < 0 ? k : std::min(bestCurlChanged, k);
        bestCurlGzip = bestCurlGzip < 0 ? z : std::min(bestCurlGzip, z);
    }
    const QString changedStatuses = statuses(web, logFrom);

    // Both sides are cast, as integer division would drop the fraction: 150 ms over 100 ms is 1.5,
    // within the limit of 2.
    const double ratio = double(bestCheck) / double(bestCurl);
    const double changedRatio = double(bestChanged) / double(bestCurlChanged);
    const double residentMb = peakResidentMb();
    std::printf("pages            %d of %lld bytes on nginx, best of %d rounds\n", kPages,
                static_cast<long long>(kPageSize), kRounds);
    std::printf("unchanged        check %.1f ms, curl %.1f ms: %.2f times (target <= %.0f)\n",
                ms(bestCheck), ms(bestCurl), ratio, kMaxRatio);
    std::printf("                 answered %s\n", qUtf8Printable(unchangedStatuses));
    std::printf("changed, content check %.1f ms, curl %.1f ms: %.2f times (target <= %.0f)\n",
                ms(bestChanged), ms(bestCurlChanged), changedRatio, kMaxRatio);
    std::printf("                 curl --compressed %.1f ms: %.2f times\n", ms(bestCurlGzip),
                double(bestChanged) / double(bestCurlGzip));
    std::printf("                 answered %s\n", qUtf8Printable(changedStatuses));
    std::printf("peak resident    %.1f MiB (target <= %.0f)\n", residentMb, kMaxResidentMb);
    // A peak of -1 would pass the upper limit, so residentMb >= 0 rules out a figure that could
    // not be read.
    const bool met = ratio <= kMaxRatio && changedRatio <= kMaxRatio && residentMb >= 0 &&
                     residentMb <= kMaxResidentMb;
    // A missed target shows only here: the exit status stays 0, while 1 means that the setup or
    // curl failed.
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
