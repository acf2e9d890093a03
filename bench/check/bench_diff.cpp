// Times the change a warning shows, and the memory it takes, for an ordinary edit of a large page
// and for the pages that cost the diff most: a megabyte of one-letter lines all rewritten, and a
// million empty lines with one changed. Not a test: run it from a Release build.

#include "check/content.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace
{

constexpr double kMaxSeconds = 1.0;
constexpr double kMaxMib = 64.0;

// A value in kB of /proc/self/status, in MiB.
double statusMib(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    }
    return -1;
}

// Starts the peak resident set afresh at the current one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

bool measure(const char *name, const QByteArray &before, const QByteArray &after)
{
    resetPeak();
    const double base = statusMib("VmRSS:");
    QElapsedTimer t;
    t.start();
    const QStringList lines = cu::check::shownChange(before, after, QStringLiteral("EN"));
    const double seconds = t.nsecsElapsed() / 1e9;
    const double mib = statusMib("VmHWM:") - base;
    const bool met = seconds <= kMaxSeconds && mib <= kMaxMib;
    std::printf("%-34s %7.3f s %7.1f MiB  %4lld lines, first: %s  %s\n", name, seconds, mib,
                static_cast<long long>(lines.size()), qUtf8Printable(lines.value(0).left(60)),
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main()
{
    // 20,000 lines of HTML with its head and foot changed, a few lines apart in the middle.
    QByteArray page, edited;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray line =
            "<tr><td>" + QByteArray::number(i) + "</td><td>row text</td></tr>\n";
        page += line;
        edited += (i == 0 || i == 19999 || i % 5000 == 7) ? "<tr><td>changed</td></tr>\n" : line;
    }
    // One-letter lines, each rewritten: 500,000 (1 MB).
    QByteArray letters, rewritten;
    for (int i = 0; i < 500000; ++i) {
        letters += char('a' + i % 26), letters += '\n';
        rewritten += char('a' + (i * 7 + i / 26) % 26), rewritten += '\n';
    }
    // 1,000,000 empty lines, one of them changed.
    const QByteArray empty(1000000, '\n');
    QByteArray oneChanged = empty;
    oneChanged.insert(600000, "x");

    std::printf("targets: at most %.0f s and %.0f MiB a page\n", kMaxSeconds, kMaxMib);
    bool met = measure("ordinary edit, 20,000 lines", page, edited);
    met = measure("500,000 one-letter lines rewritten", letters, rewritten) && met;
    // The same 20,000 lines with every 20th, and then every 10th, rewritten: close below the
    // search's budget, and beyond it.
    for (const int every : {20, 10}) {
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many += i % every == 3
                        ? QByteArray("<tr><td>new " + QByteArray::number(i) + "</td></tr>\n")
                        : QByteArray("<tr><td>" + QByteArray::number(i) +
                                     "</td><td>row text</td></tr>\n");
        const QByteArray name = "20,000 lines, every " + QByteArray::number(every) + "th rewritten";
        met = measure(name.constData(), page, many) && met;
    }
    met = measure("1,000,000 empty lines, one changed", empty, oneChanged) && met;
    std::printf("verdict          %s\n", met ? "met" : "MISSED");
    return 0;
}
