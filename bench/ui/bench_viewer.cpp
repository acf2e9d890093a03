// How long the log viewer takes to show a log of 100,000 lines, and how often it redraws meanwhile.
#include "app/paths.h"
#include "log/log.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

// Counts the paint events of the object it is installed on. Returning false lets every event go on
// to its receiver, so the watched widget still draws.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    cu::setExecutable(dir.path(), QStringLiteral("controleerurl"));

    constexpr int kLines = 100000;
    {
        // The block closes the file, and so flushes it, before the form can read it.
        QFile f(cu::log::logPath());
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray all;
        for (int i = 0; i < kLines; ++i)
            all += "22-12-2026 14:05:33\tbericht naar webmaster" + QByteArray::number(i) +
                   "@example.org\r\n";
        f.write(all);
    }

    cu::ui::Form1 form;
    form.resize(800, 600);
    form.show();
    for (int i = 0; i < 20; ++i) // let the window system expose it
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto *list2 = form.findChild<QListWidget *>(QStringLiteral("List2"));
    PaintCounter counter;
    // Item views paint on their viewport, so the filter goes there, and only after the window's
    // first exposure, whose paints must not count.
    list2->viewport()->installEventFilter(&counter);

    QElapsedTimer t;
    t.start();
    // trigger() runs directly connected slots before it returns. Repaints left for the event loop
    // fall outside the time.
    form.findChild<QAction *>(QStringLiteral("instel6"))->trigger();
    const double s = t.elapsed() / 1000.0;

    std::printf("viewer: %d entries in %.3f s (target <= 2 s), %d redraws while filling\n",
                list2->count(), s, counter.paints);
    // The exit status tells whether every line arrived, not whether the time target was met.
    return list2->count() == kLines ? 0 : 1;
}
