// Page editing in mode "APPL".
#include "ui/form1.h"

#include "app/runtime.h"
#include "app/text.h"
#include "check/changecheck.h"
#include "check/remotesource.h"
#include "db/database.h"
#include "db/stores.h"
#include "log/log.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <utility>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

void Form1::BewerkenUserDatabase()
{
    ZichtBaar(true);
    rows.reset();
    if (db) {
        if (auto ids = orReport(db::PageStore(*db).rowids()))
            rows = Rows{.recipientsOf = std::nullopt, .ids = std::move(*ids)};
    }
    if (!nieuw)
        ShowGegevens(Mode::Appl);
    if (nieuw)
        Text1[2]->setText(instellingen().httpAdres);
    // Rebuilding the row is not the user leaving the field the focus was in.
    ownFocusMove_ = true;
    Text1[0]->setFocus(Qt::OtherFocusReason);
    ownFocusMove_ = false;
    // A field that had the focus already gets no new focus, but its new text is selected all the
    // same.
    Text1[0]->selectAll();
}

void Form1::Text1_LostFocus(int index)
{
    if (ownFocusMove_ || modus == Mode::Mail)
        return;
    // A page being changed too closes its location (its path is the location and the name run
    // together), unless the field is being disabled, which is not the user leaving it.
    if (index == 1 && (nieuw || Text1[1]->isEnabled())) {
        QString location = Text1[1]->text();
        const QString sep =
            check::isRemote(location) ? QStringLiteral("/") : QString(QDir::separator());
        if (!location.endsWith(sep))
            location += sep;
        Text1[1]->setText(location);
        if (nieuw)
            measureNewPage(1);
    } else if (index == 0 && nieuw) {
        // Typed after the location: the page can be measured only now.
        measureNewPage(0);
    } else if (index == 2) {
        const QString url = Text1[2]->text();
        const QString name = Text1[0]->text();
        if (!trimBlanks(url).contains(trimBlanks(name), Qt::CaseSensitive))
            Text1[2]->setText(url + QLatin1Char('/') + name);
    }
}

void Form1::measureNewPage(int left)
{
    // A half-filled page is not yet a wrong one: the name may follow the location.
    const QString location = Text1[1]->text();
    if (Text1[0]->text().isEmpty() || location.isEmpty() || location == QDir::separator())
        return;
    // Moving between the name and the location is the way to mend either: the focus goes on
    // there, and a fault already said is not said again on the way.
    const int other = left == 0 ? 1 : 0;
    const bool mending = QApplication::focusWidget() == Text1[other];
    const QString said = Text1[0]->text() + QChar(u'\n') + location;
    if (mending && notFoundSaid_ == said)
        return;
    QString failure;
    if (check::isRemote(location)) {
        // Fetched once, the window's events handled meanwhile: leaving a field then again must
        // not fetch a second time.
        static bool fetching = false;
        if (fetching)
            return;
        fetching = true;
        const QString address = location + Text1[0]->text();
        const auto measured = check::measureRemote(address);
        fetching = false;
        // The window was closed (or the run stopped) meanwhile: the fetch is abandoned, and
        // nobody is there for a box.
        if (!measured && stopRequested())
            return;
        // The user went on meanwhile (left the editor, another page or screen): the answer is
        // not about what the fields show now, and no box sends anyone back to them.
        if (modus != Mode::Appl || !nieuw || Text1[1]->text() + Text1[0]->text() != address)
            return;
        if (measured) {
            notFoundSaid_.clear();
            Text1[3]->setText(QString::number(measured->length));
            Text1[4]->setText(measured->time);
            return;
        }
        failure = check::shownAddress(QUrl(address)) + QStringLiteral(": ") + measured.error();
    } else {
        Text1[3]->setText(QString::number(HaalGrootte()));
        if (Text1[3]->text() != QLatin1String("0")) {
            notFoundSaid_.clear();
            Text1[4]->setText(HaalDatum());
            return;
        }
        // Which file was looked for, and where: a typo in the name shows as plainly as a wrong
        // folder.
        failure = lang::uiText(lang::UiText::GezochtIn)
                      .arg(Text1[0]->text(), QDir::toNativeSeparators(location));
    }
    notFoundSaid_ = said;
    messageBoxes().show(teksten().txtLocatieFout + QLatin1Char('\n') + failure, teksten().titel);
    // Sending the user back is not leaving the field the focus was moving to.
    ownFocusMove_ = true;
    Text1[mending ? other : left]->setFocus(Qt::OtherFocusReason);
    ownFocusMove_ = false;
}

