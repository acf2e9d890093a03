// Recipient editing in mode "MAIL".
#include "ui/form1.h"

#include "app/text.h"
#include "db/database.h"
#include "log/log.h"
#include "ui/dbui.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <optional>

namespace cu::ui
{

using lang::teksten;

namespace
{

// Columns of the recipient table.
constexpr int kPageColumn = 0;
constexpr int kAddressColumn = 1;

// A line of the page list carries its page's id under this role; progress lines carry none.
constexpr int kPageIdRole = Qt::UserRole;

// Opens the recipient table and finds the recipient with the given mailID, but only when it
// belongs to the given page: a stale id of another page's recipient finds nothing.
std::unique_ptr<db::RecordSet> findRecipient(db::Database &db, qint64 mailId, qint64 pageId)
{
    std::unique_ptr<db::RecordSet> set = openOrReport(db, kRecipients, db::SetKind::Updatable);
    if (!set)
        return nullptr;
    set->FindFirst(QStringLiteral("[mailID] = ") + QString::number(mailId));
    bool samePage = false;
    if (!set->NoMatch()) {
        const QVariant page = set->field(kPageColumn);
        samePage = !page.isNull() && page.toLongLong() == pageId;
    }
    if (!samePage) {
        set->Close();
        return nullptr;
    }
    return set;
}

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
    List1->show();
    // The page set of page editing is no recipient set: until a page is chosen the navigation
    // buttons have nothing to walk, rather than showing pages as addresses.
    rs.reset();

    if (!db)
        return;
    const auto opened = openOrReport(*db, kPages, db::SetKind::Snapshot);
    if (!opened)
        return;
    db::RecordSet &pages = *opened;
    for (; !pages.eof(); pages.MoveNext()) {
        const QString id = pages.field(0).toString();
        QListWidgetItem *line =
            AddToList(pages.field(3).toString() + QStringLiteral(" [") + id + QLatin1Char(']'));
        // A line whose id is no whole number shows, but chooses nothing.
        if (const std::optional<qint64> page = wholeNumber(id))
            line->setData(kPageIdRole, *page);
    }
    pages.Close();
}

void Form1::List1_Click()
{
    const QListWidgetItem *item = List1->currentItem();
    if (!item || !db)
        return;
    // Only a page line chooses its page, whatever its text says.
    const QVariant data = item->data(kPageIdRole);
    if (data.typeId() != QMetaType::LongLong)
        return;
    const qint64 id = data.toLongLong();

    const auto opened = openOrReport(*db, kPages, db::SetKind::Snapshot);
    if (!opened)
        return;
    db::RecordSet &pages = *opened;
    pages.FindFirst(QStringLiteral("[applicatieID] = ") + QString::number(id));
    if (pages.NoMatch()) {
        pages.Close();
        return; // removed meanwhile
    }
    txtApplID = id;
    for (int i = 0; i < 3; ++i) {
        Text1[i]->setText(pages.field(i + 1).toString());
        Text1[i]->setCursorPosition(0); // long paths and URLs show from their start
    }
    pages.Close();
    OpenMailNamen();
}

void Form1::OpenMailNamen()
{
    if (!txtApplID || !db)
        return;
    rs.reset();
    rs = openOrReport(*db, recipientsOf(*txtApplID), db::SetKind::Updatable);
    ShowGegevens(Mode::Mail);
}

void Form1::BewerkenMailNamen(bool &nieuw)
{
    if (nieuw)
        Text1[3]->clear();
    Text1[3]->setFocus(Qt::OtherFocusReason);
    // Already focused (after an earlier Nieuw) the field gets no focus event: select here too.
    Text1[3]->selectAll();
}

void Form1::BewaarMailNamen(bool nieuw)
{
    if (!txtApplID || !db)
        return;
    const qint64 page = *txtApplID;
    const QString address = Text1[3]->text();
    std::unique_ptr<db::RecordSet> set;
    if (nieuw) {
        set = openOrReport(*db, kRecipients, db::SetKind::Updatable);
        if (!set)
            return;
        set->AddNew();
        set->setField(kPageColumn, page);
    } else {
        // Only the recipient shown for the chosen page is changed.
        if (!txtMailID)
            return;
        set = findRecipient(*db, *txtMailID, page);
        if (!set)
            return;
        set->Edit();
    }
    set->setField(kAddressColumn, address);
    const auto stored = set->Update();
    set->Close();
    if (!stored) {
        reportError(stored.error());
        return;
    }
    log::SchrijfLog(address + (nieuw ? teksten().txtToegevoegd : teksten().txtGewijzigd));
    OpenMailNamen();
}

void Form1::VerwijderMailNaam()
{
    if (!txtApplID || !txtMailID || !db)
        return;
    std::unique_ptr<db::RecordSet> set = findRecipient(*db, *txtMailID, *txtApplID);
    if (!set)
        return;
    const QString address = set->field(kAddressColumn).toString();
    const auto deleted = set->Delete();
    set->Close();
    if (!deleted) {
        reportError(deleted.error());
        return;
    }
    log::SchrijfLog(address + teksten().txtVerwijderd);
    OpenMailNamen();
}

} // namespace cu::ui
