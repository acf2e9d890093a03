// The log viewer in List2.
#include "ui/form1.h"

#include "log/logreader.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolTip>

namespace cu::ui
{

void Form1::placeList2()
{
    // Left 10, top 10, the outer size less 150 and 750 twips; kept inside the client area, whatever
    // the window system's frame takes.
    const QSize outer = frameGeometry().size();
    const QSize client = centralWidget()->size();
    const int width = qMax(1, qMin(outer.width() - tw(150), client.width() - tw(20)));
    int height = qMax(1, qMin(outer.height() - tw(750), client.height() - tw(20)));
    // The find field, while it is open, takes the bottom of the viewer's room.
    if (!logFind->isHidden()) {
        const int field = logFind->sizeHint().height();
        height = qMax(1, height - field);
        // "Not found" takes the row's right end while it shows.
        const int said = logNotFound->isHidden() ? 0 : logNotFound->sizeHint().width() + tw(60);
        logFind->setGeometry(tw(10), tw(10) + height, qMax(1, width - said), field);
        logNotFound->setGeometry(tw(10) + width - said + tw(60), tw(10) + height,
                                 qMax(0, said - tw(60)), field);
    }
    List2->setGeometry(tw(10), tw(10), width, height);
}

void Form1::BewerkLog()
{
    autoControle = false;
    ShowMenu(false);
    placeList2();
    List2->clear();
    List2->show();
    List2->raise();
    // The viewer takes the keys at once (Escape, Ctrl+F, the arrows), whatever had the focus: the
    // menu bar the item was chosen from, or nothing.
    List2->setFocus(Qt::OtherFocusReason);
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
    logFind->hide();
    logNotFound->hide();
    ShowMenu(true);
}

void Form1::findInLog(bool forward)
{
    const QString wanted = logFind->text();
    const int count = List2->count();
    if (wanted.isEmpty() || count == 0)
        return;
    const int from = List2->currentRow();
    const int step = forward ? 1 : count - 1;
    // From the line after (or before) the selected one, around the end once.
    int row = from < 0 ? (forward ? 0 : count - 1) : (from + step) % count;
    for (int seen = 0; seen < count; ++seen, row = (row + step) % count) {
        if (List2->item(row)->text().contains(wanted, Qt::CaseInsensitive)) {
            List2->setCurrentRow(row);
            List2->scrollToItem(List2->item(row));
            return;
        }
    }
    QApplication::beep();
    logNotFound->setText(lang::uiText(lang::UiText::NietGevonden));
    logNotFound->show();
    placeList2();
}

bool Form1::showLongLine(const QHelpEvent *event)
{
    const QListWidgetItem *item = List2->itemAt(event->pos());
    // Only a line the viewer cuts off: a tooltip repeating a whole line would be noise.
    if (!item || List2->fontMetrics().horizontalAdvance(item->text()) <=
                     List2->viewport()->width() - List2->visualItemRect(item).left()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), item->text(), List2->viewport());
    return true;
}

} // namespace cu::ui
