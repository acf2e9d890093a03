// Recipient editing in mode "MAIL".
#include "ui/form1.h"

#include "app/runtime.h"
#include "app/text.h"
#include "db/database.h"
#include "db/stores.h"
#include "log/log.h"
#include "mail/address.h"
#include "ui/dbui.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <optional>

using namespace Qt::StringLiterals;

namespace cu::ui
{

using lang::teksten;

namespace
{

// A line of the page list carries its page's id under this role; progress lines carry none.
constexpr int kPageIdRole = Qt::UserRole;

} // namespace

void Form1::BewerkWaarschuwing()
{
    for (int i = 0; i < 4; ++i) {
        Command1[i]->show();
        Label1[i]->show();
        Text1[i]->show();
        Text1[i]->clear();
        Text1[i]->setEnabled(false);
    }
    SSCommand1->hide();
    Label1[4]->hide();
    Text1[4]->hide();
    Label1[3]->setText(teksten().txtMailnaam);
    Text1[3]->setEnabled(true);
    List1->clear();
    List1->setAccessibleName(lang::uiText(lang::UiText::NaamPaginas));
    List1->show();
    // The page set of page editing is no recipient set: until a page is chosen the navigation
    // buttons have nothing to walk, rather than showing pages as addresses.
    rows.reset();

    if (!db)
        return;
    const auto pages = orReport(db::PageStore(*db).list());
    if (!pages)
        return;
    for (const db::Page &page : *pages) {
        QListWidgetItem *line = AddToList(page.url + QStringLiteral(" [") +
                                          QString::number(page.id) + QLatin1Char(']'));
        line->setData(kPageIdRole, page.id);
    }
    // Choosing a page is all there is to do here: the list has the focus, not a control that it
    // covers or one just disabled.
    List1->setFocus(Qt::OtherFocusReason);
}

void Form1::List1_Click()
{
    const QListWidgetItem *item = List1->currentItem();
    if (!item || !db)
        return;
    // Only a page line chooses its page, whatever its text says.
    const QVariant pageId = item->data(kPageIdRole);
    if (pageId.typeId() != QMetaType::LongLong)
        return;
    const qint64 id = pageId.toLongLong();

    const auto found = orReport(db::PageStore(*db).find(id));
    if (!found || !*found)
        return; // removed meanwhile
    txtApplID = id;
    sayUnderFields({});
    const QString fields[] = {(*found)->naam, (*found)->locatie, (*found)->url};
    for (int i = 0; i < 3; ++i) {
        Text1[i]->setText(fields[i]);
        Text1[i]->setCursorPosition(0); // long paths and URLs show from their start
    }
    OpenMailNamen();
}

void Form1::OpenMailNamen()
{
    if (!txtApplID || !db)
        return;
    rows.reset();
    if (auto ids = orReport(db::RecipientStore(*db).idsOfPage(*txtApplID)))
        rows = Rows{.recipientsOf = txtApplID, .ids = std::move(*ids)};
    ShowGegevens(Mode::Mail);
    // However the screen was reached (page editing leaves them off for a new page), the buttons
    // walk the page's recipients whenever it has any.
    const bool any = rows && !rows->ids.empty();
    for (QPushButton *button : Command1)
        button->setEnabled(any);
}

void Form1::BewerkenMailNamen()
{
    // A new address belongs to a page: nothing to add it to yet.
    if (nieuw && Text1[0]->text().isEmpty())
        sayUnderFields(lang::uiText(lang::UiText::EerstPagina));
    if (nieuw)
        Text1[3]->clear();
    Text1[3]->setFocus(Qt::OtherFocusReason);
    // Already focused (after an earlier Nieuw) the field gets no focus event: select here too.
    Text1[3]->selectAll();
}

void Form1::BewaarMailNamen()
{
    if (!txtApplID || !db)
        return;
    // Read once: a stored address clears nieuw before its log line.
    const bool adding = nieuw;
    const qint64 page = *txtApplID;
    const QString address = Text1[3]->text();
    db::RecipientStore recipients(*db);
    if (adding) {
        if (!orReport(recipients.add(page, address)))
            return;
        // Stored now: a second Bewaren does not add it again.
        nieuw = false;
    } else {
        // Only the recipient shown for the chosen page is changed.
        if (!txtMailID)
            return;
        const auto found = orReport(recipients.find(*txtMailID, page));
        if (!found || !*found)
            return;
        if (!orReport(recipients.setAddress(*txtMailID, page, address)))
            return;
    }
    log::SchrijfLog(address + (adding ? teksten().txtToegevoegd : teksten().txtGewijzigd));
    OpenMailNamen();
}

bool Form1::addressRefused()
{
    const QString address = Text1[3]->text();
    if (mail::isMailAddress(address))
        return false;
    messageBoxes().show(lang::uiText(lang::UiText::GeenAdres) + address, teksten().titel);
    Text1[3]->setFocus(Qt::OtherFocusReason);
    return true;
}

void Form1::VerwijderMailNaam()
{
    if (!txtApplID || !txtMailID || !db)
        return;
    db::RecipientStore recipients(*db);
    const auto found = orReport(recipients.find(*txtMailID, *txtApplID));
    if (!found || !*found)
        return;
    if (messageBoxes().ask(lang::uiText(lang::UiText::AdresVerwijderen), teksten().titel, false) !=
        MessageBoxes::Answer::Yes)
        return;
    if (!orReport(recipients.remove(*txtMailID, *txtApplID)))
        return;
    log::SchrijfLog((*found)->mailnaam + teksten().txtVerwijderd);
    OpenMailNamen();
}

} // namespace cu::ui
