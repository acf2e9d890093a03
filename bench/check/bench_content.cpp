// Times the check in content mode over 10,000 unchanged pages of 10 KB against a bare C loop that
// does exactly its system calls (one SELECT of the rows and digests, then open, fstat, read,
// SHA-256 and close for each page on as many threads as there are cores, and no UPDATE), against
// the check by modification time and against sha256sum over the same files on the same cores,
// and takes the peak resident memory; then, on another 10,000 pages with the changes shown
// (verschil), a run with 1,000 of them changed: the files it opens and the cost of each changed
// page; then the same as the first over 100,000 pages. Hold it to fewer cores with taskset -c 0
// (or 0,1): its threads and sha256sum inherit the limit. Not a test: run it from a Release
// build; `bench_content PAGES` times that many unchanged pages alone (for a profile).

#include "app/runtime.h"
#include "benchpages.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPages = 10000;
constexpr qsizetype kPageSize = 10 * 1024;
constexpr int kRounds = 5;
constexpr int kChanged = 1000;
constexpr int kMaxOpens = 11000;
constexpr double kMaxResidentMb = 64.0;
constexpr int kManyPages = 100000;
constexpr double kMaxLoopRatio = 1.2;
constexpr double kMaxTimeRatio = 1.2;

std::atomic<long> opens{0}, pageOpens{0};

int openFile(int dir, const char *path, int flags, va_list args)
{
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
    opens.fetch_add(1, std::memory_order_relaxed);
    if (std::strstr(path, "/pages/page"))
        pageOpens.fetch_add(1, std::memory_order_relaxed);
    return int(syscall(SYS_openat, dir, path, flags, mode));
}

// sha256sum over every page file, one process a core, as long as the check's best run takes.
qint64 sha256sum(const QString &dir, int cores)
{
    const int each = (kPages + cores - 1) / cores;
    const QByteArray command =
        "cd '" + QFile::encodeName(dir) + "' && printf '%s\\0' *.html | xargs -0 -P " +
        QByteArray::number(cores) + " -n " + QByteArray::number(each) + " sha256sum > /dev/null";
    QElapsedTimer t;
    t.start();
    if (std::system(command.constData()) != 0)
        return -1;
    return t.nsecsElapsed();
}

// Rewrites one line of every tenth page, keeping its length, differently in each round.
bool changePages(const QString &dir, int round)
{
    for (int i = 0; i < kPages; i += kPages / kChanged) {
        QFile f(dir + u"/page%1.html"_s.arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::ReadWrite) || !f.seek(kPageSize / 2))
            return false;
        f.write("\nround " + QByteArray::number(round).rightJustified(4, '0') + '\n');
    }
    return true;
}

} // namespace

// Every file the process opens is counted, whichever library opens it.
extern "C" int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openFile(AT_FDCWD, path, flags, args);
    va_end(args);
    return fd;
}
extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));
extern "C" int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openFile(dir, path, flags, args);
    va_end(args);
    return fd;
}
extern "C" int openat64(int dir, const char *path, int flags, ...) __attribute__((alias("openat")));

