#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace cu::ui
{

void QtMessageBoxes::show(const QString &text, const QString &title)
{
    // On the offscreen platform nobody can press OK: say it on stderr and go on, so an
    // unattended run without a display still ends.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s%s%s\n", qUtf8Printable(title), title.isEmpty() ? "" : ": ",
                     qUtf8Printable(text));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace cu::ui
