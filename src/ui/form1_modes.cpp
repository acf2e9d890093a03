// Modes, the Beheer dispatcher, the field guard, navigation, resizing, dragging, focus helpers.
#include "ui/form1.h"

#include "app/runtime.h"
#include "app/text.h"
#include "db/stores.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"
#include "ui/folderpicker.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

void Form1::appl_Click(ApplItem item)
{
    autoControle = false;
    sayUnderFields({});
    switch (item) {
    case ApplItem::Nieuw:
        nieuw = true;
        break;
    case ApplItem::Muteren:
        nieuw = false;
        break;
    case ApplItem::Bewaar:
        if (modus == Mode::Bs) {
            BewaarBoodschap(berichtNr);
            closeMessageEditor();
        } else if (modus == Mode::Appl) {
            if (pageRefused())
                return;
            if (fieldsFilled(4))
                BewaarGegevens();
            else
                sayUnderFields(whyNotFilled(4));
        } else if (modus == Mode::Mail) {
            if (!fieldsFilled(3))
                sayUnderFields(whyNotFilled(3));
            else if (!addressRefused())
                BewaarMailNamen();
        }
        return;
    case ApplItem::Verwijder:
        if (modus == Mode::Appl) {
            if (fieldsFilled(4))
                VerwijderGegevens();
        } else if (modus == Mode::Mail) {
            if (fieldsFilled(3))
                VerwijderMailNaam();
        }
        return;
    case ApplItem::Waarschuwen:
        // A screen switched under the message editor would leave Bewaar no way to close it.
        if (modus == Mode::Bs)
            return;
        modus = Mode::Mail;
        BewerkWaarschuwing();
        appl[ApplItem::Waarschuwen]->setVisible(false);
        appl[ApplItem::Pagina]->setVisible(true);
        return;
    case ApplItem::Pagina:
        if (modus == Mode::Bs)
            return;
        modus = Mode::Appl;
        for (int i = 0; i < 5; ++i) {
            Text1[i]->clear();
            Text1[i]->setEnabled(false);
            Text1[i]->show();
            Label1[i]->show();
            if (i <= 3)
                Command1[i]->setEnabled(false);
        }
        Frame1->show();
        Label1[3]->setText(teksten().txtGrootte);
        List1->hide();
        appl[ApplItem::Waarschuwen]->setVisible(true);
        appl[ApplItem::Pagina]->setVisible(false);
        return;
    case ApplItem::Stoppen:
        close();
        return;
    }

    // Nieuw and Muteren enter the editor of the current mode.
    if (modus == Mode::Appl)
        BewerkenUserDatabase();
    else if (modus == Mode::Mail)
        BewerkenMailNamen();
}

void Form1::cancelEditing()
{
    if (!List2->isHidden()) {
        List2_DblClick();
        return;
    }
    if (modus == Mode::Bs) {
        closeMessageEditor();
        return;
    }
    // Fields that lose the focus on the way are not being left by the user.
    ownFocusMove_ = true;
    if (modus == Mode::Appl && Text1[0]->isEnabled()) {
        // Back to the row as it stands outside the editor: shown, empty, nothing to edit.
        for (int i = 0; i < 5; ++i) {
            Text1[i]->clear();
            Text1[i]->setEnabled(false);
            if (i <= 3)
                Command1[i]->setEnabled(false);
        }
        SSCommand1->hide();
        nieuw = false;
    } else if (modus == Mode::Mail && !Text1[3]->isHidden()) {
        // The address shown before the edit, as stored.
        QString stored;
        if (db && txtApplID && txtMailID) {
            if (const auto found = orReport(db::RecipientStore(*db).find(*txtMailID, *txtApplID));
                found && *found)
                stored = (*found)->mailnaam;
        }
        Text1[3]->setText(stored);
        nieuw = false;
    }
    ownFocusMove_ = false;
}

bool Form1::fieldsFilled(int last) const
{
    // The control's own visibility, independent of whether the window is on screen.
    for (int i = 0; i <= last; ++i) {
        if (Text1[i]->isHidden() || Text1[i]->text().isEmpty())
            return false;
    }
    return true;
}

