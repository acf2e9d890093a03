// Times importing 10,000 pages from a folder (in 100 subfolders, each file 2 KB with its
// <html lang>), from a sitemap and from a CSV table with 3 addresses a row, each read and stored
// in a fresh database; and the export of those 10,000 pages with their 30,000 addresses. Best of
// 3. Not a test: run it from a Release build.

#include "app/paths.h"
#include "db/database.h"
#include "import/bulkimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace
{

// Both the sources and the success tests use this count, so each source must yield exactly this
// many pages.
constexpr int kPages = 10'000;
constexpr int kRounds = 3;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A partial write counts as failure; the file is closed when f goes out of scope.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A fresh database for each round.
std::unique_ptr<cu::db::Database> freshDatabase(const QString &dir, int round)
{
    const QString path = dir + u"/db%1.mdb"_s.arg(round);
    // The three sources reuse the names of rounds 0 to 2, so the file of an earlier import has to
    // go first, or its pages would still be there.
    QFile::remove(path);
    if (!cu::db::createDatabase(path))
        return nullptr;
    auto db = cu::db::Database::open(path);
    return db ? std::move(*db) : nullptr;
}

// Best of the rounds, in ms, of reading and storing the source; -1 when it failed.
qint64 timeImport(const QString &dir, const QString &source, const cu::import::Options &o)
{
    // A negative best means no round has finished yet, so the first time is taken as it is.
    qint64 best = -1;
    for (int r = 0; r < kRounds; ++r) {
        // Creating the database stays outside the timed part.
        auto db = freshDatabase(dir, r);
        if (!db)
            return -1;
        QElapsedTimer t;
        t.start();
        const auto reading = cu::import::read(source, o);
        const auto done = cu::import::apply(*db, reading, o);
        const qint64 ms = t.elapsed();
        // A round that added too few pages or refused some did less work, so its time is dropped
        // and the whole measurement fails.
        if (!done || done->added != kPages || !done->refused.empty()) {
            std::fprintf(stderr, "%s: %d added\n", qPrintable(source), done ? done->added : -1);
            return -1;
        }
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    cu::setExecutable(QDir::toNativeSeparators(tmp.path()), u"bench"_s);
    const QString dir = tmp.path();
    const QByteArray body =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>page</title></head>\n"
        "<body>\n" +
        QByteArray(2000, 'x') + "\n</body>\n</html>\n";

    QByteArray sitemap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    QByteArray table = "naam,locatie,URL,taal,ontvangers\r\n";
    for (int i = 0; i < kPages; ++i) {
        // Integer division puts 100 pages in a folder: page 250 becomes d2/p250.html. The folder
        // is made at each multiple of 100, before its first file is written.
        const QString folder = dir + u"/site/d%1"_s.arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(folder);
        if (!write(folder + u"/p%1.html"_s.arg(i), body))
            return 1;
        const QByteArray url = "https://www.example.org/d" + QByteArray::number(i / 100) + "/p" +
                               QByteArray::number(i) + ".html";
        sitemap += "<url><loc>" + url + "</loc><lastmod>2026-12-01</lastmod></url>\n";
        // The addresses share one field, separated by spaces. Page 10 gets web3, redactie and
        // beheer1, as 10 % 7 is 3 and 10 % 3 is 1; all rows together use only 11 different
        // addresses.
        table += "p" + QByteArray::number(i) + ".html,/srv/www/d" + QByteArray::number(i / 100) +
                 "/," + url + ",NL,web" + QByteArray::number(i % 7) + "@example.org redactie@" +
                 "example.org beheer" + QByteArray::number(i % 3) + "@example.org\r\n";
    }
    sitemap += "</urlset>\n";
    if (!write(dir + u"/sitemap.xml"_s, sitemap) || !write(dir + u"/pages.csv"_s, table))
        return 1;

    cu::import::Options o;
    o.http = u"https://www.example.org/"_s;
    // The folder and the sitemap name no recipients, so the options supply one for their pages.
    o.ontvangers = {u"web@example.org"_s};
    const qint64 folder = timeImport(dir, dir + u"/site"_s, o);
    const qint64 fromSitemap = timeImport(dir, dir + u"/sitemap.xml"_s, o);
    // The table brings its own recipients, so the default is cleared before it is read.
    o.ontvangers.clear();
    // The table has to be imported last: its final round leaves the database that the export below
    // opens again.
    const qint64 fromTable = timeImport(dir, dir + u"/pages.csv"_s, o);
    std::printf("import of %d pages, best of %d: folder %lld ms, sitemap %lld ms, CSV (3 addresses"
                " a row) %lld ms (target 2000 ms each)\n",
                kPages, kRounds, static_cast<long long>(folder),
                static_cast<long long>(fromSitemap), static_cast<long long>(fromTable));

    // The export of the pages the table brought, with their addresses.
    auto db = cu::db::Database::open(dir + u"/db%1.mdb"_s.arg(kRounds - 1));
    if (!db)
        return 1;
    qint64 best = -1;
    // Every round exports the same database over the same file, so the size printed at the end is
    // that of the last export.
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        const auto written = cu::import::exportCsv(**db, dir + u"/out.csv"_s);
        const qint64 ms = t.elapsed();
        // An export with fewer or more rows than pages ends the program without printing a time.
        if (!written || *written != kPages)
            return 1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::printf("export of %d pages with 3 addresses each, best of %d: %lld ms (%lld bytes;"
                " target 1000 ms)\n",
                kPages, kRounds, static_cast<long long>(best),
                static_cast<long long>(QFileInfo(dir + u"/out.csv"_s).size()));
    // The exit code tells only whether the imports worked; a missed target time shows in the
    // printed figures alone.
    return folder < 0 || fromSitemap < 0 || fromTable < 0 ? 1 : 0;
}
