// The message text editor, mode "BS".
#include "ui/form1.h"

#include "db/database.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QAction>
#include <QPlainTextEdit>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

namespace
{

constexpr int kKeyColumn = 1;
constexpr int kTextColumn = 2;

// The key of a text of the current language: "NL1", "EN2", ...
QString sleutel(int nummer)
{
    return instellingen().taal + QString::number(nummer);
}

// Stored texts break their lines with CR LF; the editor works with plain line ends.
QString asEditorText(QString stored)
{
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    stored.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return stored;
}

QString asStoredText(const QString &edited)
{
    return asEditorText(edited).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

} // namespace

void Form1::bood_Click(BoodItem item)
{
    vorigeModus = modus;
    modus = Mode::Bs;
    berichtNr = item;
    BewerkBoodschap(item);
}

void Form1::BewerkBoodschap(BoodItem vBericht)
{
    const QString key = sleutel(std::to_underlying(vBericht));
    QString text;
    if (db) {
        if (const auto opened = openOrReport(*db, kTexts, db::SetKind::Snapshot)) {
            db::RecordSet &set = *opened;
            // Every row is looked at: with several rows under one key the last one is shown.
            for (; !set.eof(); set.MoveNext()) {
                if (set.field(kKeyColumn).toString() == key)
                    text = set.field(kTextColumn).toString();
            }
            set.Close();
        }
    }

    ShowMenusBesideBeheer(false);
    // Over the whole client area, below the menu bar, whatever the window system's frame takes.
    txtBoodschap->setGeometry(centralWidget()->rect());
    txtBoodschap->show();
    txtBoodschap->setFocus(Qt::OtherFocusReason);
    txtBoodschap->setPlainText(asEditorText(text));
}

void Form1::BewaarBoodschap(BoodItem vRecord)
{
    if (!db)
        return;
    const QString key = sleutel(std::to_underlying(vRecord));
    const auto opened = openOrReport(*db, kTexts, db::SetKind::Updatable);
    if (!opened)
        return;
    db::RecordSet &set = *opened;
    // The first row under the key takes the text; a key without a row stores nothing.
    for (; !set.eof(); set.MoveNext()) {
        if (set.field(kKeyColumn).toString() != key)
            continue;
        set.Edit();
        set.setField(kTextColumn, asStoredText(txtBoodschap->toPlainText()));
        if (const auto stored = set.Update(); !stored)
            reportError(stored.error());
        break;
    }
    set.Close();
}

} // namespace cu::ui