QString Form1::whyNotFilled(int last) const
{
    if (modus == Mode::Mail && Text1[0]->text().isEmpty())
        return lang::uiText(lang::UiText::EerstPagina);
    // Outside an editor the row is hidden, or shown with nothing to edit.
    if (modus == Mode::Appl && (Text1[0]->isHidden() || !Text1[0]->isEnabled()))
        return lang::uiText(lang::UiText::EerstInvoer);
    for (int i = 0; i <= last; ++i) {
        if (Text1[i]->isHidden() || Text1[i]->text().isEmpty())
            return lang::uiText(lang::UiText::NietBewaardLeeg).arg(Label1[i]->text());
    }
    return {};
}

void Form1::sayUnderFields(const QString &note)
{
    if (note.isEmpty() && fieldNote->isHidden())
        return;
    fieldNote->setText(note);
    fieldNote->setVisible(!note.isEmpty());
    placeNote();
}

void Form1::placeNote()
{
    // Under the language frame in page editing; in recipient editing at the top of the page list,
    // which moves down while the note shows.
    const int left = tw(120);
    const int width = Text1[0]->geometry().right() - left;
    const int height = fieldNote->heightForWidth(width);
    const bool overList = modus == Mode::Mail && !fieldNote->isHidden();
    const int top = modus == Mode::Mail ? tw(1080) : Frame1->geometry().bottom() + tw(60);
    fieldNote->setGeometry(left, top, width, qMax(height, 1));
    const int listTop = tw(1080) + (overList ? height + tw(60) : 0);
    List1->setGeometry(tw(120), listTop, tw(5055) + grown_.width(),
                       tw(1815) + grown_.height() - (listTop - tw(1080)));
}

void Form1::ZichtBaar(bool invoer)
{
    if (!invoer)
        return;
    for (int i = 0; i < 5; ++i) {
        Text1[i]->show();
        Text1[i]->clear();
        Label1[i]->show();
        if (i <= 3) {
            Command1[i]->show();
            Command1[i]->setEnabled(!nieuw);
        }
        if (i <= 2)
            Text1[i]->setEnabled(true);
    }
    SSCommand1->show();
    Frame1->show();
    const QString &taal = instellingen().taal;
    if (taal == QLatin1String("NL"))
        Option1->setChecked(true);
    else if (taal == QLatin1String("EN"))
        Option2->setChecked(true);
}

void Form1::ShowGegevens(Mode wat)
{
    // Rows not yet opened are treated as none.
    if (!rows || rows->ids.empty()) {
        nieuw = true;
        if (modus == Mode::Mail) {
            messageBoxes().show(teksten().txtGeenMailnamen, teksten().titel);
            Text1[3]->clear();
        }
        return;
    }
    // A row removed meanwhile, or one that cannot be read now, shows as empty text and no id:
    // saving as change or deleting then does nothing.
    const qint64 id = rows->ids[rows->at];
    if (wat == Mode::Appl) {
        std::optional<db::PageRow> row;
        if (db && !rows->recipientsOf)
            row = db::PageStore(*db).row(id).value_or(std::nullopt);
        const db::Page shown = row ? row->page : db::Page{};
        txtApplID = row ? row->id : std::nullopt;
        const QString fields[] = {shown.naam, shown.locatie, shown.url, shown.grootte.toString(),
                                  shown.datum.toString()};
        for (int i = 0; i < 5; ++i) {
            Text1[i]->setText(fields[i]);
            Text1[i]->setCursorPosition(0); // long paths and URLs show from their start
        }
        const QString taal = shown.taal.value_or(QString());
        if (taal == QLatin1String("NL"))
            Option1->setChecked(true);
        else if (taal == QLatin1String("EN"))
            Option2->setChecked(true);
    } else if (wat == Mode::Mail) {
        std::optional<db::Recipient> recipient;
        if (db && rows->recipientsOf)
            recipient =
                db::RecipientStore(*db).find(id, *rows->recipientsOf).value_or(std::nullopt);
        txtMailID = recipient ? std::optional(recipient->id) : std::nullopt;
        Text1[3]->setText(recipient ? recipient->mailnaam : QString());
    }
}

void Form1::Command1_Click(int index)
{
    // Before any rows were opened there is nothing to walk.
    if (!rows)
        return;
    if (!rows->ids.empty()) {
        const std::size_t last = rows->ids.size() - 1;
        switch (index) {
        case 0:
            rows->at = 0;
            break;
        case 1:
            if (rows->at > 0)
                --rows->at;
            break;
        case 2:
            if (rows->at < last)
                ++rows->at;
            break;
        case 3:
            rows->at = last;
            break;
        default:
            return;
        }
    }
    ShowGegevens(modus);
}

