// Times the check in content mode against the check by modification time over the same 10,000
// unchanged pages of 10 KB, and against sha256sum over the same files on the same cores, and takes
// the peak resident memory; then, on another 10,000 pages with the changes shown (verschil), a run
// with 1,000 of them changed: the files it opens and the cost of each changed page. Hold it to
// fewer cores with taskset -c 0 (or 0,1): its threads and sha256sum inherit the limit. Not a
// test: run it from a Release build.

#include "app/runtime.h"
#include "benchpages.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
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

std::atomic<long> opens{0}, pageOpens{0};

int openFile(int dir, const char *path, int flags, va_list args)
{
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
    opens.fetch_add(1, std::memory_order_relaxed);
    if (std::strstr(path, "/pages/page"))
        pageOpens.fetch_add(1, std::memory_order_relaxed);
    return int(syscall(SYS_openat, dir, path, flags, mode));
}

// The peak resident set of the process in MiB, or a negative number where it cannot be read.
double peakResidentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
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

int main(int argc, char **argv)
{
    cu::readTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    const int cores = allowedCores();
    cu::bench::PageBench bench(kPages, [](int) { return kPageSize; });
    if (!bench.ok())
        return 1;

    // The first run in content mode sees every page for the first time and stores its digest.
    const auto firstSight = bench.run(1);
    auto bestTime = bench.run(-1), bestContent = bench.run(1);
    qint64 bestSum = sha256sum(bench.pagesDir(), cores);
    for (int round = 1; round < kRounds; ++round) {
        const auto t = bench.run(-1);
        const auto c = bench.run(1);
        const qint64 s = sha256sum(bench.pagesDir(), cores);
        if (t.wallNs < bestTime.wallNs)
            bestTime = t;
        if (c.wallNs < bestContent.wallNs)
            bestContent = c;
        if (s >= 0 && (bestSum < 0 || s < bestSum))
            bestSum = s;
    }
    if (!bench.clean() || bestSum < 0)
        return 1;

    const double maxRatio = cores <= 2 ? 3.0 : 1.5;
    const double ratio = double(bestContent.wallNs) / double(bestTime.wallNs);
    const double sumRatio = double(bestContent.wallNs) / double(bestSum);
    const double residentMb = peakResidentMb();
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("cores            %d\n", cores);
    std::printf("pages            %d of %lld bytes\n", kPages, static_cast<long long>(kPageSize));
    std::printf("first sight      %.1f ms (%.1f ms CPU)\n", ms(firstSight.wallNs),
                ms(firstSight.cpuNs));
    std::printf("by time          %.1f ms (%.1f ms CPU)\n", ms(bestTime.wallNs),
                ms(bestTime.cpuNs));
    std::printf("by content       %.1f ms (%.1f ms CPU)\n", ms(bestContent.wallNs),
                ms(bestContent.cpuNs));
    std::printf("sha256sum        %.1f ms (%d at once)\n", ms(bestSum), cores);
    std::printf("ratio to time    %.2f (target <= %.1f)\n", ratio, maxRatio);
    std::printf("ratio to sum     %.2f (target <= 2)\n", sumRatio);
    std::printf("peak resident    %.1f MiB (target <= %.0f)\n", residentMb, kMaxResidentMb);
    bool met =
        ratio <= maxRatio && sumRatio <= 2.0 && residentMb >= 0 && residentMb <= kMaxResidentMb;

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
                ms(bestTime.wallNs));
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
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
