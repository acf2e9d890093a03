// Times writing 100,000 log lines, and the viewer's reader over them against a bare readAll and
// split of the same file. Not a test: run it from a Release build.

#include "app/paths.h"
#include "log/log.h"
#include "log/logreader.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kLines = 100'000;
// Shared by the reader and the baseline, so both get equally many chances at a best time.
constexpr int kRounds = 3;

} // namespace

// Writes the log once, then reads that same file with the reader and with the baseline, so their
// times can be compared.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    cu::setExecutable(QDir::toNativeSeparators(tmp.path()), u"bench"_s);
    cu::settings::instellingen().loggen = true;

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kLines; ++i)
        cu::log::SchrijfLog(u"bericht naar gebruiker"_s + QString::number(i) +
                            u"@example.org, pagina"_s);
    std::printf("write %d lines: %lld ms\n", kLines, static_cast<long long>(t.elapsed()));

    qint64 best = -1;
    qsizetype entries = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Done before the timer restarts, so the reset is not counted, whereas opening the log is.
        cu::log::resetLogState();
        t.restart();
        if (!cu::log::openForViewer()) {
            std::fprintf(stderr, "cannot open the log %s\n", qPrintable(cu::log::logPath()));
            return 1;
        }
        cu::log::LogReader reader;
        QString entry;
        // Cleared each round, so the figure printed is one pass and not the sum of three.
        entries = 0;
        while (reader.next(entry))
            ++entries;
        const qint64 ms = t.elapsed();
        // A negative best means no round yet; zero cannot serve, as a fast round may take 0 whole
        // milliseconds. Rounds of 12, 9 and 11 leave 9.
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::printf("reader: %lld entries in %lld ms (best of %d)\n", static_cast<long long>(entries),
                static_cast<long long>(best), kRounds);

    // Without this the reader's best would carry over into the baseline.
    best = -1;
    for (int r = 0; r < kRounds; ++r) {
        t.restart();
        QFile f(cu::log::logPath());
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QString all = QString::fromUtf8(f.readAll());
        // Every comma, CR and LF separates on its own, so "a,b\r\n" yields four pieces, two of
        // them empty; the total is not a count of lines.
        const qsizetype n = all.split(QRegularExpression(u"[,\r\n]"_s)).size();
        const qint64 ms = t.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
        // Printed after the time is taken, so it does not add to the round.
        if (r == 0)
            std::printf("baseline pieces: %lld\n", static_cast<long long>(n));
    }
    std::printf("baseline readAll + split: %lld ms (best of %d)\n", static_cast<long long>(best),
                kRounds);
    return 0;
}
