// What one more line of the progress list costs as the list grows to 10,000 lines, as a queue
// pass of 10,000 warnings fills it: the time of each block of 1,000 lines, first and last.
#include "app/paths.h"
#include "ui/form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    cu::setExecutable(dir.path(), QStringLiteral("controleerurl"));

    cu::ui::Form1 form;
    form.resize(800, 600);
    form.show();
    for (int i = 0; i < 20; ++i) // let the window system expose it
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto *list1 = form.findChild<QListWidget *>(QStringLiteral("List1"));
    list1->show();

    constexpr int kBlocks = 10;
    constexpr int kBlock = 1000;
    double blocks[kBlocks] = {};
    int line = 0;
    for (int b = 0; b < kBlocks; ++b) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kBlock; ++i, ++line) {
            form.progressList().addLine(
                QStringLiteral("niet afgeleverd aan webmaster%1@example.org: 451 try later")
                    .arg(line));
            // The dispatch lets the window handle its events between mails.
            QCoreApplication::processEvents();
        }
        blocks[b] = t.nsecsElapsed() / 1e6;
    }
    std::printf("progress list: lines 1-1000 %.1f ms, lines 9001-10000 %.1f ms (%.2f times; "
                "target: about 1)\n",
                blocks[0], blocks[kBlocks - 1], blocks[kBlocks - 1] / blocks[0]);
    return list1->count() == line ? 0 : 1;
}
