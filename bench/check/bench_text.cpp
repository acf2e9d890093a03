// Pages compared by their text. 10,000 pages of 10 KB whose form token, visitor counter,
// relative time, hashed asset names and footer date change on every run, no sentence changing:
// the run in text mode (nobody warned) against the same run in content mode (every page warned),
// and the peak resident memory each adds; the extraction alone on one core beside w3m -dump and
// html2text over the same pages; then 100,000 unchanged pages in text mode against content mode.
// Not a test: run it from a Release build.

#include "app/runtime.h"
#include "benchpages.h"
#include "check/textrule.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPages = 10000;
constexpr int kUnchangedPages = 100000;
constexpr int kRounds = 5;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxUnchangedRatio = 1.1;
constexpr double kMaxAddedMb = 64.0;
const QString kNoise = u"^Bijgewerkt \\d+ minuten geleden$\n^\\d+ bezoekers vandaag$\n"
                       "^© Zandvlok · pagina gemaakt op"_s;

// A page of a content system as served on its n-th request: some 10 KB.
QByteArray noisyPage(int page, int n)
{
    QByteArray out;
    out.reserve(11 * 1024);
    const QByteArray hash = QByteArray::number(qint64(page) * 7919 + n * 104729, 16);
    out += "<!DOCTYPE html><html lang=\"nl\"><head><meta charset=\"utf-8\"><title>Pagina " +
           QByteArray::number(page) +
           " – Zandvlok</title><link rel=\"stylesheet\" href=\"/a/site." + hash +
           ".css\"><script src=\"/a/app." + hash + ".js\"></script><script>var csrf='" + hash +
           hash +
           "';</script></head><body><header><nav><a href=\"/\">Home</a> | "
           "<a href=\"/nieuws\">Nieuws</a> | <a href=\"/contact\">Contact</a></nav>"
           "</header><main id=\"inhoud\"><article><h1>Bericht " +
           QByteArray::number(page) + "</h1><p class=\"meta\">Bijgewerkt " +
           QByteArray::number(n % 59 + 1) + " minuten geleden</p>";
    for (int p = 0; out.size() < 9 * 1024; ++p)
        out += "<p>Het gemeentehuis is op werkdagen open van negen tot vijf; op zaterdag is het "
               "loket <b>gesloten</b> en kunt u een afspraak maken via de website. Alinea " +
               QByteArray::number(p) + " van pagina " + QByteArray::number(page) + ".</p>\n";
    out += "</article><aside><p>" + QByteArray::number(1000 + n * 13 + page) +
           " bezoekers vandaag</p></aside><form method=\"post\"><input type=\"hidden\" "
           "name=\"token\" value=\"" +
           hash +
           "\"><input name=\"q\"><button>Zoeken</button></form></main><footer><p>&copy; "
           "Zandvlok &middot; pagina gemaakt op 22-12-2026 14:" +
           QByteArray::number(10 + n % 50) + "</p></footer></body></html>\n";
    return out;
}

bool writePages(const QString &dir, int count, int n)
{
    for (int i = 0; i < count; ++i) {
        QFile f(dir + u"/page%1.html"_s.arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray page = noisyPage(i, n);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(page) != page.size())
            return false;
    }
    return true;
}

// Resets the peak resident set, so that the next reading is the peak of what follows.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qsizetype warned()
{
    QFile log(cu::log::logPath());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count(" gewijzigd");
}

