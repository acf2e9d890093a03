// Times a check run over many unchanged pages against a bare loop that stats the same files and
// stores their rows in one transaction; then a run over many changed pages without recipients
// against one over as many unchanged ones. Not a test: run it from a Release build.

#include "benchpages.h"
#include "check/changecheck.h"
#include "log/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPages = 10000;
constexpr int kRounds = 3;
constexpr int kManyPages = 100000;

// What any check must do at least: read the rows, stat each file, store length and time.
bool bareLoop(sqlite3 *db)
{
    sqlite3_stmt *sel = nullptr, *upd = nullptr;
    sqlite3_prepare_v2(db, "SELECT applicatieID, locatie, naam FROM beschikbare_applicaties", -1,
                       &sel, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE beschikbare_applicaties SET grootte = ?1, datum = ?2 "
                       "WHERE applicatieID = ?3",
                       -1, &upd, nullptr);
    cu::bench::exec(db, "BEGIN");
    int rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(sel, 0);
        const QString pad =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 1))) +
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 2)));
        const QFileInfo info(pad);
        const QByteArray t = cu::check::ChangeCheck::tijdTekst(info.lastModified()).toUtf8();
        sqlite3_bind_int64(upd, 1, info.size());
        sqlite3_bind_text(upd, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(upd, 3, id);
        sqlite3_step(upd);
        sqlite3_reset(upd);
        ++rows;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    return cu::bench::exec(db, "COMMIT") && rows == kPages;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    cu::bench::PageBench bench(kPages, [](int i) { return qsizetype(200 + i % 300); });
    if (!bench.ok())
        return 1;

    qint64 bestCheck = -1, bestLoop = -1;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 c = bench.run(0).wallNs;
        QElapsedTimer t;
        t.start();
        if (!bareLoop(bench.handle()))
            return 1;
        const qint64 l = t.nsecsElapsed();
        bestCheck = bestCheck < 0 ? c : std::min(bestCheck, c);
        bestLoop = bestLoop < 0 ? l : std::min(bestLoop, l);
    }
    if (!bench.clean())
        return 1;

    const double checkMs = bestCheck / 1e6, loopMs = bestLoop / 1e6;
    const double ratio = checkMs / loopMs;
    std::printf("pages            %d\n", kPages);
    std::printf("check run        %.1f ms\n", checkMs);
    std::printf("bare loop        %.1f ms\n", loopMs);
    std::printf("ratio            %.2f (target <= 2)\n", ratio);
    std::printf("verdict          %s\n", ratio <= 2.0 && checkMs < 1000.0 ? "met" : "MISSED");

    // Many pages, first all unchanged, then all changed (a stored length of 1) and without
    // recipients: their rows need no wait, so they are stored in batches all the same.
    cu::bench::PageBench many(kManyPages, [](int i) { return qsizetype(200 + i % 300); });
    if (!many.ok())
        return 1;
    const double unchangedMs = many.run(0).wallNs / 1e6;
    if (!cu::bench::exec(many.handle(), "UPDATE beschikbare_applicaties SET grootte = 1"))
        return 1;
    const double changedMs = many.run(0).wallNs / 1e6;
    QFile logFile(cu::log::logPath());
    const qint64 logLines = logFile.open(QIODevice::ReadOnly) ? logFile.readAll().count("\r\n") : 0;
    if (logLines != kManyPages) {
        std::fprintf(stderr, "the changed run logged %lld lines instead of one a page\n",
                     static_cast<long long>(logLines));
        return 1;
    }
    const double manyRatio = changedMs / unchangedMs;
    std::printf("many pages       %d\n", kManyPages);
    std::printf("unchanged run    %.0f ms\n", unchangedMs);
    std::printf("changed run      %.0f ms (without recipients)\n", changedMs);
    std::printf("ratio            %.2f (target <= 3)\n", manyRatio);
    std::printf("verdict          %s\n", manyRatio <= 3.0 ? "met" : "MISSED");
    return 0;
}
