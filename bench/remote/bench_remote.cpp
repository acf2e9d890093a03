// Times the check over pages of 10 KB on a local nginx against curl fetching the same addresses
// with the same conditional headers (curl --parallel --parallel-max 6), interleaved, in content
// mode: 1,000 and 10,000 pages, on one host and spread over ten (ten ports of the one nginx),
// first with every page unchanged (each answered 304), then with a tenth of them changed. It
// prints the wall time and the CPU time (user and system, all threads) of each beside curl's,
// and the peak resident memory while the check runs. Not a test: run it from a Release build.

#include "app/runtime.h"
#include "check/benchpages.h"

#include "app/paths.h"
#include "settings/instellingen.h"
#include "support/webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMostPages = 10000;
constexpr int kHosts = 10;
constexpr qsizetype kPageSize = 10 * 1024;
constexpr int kRounds = 3;
constexpr double kMaxWall = 1.3;
constexpr double kMaxCpu = 2.0;
constexpr double kMaxResidentMb = 45.0;

QString pageName(int i)
{
    return u"page%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
}

// Pages from..to anew, their text and time differing by round, so that every ETag changes.
bool writePages(const cu::test::WebServer &web, int from, int to, int round)
{
    const QDateTime when = QDateTime::currentDateTime().addDays(-1).addSecs(3600 * round);
    for (int i = from; i < to; ++i) {
        QByteArray body(kPageSize, 'x');
        body.replace(0, 24,
                     QByteArray(QByteArray::number(i) + " round " + QByteArray::number(round))
                         .leftJustified(24));
        if (!web.put(u"/p/"_s + pageName(i), body, when))
            return false;
    }
    return true;
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Cost {
    double wallMs = -1;
    double cpuS = 0;
    void best(const Cost &c)
    {
        if (wallMs < 0 || c.wallMs < wallMs)
            wallMs = c.wallMs;
        if (cpuS == 0 || c.cpuS < cpuS)
            cpuS = c.cpuS;
    }
};

// curl asking for every page with the validators the check stored, six at once, as it asks
// for gzip as the check does.
Cost curl(sqlite3 *db, const QString &dir)
{
    QByteArray config = "parallel\nparallel-max = 6\ncompressed\n";
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT p.locatie, p.naam, h.etag, h.lastModified FROM "
                       "beschikbare_applicaties p LEFT JOIN applicatie_http h USING (applicatieID) "
                       "ORDER BY p.applicatieID",
                       -1, &s, nullptr);
    const auto text = [s](int i) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        return t ? QByteArray(t) : QByteArray();
    };
    bool first = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!first)
            config += "next\n";
        first = false;
        config += "url = \"" + text(0) + text(1) + "\"\noutput = /dev/null\n";
        QByteArray etag = text(2);
        etag.replace("\\", "\\\\").replace("\"", "\\\"");
        if (!etag.isEmpty())
            config += "header = \"If-None-Match: " + etag + "\"\n";
        if (!text(3).isEmpty())
            config += "header = \"If-Modified-Since: " + text(3) + "\"\n";
    }
    sqlite3_finalize(s);
    QFile f(dir + u"/curl.conf"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(config) != config.size())
        return {};
    f.close();
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(u"curl"_s, {u"--silent"_s, u"--fail"_s, u"--config"_s, f.fileName()});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", p.readAllStandardError().constData());
        return {};
    }
    return {double(t.nsecsElapsed()) / 1e6, cpuSeconds(RUSAGE_CHILDREN) - cpu};
}

// The statuses of the requests nginx logged from the given offset of its access log on,
// counted; the offset moves to the end. Read in pieces, so the bench's own memory stays small.
QString statuses(const QString &accessLog, qint64 &from)
{
    QMap<QByteArray, int> counts;
    QFile f(accessLog);
    if (f.open(QIODevice::ReadOnly) && f.seek(from)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            ++counts[line.left(line.indexOf(' '))];
        }
        from = f.pos();
    }
    QStringList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out << u"%1 x %2"_s.arg(it.value()).arg(QString::fromLatin1(it.key()));
    return out.join(u", "_s);
}

// Forgets the peak resident memory so far, so that the next reading is of what follows.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Outcome {
    bool ok = true;
    bool met = true;
    double peakMb = 0; // of the check's runs
};

