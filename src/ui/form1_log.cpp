// The log viewer in List2.
#include "ui/form1.h"

#include "log/logreader.h"

#include <QListWidget>

namespace cu::ui
{

void Form1::placeList2()
{
    // Left 10, top 10, the outer size less 150 and 750 twips; kept inside the client area, whatever
    // the window system's frame takes.
    const QSize outer = frameGeometry().size();
    const QSize client = centralWidget()->size();
    List2->setGeometry(tw(10), tw(10),
                       qMax(1, qMin(outer.width() - tw(150), client.width() - tw(20))),
                       qMax(1, qMin(outer.height() - tw(750), client.height() - tw(20))));
}

void Form1::BewerkLog()
{
    autoControle = false;
    ShowMenu(false);
    placeList2();
    List2->clear();
    List2->show();
    List2->raise();
    if (!log::openForViewer())
        return;

    // Entries are read one at a time; the list is filled and redrawn in batches, so a long log
    // still fills visibly without a repaint per line.
    constexpr int kBatch = 4096;
    QStringList batch;
    batch.reserve(kBatch);
    auto flush = [&] {
        List2->addItems(batch);
        batch.clear();
        List2->scrollToBottom();
        List2->viewport()->repaint();
    };
    log::LogReader reader;
    QString entry;
    while (reader.next(entry)) {
        batch.append(entry);
        if (batch.size() == kBatch)
            flush();
    }
    flush();
}

void Form1::List2_DblClick()
{
    List2->hide();
    ShowMenu(true);
}

} // namespace cu::ui