// A shell command's wall time in ms, or a negative number when it failed.
double timed(const QByteArray &command)
{
    QElapsedTimer t;
    t.start();
    if (std::system(command.constData()) != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce();
    QCoreApplication app(argc, argv);
    cu::lang::ZetTaal(u"NL"_s, nullptr); // the log's words
    auto &s = cu::settings::instellingen();
    s.negeer = kNoise;
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };

    // "noisy" runs only the noisy pages and the extraction, "unchanged" only the unchanged pages.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    bool met = true;
    if (only != "unchanged") {
        // Content and text mode each on a database of their own, their runs taken in turn so that
        // both meet the same load of the machine; the best of each counts.
        cu::bench::PageBench content(kPages, [](int) { return qsizetype(10 * 1024); });
        cu::bench::PageBench bench(kPages, [](int) { return qsizetype(10 * 1024); });
        if (!content.ok() || !bench.ok() || !writePages(content.pagesDir(), kPages, 0) ||
            !writePages(bench.pagesDir(), kPages, 0))
            return 1;
        int n = 0;
        // The first run of each sees every page (text mode: its new rule); each later one in
        // content mode warns of every page, in text mode of none.
        s.vergelijk = u"bron"_s;
        content.run(1);
        s.vergelijk = u"tekst"_s;
        bench.run(1);
        qint64 bestContent = -1, contentCpu = 0, bestText = -1, textCpu = 0;
        qsizetype contentWarned = 0, textWarned = 0;
        double contentPeak = 0, textPeak = 0;
        for (int r = 0; r < kRounds; ++r) {
            ++n;
            if (!writePages(content.pagesDir(), kPages, n) ||
                !writePages(bench.pagesDir(), kPages, n))
                return 1;
            s.vergelijk = u"bron"_s;
            qsizetype before = warned();
            resetPeak();
            auto cost = content.run(1);
            contentPeak = std::max(contentPeak, cu::bench::peakResidentMb());
            contentWarned = warned() - before;
            if (bestContent < 0 || cost.wallNs < bestContent)
                bestContent = cost.wallNs, contentCpu = cost.cpuNs;

            s.vergelijk = u"tekst"_s;
            before = warned();
            resetPeak();
            cost = bench.run(1);
            textPeak = std::max(textPeak, cu::bench::peakResidentMb());
            textWarned += warned() - before;
            if (bestText < 0 || cost.wallNs < bestText)
                bestText = cost.wallNs, textCpu = cost.cpuNs;
        }
        const double ratio = double(bestText) / double(bestContent);
        std::printf(
            "noisy pages      %d of about 10 KB, a new token, count, time and hash each run\n",
            kPages);
        std::printf("content mode     %.1f ms (%.1f ms CPU), %lld warned of\n", ms(bestContent),
                    ms(contentCpu), static_cast<long long>(contentWarned));
        std::printf("text mode        %.1f ms (%.1f ms CPU), %lld warned of\n", ms(bestText),
                    ms(textCpu), static_cast<long long>(textWarned));
        std::printf("ratio            %.2f (target <= %.1f)\n", ratio, kMaxRatio);
        std::printf("peak resident    %.1f MiB in content mode, %.1f MiB in text mode: %+.1f MiB "
                    "(target <= %.0f)\n",
                    contentPeak, textPeak, textPeak - contentPeak, kMaxAddedMb);
        met = ratio <= kMaxRatio && textWarned == 0 && textPeak - contentPeak <= kMaxAddedMb;

        // The extraction alone, one core: the library, then w3m and html2text, one process a page
        // (as they are used) and once over the pages joined into one document.
        constexpr int kSample = 1000;
        const auto rule = cu::check::compileRule(cu::check::effectiveRule({}, u"tekst"_s, kNoise));
        if (!rule)
            return 1;
        QList<QByteArray> pages;
        for (int i = 0; i < kPages; ++i)
            pages << noisyPage(i, n);
        QElapsedTimer t;
        t.start();
        qsizetype chars = 0;
        for (const QByteArray &p : pages)
            chars += rule->text(p).value_or(QByteArray()).size();
        const double ours = double(t.nsecsElapsed()) / 1e6 / kPages;
        QByteArray joined;
        for (int i = 0; i < kSample; ++i)
            joined += pages[i];
        const QString sampleFile = bench.pagesDir() + u"/../joined.html"_s;
        {
            QFile f(sampleFile);
            if (!f.open(QIODevice::WriteOnly) || f.write(joined) != joined.size())
                return 1;
        }
        const QByteArray dir = QFile::encodeName(bench.pagesDir());
        const QByteArray each = "cd '" + dir + "' && ls | head -" + QByteArray::number(kSample) +
                                " | taskset -c 0 xargs -n 1 ";
        const double w3m = timed(each + "w3m -dump -T text/html -I UTF-8 > /dev/null") / kSample;
        const double h2t = timed(each + "html2text -utf8 > /dev/null") / kSample;
        const QByteArray one = QFile::encodeName(sampleFile);
        const double w3mOne =
            timed("taskset -c 0 w3m -dump -T text/html -I UTF-8 '" + one + "' > /dev/null") /
            kSample;
        const double h2tOne =
            timed("taskset -c 0 html2text -utf8 '" + one + "' > /dev/null") / kSample;
        std::printf("extraction       %.3f ms a page on one core (%lld characters of text)\n", ours,
                    static_cast<long long>(chars));
        std::printf("w3m -dump        %.3f ms a page, one process each; %.3f ms joined in one\n",
                    w3m, w3mOne);
        std::printf("html2text        %.3f ms a page, one process each; %.3f ms joined in one\n",
                    h2t, h2tOne);
        met = met && ours <= w3mOne && ours <= h2tOne;
    }
    if (only != "noisy") {
        // 100,000 unchanged pages: the digest of the bytes spares every parse. Both modes in turn,
        // each on its own database.
        cu::bench::PageBench manyContent(kUnchangedPages, [](int) { return qsizetype(10 * 1024); });
        cu::bench::PageBench many(kUnchangedPages, [](int) { return qsizetype(10 * 1024); });
        if (!manyContent.ok() || !many.ok() ||
            !writePages(manyContent.pagesDir(), kUnchangedPages, 0) ||
            !writePages(many.pagesDir(), kUnchangedPages, 0))
            return 1;
        s.vergelijk = u"bron"_s;
        manyContent.run(1);
        s.vergelijk = u"tekst"_s;
        many.run(1); // the new rule: every page parsed once
        qint64 bestUnchangedContent = -1, bestUnchangedText = -1;
        qint64 leastContentCpu = -1, leastTextCpu = -1; // the least CPU time of a run, all threads
        const auto least = [](qint64 &best, qint64 now) {
            best = best < 0 ? now : std::min(best, now);
        };
        for (int r = 0; r < kRounds; ++r) {
            s.vergelijk = u"bron"_s;
            const auto c = manyContent.run(1);
            least(bestUnchangedContent, c.wallNs);
            least(leastContentCpu, c.cpuNs);
            s.vergelijk = u"tekst"_s;
            const auto t = many.run(1);
            least(bestUnchangedText, t.wallNs);
            least(leastTextCpu, t.cpuNs);
        }
        const double unchangedRatio = double(bestUnchangedText) / double(bestUnchangedContent);
        std::printf(
            "unchanged        %d pages: %.1f ms in text mode, %.1f ms in content mode: %.2f "
            "(target <= %.1f); CPU %.1f ms against %.1f ms\n",
            kUnchangedPages, ms(bestUnchangedText), ms(bestUnchangedContent), unchangedRatio,
            kMaxUnchangedRatio, ms(leastTextCpu), ms(leastContentCpu));
        met = met && unchangedRatio <= kMaxUnchangedRatio;
    }
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
