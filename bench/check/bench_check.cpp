// Times a check run over many unchanged pages, by size and by time, against a bare C loop that
// does the same work without Qt: one SELECT over the pages, one fstatat each, one UPDATE a page
// in one transaction. Then a run over many changed pages without recipients against one over as
// many unchanged ones. Best of several runs each. Not a test: run it from a Release build.

#include "app/runtime.h"
#include "benchpages.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

constexpr int kRounds = 5;
constexpr double kMaxLoopRatio = 1.5;
constexpr double kMaxChangedRatio = 3.0;

// What any check must do at least, in plain C: read the rows, stat each file, store its length
// and its time text.
bool bareLoop(sqlite3 *db, int pages)
{
    sqlite3_stmt *sel = nullptr, *upd = nullptr;
    sqlite3_prepare_v2(db, "SELECT applicatieID, locatie || naam FROM beschikbare_applicaties", -1,
                       &sel, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE beschikbare_applicaties SET grootte = ?1, datum = ?2 "
                       "WHERE applicatieID = ?3",
                       -1, &upd, nullptr);
    cu::bench::exec(db, "BEGIN");
    int rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(sel, 0);
        const char *path = reinterpret_cast<const char *>(sqlite3_column_text(sel, 1));
        struct stat st;
        if (fstatat(AT_FDCWD, path, &st, 0) != 0)
            continue;
        struct tm t;
        localtime_r(&st.st_mtime, &t);
        char text[80];
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", t.tm_mday, t.tm_mon + 1,
                      t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
        sqlite3_bind_int64(upd, 1, st.st_size);
        sqlite3_bind_text(upd, 2, text, 12, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upd, 3, id);
        sqlite3_step(upd);
        sqlite3_reset(upd);
        ++rows;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    return cu::bench::exec(db, "COMMIT") && rows == pages;
}

qint64 timed(auto work)
{
    QElapsedTimer t;
    t.start();
    if (!work())
        return -1;
    return t.nsecsElapsed();
}

// The best of kRounds check runs in each of size and time mode against the best of as many bare
// loops, run by turns; true when every ratio is within the target.
bool unchangedPages(int pages)
{
    cu::bench::PageBench bench(pages, [](int i) { return qsizetype(200 + i % 300); });
    if (!bench.ok())
        return false;
    qint64 best[2] = {-1, -1}, bestLoop = -1;
    const qint16 modes[2] = {0, -1};
    for (int round = 0; round < kRounds; ++round) {
        for (int m = 0; m < 2; ++m) {
            const qint64 c = bench.run(modes[m]).wallNs;
            best[m] = best[m] < 0 ? c : std::min(best[m], c);
        }
        const qint64 l = timed([&] { return bareLoop(bench.handle(), pages); });
        if (l < 0)
            return false;
        bestLoop = bestLoop < 0 ? l : std::min(bestLoop, l);
    }
    if (!bench.clean())
        return false;
    bool met = true;
    std::printf("pages            %d, unchanged, best of %d\n", pages, kRounds);
    std::printf("bare C loop      %.1f ms\n", bestLoop / 1e6);
    for (int m = 0; m < 2; ++m) {
        const double ratio = double(best[m]) / double(bestLoop);
        std::printf("check by %-7s %.1f ms, %.2f times the loop (target <= %.1f)\n",
                    m == 0 ? "size" : "time", best[m] / 1e6, ratio, kMaxLoopRatio);
        met = met && ratio <= kMaxLoopRatio;
    }
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    bool met = unchangedPages(10000);
    met = unchangedPages(100000) && met;

    // Many pages, unchanged and then all changed (a stored length of 1) and without recipients:
    // their rows need no wait, so they are stored in batches all the same.
    constexpr int kManyPages = 100000;
    cu::bench::PageBench many(kManyPages, [](int i) { return qsizetype(200 + i % 300); });
    if (!many.ok())
        return 1;
    // The log is kept open by its writer: the lines of each changed run are counted on.
    const auto logLines = [] {
        QFile logFile(cu::log::logPath());
        return logFile.open(QIODevice::ReadOnly) ? logFile.readAll().count("\r\n") : 0;
    };
    qint64 bestUnchanged = -1, bestChanged = -1;
    for (int round = 0; round < 3; ++round) {
        const qint64 u = many.run(0).wallNs;
        if (!cu::bench::exec(many.handle(), "UPDATE beschikbare_applicaties SET grootte = 1"))
            return 1;
        const qint64 linesBefore = logLines();
        const qint64 c = many.run(0).wallNs;
        if (const qint64 logged = logLines() - linesBefore; logged != kManyPages) {
            std::fprintf(stderr, "the changed run logged %lld lines instead of one a page\n",
                         static_cast<long long>(logged));
            return 1;
        }
        bestUnchanged = bestUnchanged < 0 ? u : std::min(bestUnchanged, u);
        bestChanged = bestChanged < 0 ? c : std::min(bestChanged, c);
    }
    const double manyRatio = double(bestChanged) / double(bestUnchanged);
    std::printf("many pages       %d, best of 3\n", kManyPages);
    std::printf("unchanged run    %.0f ms\n", bestUnchanged / 1e6);
    std::printf("changed run      %.0f ms (without recipients)\n", bestChanged / 1e6);
    std::printf("ratio            %.2f (target <= %.0f)\n", manyRatio, kMaxChangedRatio);
    met = met && manyRatio <= kMaxChangedRatio;
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