// One case: pages pages over hosts hosts, in a database of its own.
Outcome measure(const cu::test::WebServer &web, const QString &dir, int pages, int hosts,
                int &round)
{
    const QString accessLog = dir + u"/web/access.log"_s;
    const QString dbPath = dir + u"/"_s + QString::fromLatin1(cu::db::kDatabaseFile);
    QFile::remove(dbPath);
    if (!cu::db::createDatabase(dbPath))
        return {false, false};
    auto db = cu::db::Database::open(dbPath);
    if (!db)
        return {false, false};
    bool filled = cu::bench::exec((*db)->handle(), "BEGIN");
    for (int i = 0; i < pages && filled; ++i) {
        const QByteArray locatie = web.url(u"/p/"_s, i % hosts).toUtf8();
        const QByteArray sql = "INSERT INTO beschikbare_applicaties (naam, locatie, URL, taal) "
                               "VALUES ('" +
                               pageName(i).toUtf8() + "', '" + locatie + "', 'x', 'NL')";
        filled = cu::bench::exec((*db)->handle(), sql.constData());
    }
    if (!filled || !cu::bench::exec((*db)->handle(), "COMMIT"))
        return {false, false};

    cu::bench::NoList list;
    cu::mail::MailTransport mail(list);
    cu::check::ChangeCheck check(**db, list, mail, {});
    cu::settings::instellingen().controle = cu::settings::CheckMode::ByContent;
    double peakMb = 0;
    const auto run = [&] {
        resetPeak();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        check.CheckFile();
        const Cost cost{double(t.nsecsElapsed()) / 1e6, cpuSeconds(RUSAGE_SELF) - cpu};
        peakMb = std::max(peakMb, cu::bench::peakResidentMb());
        return cost;
    };

    run(); // first sight: every page fetched whole, its digest and validators stored
    Outcome outcome;
    const QString name =
        u"%1 pages, %2 host%3"_s.arg(pages).arg(hosts).arg(hosts > 1 ? u"s"_s : QString());
    for (const bool changed : {false, true}) {
        Cost mine, theirs;
        qint64 logFrom = QFileInfo(accessLog).size();
        for (int r = 0; r < kRounds; ++r) {
            if (changed) {
                // A tenth of the pages, a different tenth each round.
                ++round;
                const int step = pages / 10;
                if (!writePages(web, r * step, (r + 1) * step, round))
                    return {false, false};
            }
            // curl first: it stores nothing, so the check then sees the same change.
            const Cost k = curl((*db)->handle(), dir);
            const Cost c = run();
            if (k.wallMs < 0)
                return {false, false};
            mine.best(c);
            theirs.best(k);
        }
        const double wall = mine.wallMs / theirs.wallMs;
        const double cpu = mine.cpuS / std::max(theirs.cpuS, 1e-3);
        std::printf("%-22s %-9s %8.1f ms %6.3f s   curl %8.1f ms %6.3f s   wall %.2fx  "
                    "CPU %.2fx\n",
                    qUtf8Printable(name), changed ? "changed" : "304", mine.wallMs, mine.cpuS,
                    theirs.wallMs, theirs.cpuS, wall, cpu);
        std::printf("%-32s answered %s\n", "", qUtf8Printable(statuses(accessLog, logFrom)));
        std::fflush(stdout);
        outcome.met = outcome.met && wall <= kMaxWall && cpu <= kMaxCpu;
    }
    outcome.peakMb = peakMb;
    std::printf("%-32s peak resident during the check %.1f MiB\n", "", peakMb);
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    cu::test::WebServer web;
    QString error;
    cu::test::WebServer::Options options;
    options.httpPorts = kHosts;
    if (!tmp.isValid() || !web.start(tmp.filePath(u"web"_s), options, &error)) {
        std::fprintf(stderr, "nginx: %s\n", qUtf8Printable(error));
        return 1;
    }
    cu::setExecutable(QDir::toNativeSeparators(tmp.path()), u"controleerurl"_s);
    if (!writePages(web, 0, kMostPages, 0))
        return 1;
    std::printf("pages of %lld bytes on nginx, content mode, best of %d rounds, curl "
                "--parallel --parallel-max 6 --compressed\n",
                static_cast<long long>(kPageSize), kRounds);
    std::printf("%-32s %-20s %-24s targets: wall <= %.1fx, CPU <= %.0fx\n", "case", "check", "",
                kMaxWall, kMaxCpu);
    bool met = true;
    int round = 0;
    double residentMb = 0;
    for (const int pages : {1000, kMostPages}) {
        for (const int hosts : {1, kHosts}) {
            const Outcome o = measure(web, tmp.path(), pages, hosts, round);
            if (!o.ok)
                return 1;
            met = met && o.met;
            residentMb = std::max(residentMb, o.peakMb);
        }
    }
    std::printf("peak resident    %.1f MiB during the check (target <= %.0f)\n", residentMb,
                kMaxResidentMb);
    met = met && residentMb >= 0 && residentMb <= kMaxResidentMb;
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