namespace
{

double ms(qint64 ns)
{
    return ns / 1e6;
}

struct Best {
    cu::bench::PageBench::Cost time{-1, 0}, content{-1, 0};
    qint64 loop = -1, sum = -1;
};

// The best of rounds runs by time, by content, of the bare loop and (with sum) of sha256sum over
// the unchanged pages of bench, by turns.
std::optional<Best> unchanged(cu::bench::PageBench &bench, int cores, int rounds, bool sum)
{
    Best best;
    const auto keep = [](qint64 &to, qint64 ns) { to = to < 0 ? ns : std::min(to, ns); };
    for (int round = 0; round < rounds; ++round) {
        const auto t = bench.run(-1);
        const auto c = bench.run(1);
        if (best.time.wallNs < 0 || t.wallNs < best.time.wallNs)
            best.time = t;
        if (best.content.wallNs < 0 || c.wallNs < best.content.wallNs)
            best.content = c;
        QElapsedTimer timer;
        timer.start();
        if (cu::bench::bareLoop(bench.handle(), 1, cores) != 0)
            return std::nullopt;
        keep(best.loop, timer.nsecsElapsed());
        if (sum) {
            const qint64 s = sha256sum(bench.pagesDir(), cores);
            if (s < 0)
                return std::nullopt;
            keep(best.sum, s);
        }
    }
    if (!bench.clean())
        return std::nullopt;
    return best;
}

// Prints the figures of unchanged pages; true when the ratios are within their targets.
bool report(int pages, int cores, int rounds, const Best &best, bool timeTarget)
{
    const double loopRatio = double(best.content.wallNs) / double(best.loop);
    const double timeRatio = double(best.content.wallNs) / double(best.time.wallNs);
    std::printf("pages            %d of %lld bytes, unchanged, %d cores, best of %d\n", pages,
                static_cast<long long>(kPageSize), cores, rounds);
    std::printf("by time          %.1f ms (%.1f ms CPU)\n", ms(best.time.wallNs),
                ms(best.time.cpuNs));
    std::printf("by content       %.1f ms (%.1f ms CPU)\n", ms(best.content.wallNs),
                ms(best.content.cpuNs));
    std::printf("bare C loop      %.1f ms (%d threads)\n", ms(best.loop), cores);
    std::printf("ratio to loop    %.2f (target <= %.1f)\n", loopRatio, kMaxLoopRatio);
    if (timeTarget)
        std::printf("ratio to time    %.2f (target <= %.1f on all cores)\n", timeRatio,
                    kMaxTimeRatio);
    else
        std::printf("ratio to time    %.2f\n", timeRatio);
    return loopRatio <= kMaxLoopRatio && (!timeTarget || timeRatio <= kMaxTimeRatio);
}

// Many unchanged pages; the first run in content mode sees every page for the first time.
bool manyPages(int pages, int cores, bool timeTarget)
{
    cu::bench::PageBench many(pages, [](int) { return kPageSize; });
    if (!many.ok())
        return false;
    many.run(1);
    many.markClean();
    constexpr int kManyRounds = 3;
    const auto best = unchanged(many, cores, kManyRounds, false);
    return best && report(pages, cores, kManyRounds, *best, timeTarget);
}

} // namespace

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    const int cores = cu::bench::allowedCores();
    const bool allCores = cores == QThread::idealThreadCount();
    if (argc > 1) {
        const bool met = manyPages(std::atoi(argv[1]), cores, allCores);
        std::printf("verdict          %s\n", met ? "met" : "MISSED");
        return 0;
    }
    cu::bench::PageBench bench(kPages, [](int) { return kPageSize; });
    if (!bench.ok())
        return 1;

    // The first run in content mode sees every page for the first time and stores its digest.
    const auto firstSight = bench.run(1);
    bench.markClean();
    const auto best = unchanged(bench, cores, kRounds, true);
    if (!best)
        return 1;
    std::printf("first sight      %.1f ms (%.1f ms CPU)\n", ms(firstSight.wallNs),
                ms(firstSight.cpuNs));
    bool met = report(kPages, cores, kRounds, *best, false);
    const double sumRatio = double(best->content.wallNs) / double(best->sum);
    const double residentMb = cu::bench::peakResidentMb();
    std::printf("sha256sum        %.1f ms (%d at once)\n", ms(best->sum), cores);
    std::printf("ratio to sum     %.2f (target <= 2)\n", sumRatio);
    std::printf("peak resident    %.1f MiB (target <= %.0f)\n", residentMb, kMaxResidentMb);
    met = met && sumRatio <= 2.0 && residentMb >= 0 && residentMb <= kMaxResidentMb;

    // 1,000 of 10,000 pages changed, the changes shown, nobody to warn.
    cu::settings::instellingen().verschil = true;
    cu::bench::PageBench shown(kPages, [](int) { return kPageSize; });
    if (!shown.ok())
        return 1;
    shown.run(1); // stores every digest and text
    qint64 bestChanged = -1, bestUnchanged = -1;
    long mostOpens = 0, mostPageOpens = 0, unchangedOpens = 0;
    for (int round = 0; round < 3; ++round) {
        if (!changePages(shown.pagesDir(), round))
            return 1;
        opens = 0;
        pageOpens = 0;
        const qint64 c = shown.run(1).wallNs;
        mostOpens = std::max(mostOpens, opens.load());
        mostPageOpens = std::max(mostPageOpens, pageOpens.load());
        pageOpens = 0;
        const qint64 u = shown.run(1).wallNs;
        unchangedOpens = std::max(unchangedOpens, pageOpens.load());
        bestChanged = bestChanged < 0 ? c : std::min(bestChanged, c);
        bestUnchanged = bestUnchanged < 0 ? u : std::min(bestUnchanged, u);
    }
    // What showing the changes costs a check by time: it reads every file too.
    qint64 bestTimeShown = -1;
    for (int round = 0; round < 3; ++round) {
        const qint64 t = shown.run(-1).wallNs;
        bestTimeShown = bestTimeShown < 0 ? t : std::min(bestTimeShown, t);
    }
    std::printf("by time, shown   %.1f ms with verschil on, %.1f ms without\n", ms(bestTimeShown),
                ms(best->time.wallNs));
    const double perPage = double(bestChanged - bestUnchanged) / kChanged / 1e3;
    std::printf("changed          %d of %d, changes shown, no recipients\n", kChanged, kPages);
    std::printf(
        "page files opened %ld in the changed run (target <= %d), %ld in an unchanged one\n",
        mostPageOpens, kMaxOpens, unchangedOpens);
    std::printf("all files opened %ld in the changed run (the rest the database's journal)\n",
                mostOpens);
    std::printf("changed run      %.1f ms against %.1f ms unchanged: %.1f us a changed page\n",
                ms(bestChanged), ms(bestUnchanged), perPage);
    met = met && mostPageOpens <= kMaxOpens;
    cu::settings::instellingen().verschil = false;
    met = manyPages(kManyPages, cores, allCores) && met;
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
