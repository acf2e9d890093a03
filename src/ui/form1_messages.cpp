// The message text editor, mode "BS".
#include "ui/form1.h"

#include "db/database.h"
#include "db/stores.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

namespace
{

// The key of a text: "NL1", "EN2", ...
QString sleutel(const QString &taal, int nummer)
{
    return taal + QString::number(nummer);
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
    berichtTaal = instellingen().taal;
    BewerkBoodschap(item);
}

void Form1::editOtherLanguage(BoodItem item)
{
    const QString &taal = instellingen().taal;
    vorigeModus = modus;
    modus = Mode::Bs;
    berichtNr = item;
    berichtTaal = taal == QLatin1String("NL")   ? QStringLiteral("EN")
                  : taal == QLatin1String("EN") ? QStringLiteral("NL")
                                                : taal;
    BewerkBoodschap(item);
}

void Form1::closeMessageEditor()
{
    txtBoodschap->hide();
    txtBoodschap->clear();
    // A hidden editor keeps the focus (it takes Tab for itself): keys typed next would go into
    // it unseen. The control that had the focus before gets it back, or else none has it.
    if (focusBeforeEditor && focusBeforeEditor->isVisible() && focusBeforeEditor->isEnabled())
        focusBeforeEditor->setFocus(Qt::OtherFocusReason);
    else
        txtBoodschap->clearFocus();
    focusBeforeEditor = nullptr;
    ShowMenusBesideBeheer(true);
    modus = vorigeModus;
    setWindowTitle(teksten().titel);
}

void Form1::BewerkBoodschap(BoodItem vBericht)
{
    const QString key = sleutel(berichtTaal, std::to_underlying(vBericht));
    QString text;
    if (db) {
        // With several rows under one key the last one is shown.
        if (const auto stored = orReport(db::TextStore(*db).text(key)))
            text = stored->value_or(QString());
    }

    ShowMenusBesideBeheer(false);
    // Over the whole client area, below the menu bar, whatever the window system's frame takes.
    txtBoodschap->setGeometry(centralWidget()->rect());
    // A control of the window's own (not the menu bar, which holds it while a menu is used).
    if (QWidget *focused = QApplication::focusWidget();
        !txtBoodschap->isVisible() && focused && centralWidget()->isAncestorOf(focused))
        focusBeforeEditor = focused;
    txtBoodschap->show();
    txtBoodschap->setFocus(Qt::OtherFocusReason);
    txtBoodschap->setPlainText(asEditorText(text));
    // Which text the editor holds, and of which language.
    using lang::UiText;
    const QString which =
        lang::uiText(vBericht == BoodItem::Bericht ? UiText::Bericht : UiText::Ondertekening) +
        QStringLiteral(" (") +
        lang::uiText(berichtTaal == QLatin1String("EN") ? UiText::Engels : UiText::Nederlands) +
        QLatin1Char(')');
    setWindowTitle(teksten().titel + QStringLiteral(" - ") + which);
    txtBoodschap->setAccessibleName(which);
}

void Form1::BewaarBoodschap(BoodItem vRecord)
{
    if (!db)
        return;
    // The first row under the key takes the text; a key without a row stores nothing.
    (void)orReport(db::TextStore(*db).setText(sleutel(berichtTaal, std::to_underlying(vRecord)),
                                              asStoredText(txtBoodschap->toPlainText())));
}

} // namespace cu::ui
