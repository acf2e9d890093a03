// The memory an import of a large sitemap index costs: an index of 50 sitemaps of 8 MiB each (one
// address and a comment), fetched from the tests' nginx. The sitemaps are read a few at a time,
// so the resident set grows by a few sitemaps, not by all fifty. Not a test: run it from a
// Release build.

#include "app/paths.h"
#include "check/benchpages.h"
#include "import/bulkimport.h"
#include "support/webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSitemaps = 50;
constexpr int kSitemapMb = 8;
// Held at once at the most: the four the fetcher reads ahead, each with room to grow to twice its
// size, the one parsed and the parser's copy of its text, with slack: 16 sitemaps, not 50.
constexpr int kTargetMb = 16 * kSitemapMb;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    cu::setExecutable(QDir::toNativeSeparators(tmp.path()), u"bench"_s);
    cu::test::WebServer web;
    QString error;
    if (!web.start(tmp.filePath(u"web"_s), {}, &error)) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return 1;
    }
    QByteArray index = "<?xml version=\"1.0\"?>\n<sitemapindex "
                       "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    const QByteArray padding(kSitemapMb * 1024 * 1024, ' ');
    for (int i = 0; i < kSitemaps; ++i) {
        const QString path = u"/s%1.xml"_s.arg(i);
        if (!web.put(path, "<urlset><!--" + padding + "--><url><loc>https://www.example.org/p" +
                               QByteArray::number(i) + ".html</loc></url></urlset>\n"))
            return 1;
        index += "<sitemap><loc>" + web.url(path).toUtf8() + "</loc></sitemap>\n";
    }
    if (!web.put(u"/index.xml"_s, index + "</sitemapindex>\n"))
        return 1;

    const double before = cu::bench::peakResidentMb();
    const auto reading = cu::import::readSitemap(web.url(u"/index.xml"_s), {});
    const double grown = cu::bench::peakResidentMb() - before;
    if (reading.fatal || reading.entries.size() != std::size_t(kSitemaps)) {
        std::fprintf(stderr, "read %zu pages\n", reading.entries.size());
        return 1;
    }
    std::printf("sitemap index of %d sitemaps of %d MiB over http: peak resident set %.0f MiB "
                "more (target %d MiB)\n",
                kSitemaps, kSitemapMb, grown, kTargetMb);
    return grown <= kTargetMb ? 0 : 1;
}
