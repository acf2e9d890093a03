#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace cu::ui {

void QtMessageBoxes::show(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace cu::ui