void Form1::ShowMenu(bool zien)
{
    dummy[Menu::Beheer]->setEnabled(zien);
    ShowMenusBesideBeheer(zien);
}

void Form1::ShowMenusBesideBeheer(bool zien)
{
    for (Menu menu : {Menu::Controleer, Menu::Instelling, Menu::Ondersteuning})
        dummy[menu]->setEnabled(zien);
}

QListWidgetItem *Form1::AddToList(const QString &line)
{
    auto *item = new QListWidgetItem(line, List1);
    List1->scrollToBottom();
    // Lines arrive while the thread sits in a busy wait; paint now rather than when it ends.
    List1->viewport()->repaint();
    return item;
}

void Form1::SelecteerAlles()
{
    auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!edit)
        return;
    edit->selectAll();
    // When a mouse click brought the focus, the click then places the cursor; select again once
    // it has been handled, unless the user has typed meanwhile.
    const QString text = edit->text();
    QTimer::singleShot(0, edit, [edit, text] {
        if (edit->hasFocus() && edit->text() == text)
            edit->selectAll();
    });
}

void Form1::SSCommand1_Click()
{
    frmSchijf picker(*this);
    // The focus goes to the location once the picker is gone: a window system that hands the
    // focus back to where it was before the picker opened would otherwise undo it.
    if (picker.exec() == QDialog::Accepted) {
        activateWindow();
        Text1[1]->setFocus(Qt::OtherFocusReason);
    }
}

void Form1::Form_Resize()
{
    if (!List2)
        return; // still being built
    const QSize outer = frameGeometry().size();
    if (!List2->isHidden())
        placeList2();
    if (isMinimized())
        return;
    growWithWindow();
    const int minWidth = tw(kStartWidth);
    const int minHeight = tw(kStartHeight);
    if (outer.width() < minWidth || outer.height() < minHeight) {
        // Grow the client by what the outer size lacks; the frame stays what it is.
        resize(width() + qMax(0, minWidth - outer.width()),
               height() + qMax(0, minHeight - outer.height()));
    }
}

void Form1::growWithWindow()
{
    // The client area at the start-up size is the one the controls were drawn for; whatever the
    // window has beyond it widens the fields and the lists and lengthens the lists.
    if (frameGeometry().size() == QSize(tw(kStartWidth), tw(kStartHeight)))
        designClient_ = centralWidget()->size();
    if (designClient_.isEmpty())
        return;
    const QSize grown = (centralWidget()->size() - designClient_).expandedTo(QSize(0, 0));
    if (grown == grown_)
        return;
    grown_ = grown;
    const int dx = grown.width();
    placeFieldRow();
    SSCommand1->move(tw(3900) + dx, tw(240));
    for (int i = 0; i < 4; ++i)
        Command1[i]->move(tw(4440) + dx, tw(i * 240));
    Frame1->resize(tw(3735) + dx, tw(615));
    placeNote();
    if (!txtBoodschap->isHidden())
        txtBoodschap->setGeometry(centralWidget()->rect());
}

void Form1::placeFieldRow()
{
    // The fields start at 720 twips, which leaves a caption 600 twips; a wider caption in this
    // font moves their left edge to the right, their right edge stays where it was drawn.
    const QFontMetrics metrics(Label1[0]->font());
    int widest = 0;
    for (const QLabel *label : Label1)
        widest = qMax(widest, metrics.horizontalAdvance(label->text()));
    for (const QString &caption : {teksten().txtGrootte, teksten().txtMailnaam})
        widest = qMax(widest, metrics.horizontalAdvance(caption));
    const int left = qMax(tw(720), tw(120) + widest + tw(60));
    const int right = tw(720 + 3135) + grown_.width();
    for (int i = 0; i < 5; ++i)
        Text1[i]->setGeometry(left, tw(i * 240), right - left, tw(285));
}

void Form1::mousePressEvent(QMouseEvent *event)
{
    // Dragging the window by its surface, as by its caption. A press a control left unhandled
    // (a label, the frame, a disabled field) reaches the surface too, but is not on it.
    QWidget *client = centralWidget();
    if (client && client->childAt(client->mapFromGlobal(event->globalPosition().toPoint()))) {
        event->ignore();
        return;
    }
    if (QWindow *handle = windowHandle())
        handle->startSystemMove();
    event->accept();
}

} // namespace cu::ui
