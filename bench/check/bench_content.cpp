// Times the check in content mode against the check by modification time over the same 10,000
// unchanged pages of 10 KB, and takes the peak resident memory of the whole run. Not a test: run
// it from a Release build.

#include "benchpages.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace
{

constexpr int kPages = 10000;
constexpr qsizetype kPageSize = 10 * 1024;
constexpr int kRounds = 3;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxResidentMb = 64.0;

// The peak resident set of the process in MiB, or a negative number where it cannot be read.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    cu::bench::PageBench bench(kPages, [](int) { return kPageSize; });
    if (!bench.ok())
        return 1;

    // The first run in content mode sees every page for the first time and stores its digest.
    const auto firstSight = bench.run(1);
    auto bestTime = bench.run(-1), bestContent = bench.run(1);
    for (int round = 1; round < kRounds; ++round) {
        const auto t = bench.run(-1);
        const auto c = bench.run(1);
        if (t.wallNs < bestTime.wallNs)
            bestTime = t;
        if (c.wallNs < bestContent.wallNs)
            bestContent = c;
    }
    if (!bench.clean())
        return 1;

    const double ratio = double(bestContent.wallNs) / double(bestTime.wallNs);
    const double residentMb = peakResidentMb();
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("pages            %d of %lld bytes\n", kPages, static_cast<long long>(kPageSize));
    std::printf("first sight      %.1f ms (%.1f ms CPU)\n", ms(firstSight.wallNs),
                ms(firstSight.cpuNs));
    std::printf("by time          %.1f ms (%.1f ms CPU)\n", ms(bestTime.wallNs),
                ms(bestTime.cpuNs));
    std::printf("by content       %.1f ms (%.1f ms CPU)\n", ms(bestContent.wallNs),
                ms(bestContent.cpuNs));
    std::printf("ratio            %.2f (target <= %.0f)\n", ratio, kMaxRatio);
    std::printf("peak resident    %.1f MiB (target <= %.0f)\n", residentMb, kMaxResidentMb);
    std::printf("verdict          %s\n",
                ratio <= kMaxRatio && residentMb >= 0 && residentMb <= kMaxResidentMb ? "met"
                                                                                      : "MISSED");
    return 0;
}
