#include "ui/qtmessageboxes.h"

#include "app/paths.h"
#include "lang/teksten.h"
#include "log/log.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace cu::ui
{
namespace
{

// A quiet run keeps what the box says in the log. On the offscreen platform nobody can press a
// button: it is said on stderr and the run goes on, so an unattended run without a display
// still ends. Whether the box was said so instead of shown.
bool saidInstead(const QString &text, const QString &title)
{
    if (quietRun())
        log::SchrijfLog(text);
    if (!quietRun() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        return false;
    std::fprintf(stderr, "%s%s%s\n", qUtf8Printable(title), title.isEmpty() ? "" : ": ",
                 qUtf8Printable(text));
    return true;
}

} // namespace

void QtMessageBoxes::show(const QString &text, const QString &title)
{
    if (saidInstead(text, title))
        return;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

MessageBoxes::Answer QtMessageBoxes::ask(const QString &text, const QString &title, bool withCancel)
{
    // Nobody to answer: what is asked for (a deletion, a save) does not happen.
    if (saidInstead(text, title))
        return Answer::No;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton *yes = box.addButton(lang::uiText(lang::UiText::Ja), QMessageBox::YesRole);
    QPushButton *no = box.addButton(lang::uiText(lang::UiText::Nee), QMessageBox::NoRole);
    QPushButton *cancel =
        withCancel ? box.addButton(lang::uiText(lang::UiText::Annuleer), QMessageBox::RejectRole)
                   : nullptr;
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel ? cancel : no);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (cancel && box.clickedButton() != no)
        return Answer::Cancel;
    return Answer::No;
}

} // namespace cu::ui
