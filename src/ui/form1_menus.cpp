// The settings and support menus.
#include "ui/form1.h"

#include "app/maker.h"
#include "browser/openurl.h"
#include "db/database.h"
#include "log/log.h"
#include "settings/instellingen.h"
#include "ui/form2.h"

#include <QDialog>
#include <QDir>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

void Form1::instel_Click(InstelItem item)
{
    autoControle = false;
    if (item == InstelItem::Applicatie) {
        // Open already: shown again as it stands, so what was typed stays.
        if (form2) {
            CentreerForm(form2);
            form2->raise();
            form2->activateWindow();
            return;
        }
        form2 = new Form2(*this);
        form2->Form_Load();
    } else if (item == InstelItem::Logbestand) {
        BewerkLog();
    }
}

void Form1::support_Click(SupportItem item)
{
    if (item == SupportItem::Maker)
        browser::OpenURL(QString::fromLatin1(kMakerHomePage));
    else if (item == SupportItem::Help)
        showHelp();
}

void Form1::showHelp()
{
    // One help window; asked again, it comes to the front.
    if (!help) {
        help = new QDialog(this);
        help->setObjectName(QStringLiteral("helpWindow"));
        help->setAttribute(Qt::WA_DeleteOnClose);
        auto *text = new QTextBrowser(help);
        text->setObjectName(QStringLiteral("helpText"));
        text->setOpenExternalLinks(true);
        auto *layout = new QVBoxLayout(help);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(text);
        help->resize(tw(7200), tw(5400));
        // The text takes the keys; Escape closes the window all the same.
        QDialog *window = help;
        connect(new QShortcut(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated, window,
                &QDialog::close);
    }
    help->setWindowTitle(teksten().titel + QStringLiteral(" - ") +
                         lang::uiText(lang::UiText::Help));
    const QString database = instellingen().databasePad + QLatin1String(db::kDatabaseFile);
    auto *text = help->findChild<QTextBrowser *>();
    text->setAccessibleName(lang::uiText(lang::UiText::Help));
    text->setHtml(lang::uiText(lang::UiText::HelpTekst)
                      .arg(QDir::toNativeSeparators(log::logPath()).toHtmlEscaped(),
                           QDir::toNativeSeparators(database).toHtmlEscaped()));
    help->show();
    help->raise();
    help->activateWindow();
}

} // namespace cu::ui
