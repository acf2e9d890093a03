// Page editing in mode "APPL".
#include "ui/form1.h"

#include "app/runtime.h"
#include "app/text.h"
#include "check/changecheck.h"
#include "db/database.h"
#include "log/log.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

void Form1::BewerkenUserDatabase(bool &nieuw)
{
    ZichtBaar(true, nieuw);
    rs.reset();
    if (db)
        rs = openOrReport(*db, kPages, db::SetKind::Updatable);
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
    if (index == 1 && nieuw) {
        const QString sep = QDir::separator();
        QString location = Text1[1]->text();
        if (!location.endsWith(sep))
            location += sep;
        Text1[1]->setText(location);
        if (location == sep)
            return;
        Text1[3]->setText(QString::number(HaalGrootte()));
        if (Text1[3]->text() == QLatin1String("0")) {
            messageBoxes().show(teksten().txtLocatieFout, teksten().titel);
            // Sending the user back is not leaving the field the focus was moving to.
            ownFocusMove_ = true;
            Text1[1]->setFocus(Qt::OtherFocusReason);
            ownFocusMove_ = false;
        } else {
            Text1[4]->setText(HaalDatum());
        }
    } else if (index == 2) {
        const QString url = Text1[2]->text();
        const QString name = Text1[0]->text();
        if (!trimBlanks(url).contains(trimBlanks(name), Qt::CaseSensitive))
            Text1[2]->setText(url + QLatin1Char('/') + name);
    }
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

void Form1::BewaarGegevens(bool nieuw)
{
    if (!db)
        return;
    // A change is made only to the page shown, found by its id.
    if (!nieuw && !txtApplID)
        return;
    const auto opened = openOrReport(*db, kPages, db::SetKind::Updatable);
    if (!opened)
        return;
    db::RecordSet &set = *opened;
    if (nieuw) {
        set.AddNew();
    } else {
        set.FindFirst(QStringLiteral("[applicatieID] = ") + QString::number(*txtApplID));
        if (set.NoMatch()) {
            set.Close();
            return; // removed meanwhile: nothing to change, and no other page is touched
        }
        set.Edit();
    }
    for (int i = 0; i < 5; ++i)
        set.setField(i + 1, Text1[i]->text());
    if (Option1->isChecked())
        set.setField(6, QStringLiteral("NL"));
    else if (Option2->isChecked())
        set.setField(6, QStringLiteral("EN"));
    const auto stored = set.Update();
    set.Close();
    if (!stored) {
        reportError(stored.error());
        return;
    }
    log::SchrijfLog(Text1[1]->text() + Text1[0]->text() +
                    (nieuw ? teksten().txtToegevoegd : teksten().txtGewijzigd));
}

void Form1::VerwijderGegevens()
{
    // Only a stored page the user sees is deleted: not while a new one is being typed, and not
    // without its id.
    if (nieuw || !txtApplID || !db)
        return;
    const qint64 id = *txtApplID;
    for (QLineEdit *field : Text1)
        field->clear();

    const auto pages = openOrReport(*db, kPages, db::SetKind::Updatable);
    if (!pages)
        return;
    pages->FindFirst(QStringLiteral("[applicatieID] = ") + QString::number(id));
    if (pages->NoMatch()) {
        pages->Close();
        return; // removed meanwhile
    }
    const QString naam = pages->field(1).toString();
    const auto deleted = pages->Delete();
    pages->Close();
    if (!deleted) {
        reportError(deleted.error());
        return;
    }
    log::SchrijfLog(naam + teksten().txtVerwijderd);

    const auto recipients = openOrReport(*db, recipientsOf(id), db::SetKind::Updatable);
    if (!recipients)
        return;
    db::RecordSet &set = *recipients;
    if (set.bof() && set.eof()) {
        set.Close();
        return;
    }
    while (!set.eof()) {
        if (const auto gone = set.Delete(); !gone) {
            reportError(gone.error());
            break;
        }
        set.MoveNext();
    }
    set.Close();
    BewerkenUserDatabase(nieuw);
}

} // namespace cu::ui
