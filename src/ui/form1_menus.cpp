// The settings and support menus.
#include "ui/form1.h"

#include "app/maker.h"
#include "browser/openurl.h"
#include "db/database.h"
#include "log/log.h"
#include "settings/instellingen.h"
#include "ui/form2.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

// Turns autoControle off for whichever item is chosen, even when Form2 is already open and is only
// brought forward. Form_Load runs just for a newly built Form2.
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
        // Fills List2 and disables the menus; List2_DblClick enables them again.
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
        // Links open outside, the manual page's in a window of the program where the desktop
        // has nothing for "man:".
        text->setOpenLinks(false);
        connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            if (url.scheme() == u"man")
                showManual(url);
            else
                QDesktopServices::openUrl(url);
        });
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

namespace
{

// Runs a program and gives what it wrote, or its complaint; none when it did not start.
std::optional<QString> output(const QString &program, const QStringList &arguments,
                              const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QByteArray out = process.readAllStandardOutput();
    return QString::fromLocal8Bit(out.isEmpty() ? process.readAllStandardError() : out);
}

} // namespace

void Form1::showManual(const QUrl &url)
{
    // "controleerurl(1)": the page and its section.
    const QString page = url.path().section(u'(', 0, 0);
    const QString section = url.path().section(u'(', 1).chopped(url.path().endsWith(u')'));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifndef Q_OS_WIN
    // A desktop with a handler for "man:" shows it as it shows every manual page.
    const auto handler = output(QStringLiteral("xdg-mime"),
                                {QStringLiteral("query"), QStringLiteral("default"),
                                 QStringLiteral("x-scheme-handler/man")},
                                environment);
    if (handler && !handler->trimmed().isEmpty() && QDesktopServices::openUrl(url))
        return;
#endif
    // Plain text at the window's width: man formats without a pager when it writes to a pipe.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.remove(QStringLiteral("MANPAGER"));
    environment.remove(QStringLiteral("PAGER"));
    QStringList arguments;
    if (!section.isEmpty())
        arguments << section;
    arguments << page;
    const QString text = output(QStringLiteral("man"), arguments, environment)
                             .value_or(lang::uiText(lang::UiText::GeenHandleiding));
    if (!manual) {
        manual = new QDialog(this);
        manual->setObjectName(QStringLiteral("manualWindow"));
        manual->setAttribute(Qt::WA_DeleteOnClose);
        auto *view = new QPlainTextEdit(manual);
        view->setObjectName(QStringLiteral("manualText"));
        view->setReadOnly(true);
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto *layout = new QVBoxLayout(manual);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        manual->resize(tw(9600), tw(7200));
        QDialog *window = manual;
        connect(new QShortcut(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated, window,
                &QDialog::close);
    }
    manual->setWindowTitle(url.path());
    auto *view = manual->findChild<QPlainTextEdit *>();
    view->setAccessibleName(url.path());
    view->setPlainText(text);
    manual->show();
    manual->raise();
    manual->activateWindow();
}

} // namespace cu::ui
