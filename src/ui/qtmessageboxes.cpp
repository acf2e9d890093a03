#include "ui/qtmessageboxes.h"

#include "app/paths.h"
#include "log/log.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace cu::ui
{

void QtMessageBoxes::show(const QString &text, const QString &title)
{
    // A quiet run keeps what the box says in the log, and goes on as if OK had been pressed.
    if (quietRun())
        log::SchrijfLog(text);
    // On the offscreen platform nobody can press OK: say it on stderr and go on, so an
    // unattended run without a display still ends.
    if (quietRun() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s%s%s\n", qUtf8Printable(title), title.isEmpty() ? "" : ": ",
                     qUtf8Printable(text));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace cu::ui