qint64 Form1::HaalGrootte()
{
    pad = Text1[1]->text() + Text1[0]->text();
    const QFileInfo file(pad);
    return file.isFile() ? file.size() : 0;
}

QString Form1::HaalDatum()
{
    pad = Text1[1]->text() + Text1[0]->text();
    // The same time text as the check stores, so a page added now does not count as changed.
    return check::ChangeCheck::tijdTekst(QFileInfo(pad).lastModified());
}

void Form1::BewaarGegevens()
{
    if (!db)
        return;
    // Read once: a stored page clears nieuw before its log line.
    const bool adding = nieuw;
    // A change is made only to the page shown, found by its id.
    if (!adding && !txtApplID)
        return;
    db::PageStore pages(*db);
    db::Page page;
    if (!adding) {
        const auto found = orReport(pages.find(*txtApplID));
        if (!found || !*found)
            return; // removed meanwhile: nothing to change, and no other page is touched
        page = **found;
    }
    page.naam = Text1[0]->text();
    page.locatie = Text1[1]->text();
    page.url = Text1[2]->text();
    page.grootte = Text1[3]->text(); // stored by the column's type, as typed
    page.datum = Text1[4]->text();
    if (Option1->isChecked())
        page.taal = QStringLiteral("NL");
    else if (Option2->isChecked())
        page.taal = QStringLiteral("EN");
    if (adding) {
        const auto added = orReport(pages.add(page));
        if (!added)
            return;
        // Stored now: a second Bewaren changes this page rather than adding it again.
        nieuw = false;
        txtApplID = added;
    } else if (!orReport(pages.update(page))) {
        return;
    }
    log::SchrijfLog(Text1[1]->text() + Text1[0]->text() +
                    (adding ? teksten().txtToegevoegd : teksten().txtGewijzigd));
}

bool Form1::pageRefused()
{
    // Only the editor's fields are checked; outside it Bewaren does nothing, as before.
    if (Text1[0]->isHidden() || !Text1[0]->isEnabled())
        return false;
    for (const auto &[field, text] :
         {std::pair{0, lang::UiText::NaamLeeg}, std::pair{2, lang::UiText::UrlLeeg}}) {
        // A blank is text: a file may be named so.
        if (!Text1[field]->text().isEmpty())
            continue;
        messageBoxes().show(lang::uiText(text), teksten().titel);
        ownFocusMove_ = true;
        Text1[field]->setFocus(Qt::OtherFocusReason);
        ownFocusMove_ = false;
        return true;
    }
    return false;
}

void Form1::VerwijderGegevens()
{
    // Only a stored page the user sees is deleted: not while a new one is being typed, and not
    // without its id.
    if (nieuw || !txtApplID || !db)
        return;
    if (messageBoxes().ask(lang::uiText(lang::UiText::PaginaVerwijderen), teksten().titel, false) !=
        MessageBoxes::Answer::Yes)
        return;
    const qint64 id = *txtApplID;
    for (QLineEdit *field : Text1)
        field->clear();

    db::PageStore pages(*db);
    const auto found = orReport(pages.find(id));
    if (!found || !*found)
        return; // removed meanwhile
    const auto recipients = orReport(db::RecipientStore(*db).ofPage(id));
    if (!recipients)
        return;
    // The page and its recipients go together, or neither does.
    if (!orReport(pages.remove(id)))
        return;
    log::SchrijfLog((*found)->naam + teksten().txtVerwijderd);
    // Without recipients the row stays empty until the next move.
    if (!recipients->empty())
        BewerkenUserDatabase();
}

} // namespace cu::ui
