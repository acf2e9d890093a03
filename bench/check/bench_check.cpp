// Times a check run over many unchanged pages, by size and by time, against a bare C loop that
// does exactly the program's system calls and writes without Qt: one SELECT of the rows, one stat
// a page, and an UPDATE only for a changed page (none here). Then a run over many changed pages
// without recipients against one over as many unchanged ones. Best of several runs each. Hold it
// to fewer cores with taskset -c 0. Not a test: run it from a Release build; `bench_check PAGES`
// times that many unchanged pages alone, `bench_check changed [PAGES]` the changed run alone (for
// a profile).

#include "app/runtime.h"
#include "benchpages.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kRounds = 5;
constexpr double kMaxLoopRatio = 1.2;
constexpr double kMaxChangedRatio = 3.0;

qint64 timed(auto work)
{
    QElapsedTimer t;
    t.start();
    if (!work())
        return -1;
    return t.nsecsElapsed();
}

// The best of kRounds check runs in each of size and time mode against the best of as many bare
// loops in the same mode, run by turns; true when every ratio is within the target.
bool unchangedPages(int pages)
{
    cu::bench::PageBench bench(pages, [](int i) { return qsizetype(200 + i % 300); });
    if (!bench.ok())
        return false;
    qint64 best[2] = {-1, -1}, bestLoop[2] = {-1, -1};
    const qint16 modes[2] = {0, -1};
    const auto keepBest = [](qint64 &to, qint64 ns) { to = to < 0 ? ns : std::min(to, ns); };
    for (int round = 0; round < kRounds; ++round) {
        for (int m = 0; m < 2; ++m) {
            keepBest(best[m], bench.run(modes[m]).wallNs);
            const qint64 l =
                timed([&] { return cu::bench::bareLoop(bench.handle(), modes[m]) == 0; });
            if (l < 0)
                return false;
            keepBest(bestLoop[m], l);
        }
    }
    if (!bench.clean())
        return false;
    bool met = true;
    std::printf("pages            %d, unchanged, %d cores, best of %d\n", pages,
                cu::bench::allowedCores(), kRounds);
    for (int m = 0; m < 2; ++m) {
        const double ratio = double(best[m]) / double(bestLoop[m]);
        std::printf("check by %-7s %.1f ms against %.1f ms: %.2f times the bare loop (target <= "
                    "%.1f)\n",
                    m == 0 ? "size" : "time", best[m] / 1e6, bestLoop[m] / 1e6, ratio,
                    kMaxLoopRatio);
        met = met && ratio <= kMaxLoopRatio;
    }
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    const bool changedOnly = argc > 1 && std::strcmp(argv[1], "changed") == 0;
    if (argc > 1 && !changedOnly) {
        const bool met = unchangedPages(std::atoi(argv[1]));
        std::printf("verdict          %s\n", met ? "met" : "MISSED");
        return 0;
    }
    bool met = changedOnly || unchangedPages(10000);
    met = (changedOnly || unchangedPages(100000)) && met;

    // Many pages, unchanged and then all changed (a stored length of 1) and without recipients:
    // their rows need no wait, so they are stored in batches all the same. Beside them the bare
    // loop over as many changed pages: a stat, an UPDATE and a log line a page, one transaction.
    const int manyPages = changedOnly && argc > 2 ? std::atoi(argv[2]) : 100000;
    cu::bench::PageBench many(manyPages, [](int i) { return qsizetype(200 + i % 300); });
    if (!many.ok())
        return 1;
    // The log is kept open by its writer: the lines of each changed run are counted on.
    const auto logLines = [] {
        QFile logFile(cu::log::logPath());
        return logFile.open(QIODevice::ReadOnly) ? logFile.readAll().count("\r\n") : 0;
    };
    QFile bareLog(many.pagesDir() + QStringLiteral("/../bare.log"));
    if (!bareLog.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 1;
    const auto makeChanged = [&many] {
        return cu::bench::exec(many.handle(), "UPDATE beschikbare_applicaties SET grootte = 1");
    };
    qint64 bestUnchanged = -1, bestChanged = -1, bestChangedCpu = -1, bestLoop = -1;
    const auto keepBest = [](qint64 &to, qint64 ns) { to = to < 0 ? ns : std::min(to, ns); };
    for (int round = 0; round < 3; ++round) {
        const qint64 u = many.run(0).wallNs;
        if (!makeChanged())
            return 1;
        const qint64 linesBefore = logLines();
        const cu::bench::PageBench::Cost c = many.run(0);
        if (const qint64 logged = logLines() - linesBefore; logged != manyPages) {
            std::fprintf(stderr, "the changed run logged %lld lines instead of one a page\n",
                         static_cast<long long>(logged));
            return 1;
        }
        if (!makeChanged())
            return 1;
        const qint64 l = timed([&] {
            return cu::bench::bareLoop(many.handle(), 0, 1, bareLog.handle()) == manyPages;
        });
        if (l < 0)
            return 1;
        keepBest(bestUnchanged, u);
        keepBest(bestChanged, c.wallNs);
        keepBest(bestChangedCpu, c.cpuNs);
        keepBest(bestLoop, l);
    }
    const double manyRatio = double(bestChanged) / double(bestUnchanged);
    std::printf("many pages       %d, best of 3\n", manyPages);
    std::printf("unchanged run    %.0f ms\n", bestUnchanged / 1e6);
    std::printf("changed run      %.0f ms (without recipients), CPU %.0f ms; the bare loop's "
                "%.0f ms\n",
                bestChanged / 1e6, bestChangedCpu / 1e6, bestLoop / 1e6);
    std::printf("ratio            %.2f (target <= %.0f)\n", manyRatio, kMaxChangedRatio);
    met = met && manyRatio <= kMaxChangedRatio;
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
