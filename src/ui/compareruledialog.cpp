/*
 * Edits the comparison rule of one page and stores it in the database. The constructor looks up
 * the page's location and name and fills the fields from the stored rule. From then on each edit
 * runs checkFields(), and both the preview and the save pass through that same check before they
 * use the fields. The preview hands the rule as typed to the comparison without touching the
 * database. While it runs, busy_ holds off a second preview, a save and closing.
 */
#include "ui/compareruledialog.h"

#include "check/showntext.h"
#include "check/textrule.h"
#include "db/comparestore.h"
#include "db/stores.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cu::ui
{
namespace
{

// The values index the table in text(), so both keep the same order: Titel is 0 and takes the
// first row, Menu is 12 and takes the thirteenth. A new value needs its row at the same place.
enum class T {
    Titel,
    Wijze,
    Standaard,
    Bron,
    Tekst,
    Deel,
    Negeer,
    Opmerking,
    Tonen,
    Bewaren,
    Annuleer,
    Geweigerd,
    Menu,
};

// The dialog's texts, Dutch and English.
QString text(T id)
{
    static const std::pair<const char16_t *, const char16_t *> texts[] = {
        {u"Vergelijking van %1", u"Comparison of %1"},
        {u"&Vergelijken", u"&Compare"},
        {u"zoals ingesteld (%1)", u"as set (%1)"},
        {u"de bron (de bytes)", u"the source (the bytes)"},
        {u"de tekst die een lezer ziet", u"the text a reader sees"},
        {u"&Deel (CSS)", u"&Part (CSS)"},
        {u"&Negeer regels", u"&Ignore lines"},
        {u"Geldt bij de controle op inhoud. Deel: bijvoorbeeld main, #inhoud, article .tekst, "
         u"div.nieuws > p, h1, .prijs. Negeer: een reguliere expressie per regel, zoals "
         u"^Bijgewerkt op of \\d+ bezoekers.",
         u"Applies to the check by content. Part: for instance main, #inhoud, article .tekst, "
         u"div.nieuws > p, h1, .prijs. Ignore: a regular expression per line, such as "
         u"^Updated on or \\d+ visitors."},
        {u"&Tonen", u"&Show"},
        {u"&Bewaren", u"&Save"},
        {u"&Annuleer", u"&Cancel"},
        {u"Niet bewaard: ", u"Not saved: "},
        {u"V&ergelijking…", u"C&omparison…"},
    };
    const auto &pair = texts[static_cast<int>(id)];
    // Read at every call, so a changed language shows in the next text asked for. A language that
    // isEnglish() gives no answer for reads as Dutch.
    const bool english = lang::isEnglish(settings::instellingen().taal).value_or(false);
    return QString::fromUtf16(english ? pair.second : pair.first);
}

} // namespace

QString CompareRuleDialog::menuText()
{
    return text(T::Menu);
}

CompareRuleDialog::CompareRuleDialog(db::Database &db, qint64 page, QWidget *parent)
    : QDialog(parent), db_(db), page_(page)
{
    setObjectName(u"compareRuleDialog"_s);
    db::StoredRule rule;
    // Two levels: the outer one is empty after a database failure, which orReport() has already
    // reported, the inner one when there is no such page. Either way the dialog still opens, with
    // location and name empty.
    if (auto found = orReport(db::PageStore(db).find(page)); found && *found) {
        locatie_ = (*found)->locatie;
        naam_ = (*found)->naam;
    }
    if (auto stored = orReport(db::CompareStore(db).find(page)); stored && *stored)
        rule = **stored;
    setWindowTitle(text(T::Titel).arg(locatie_ + naam_));

    wijze = new QComboBox(this);
    wijze->setObjectName(u"wijze"_s);
    const QString standaard =
        settings::instellingen().vergelijk == u"tekst" ? text(T::Tekst) : text(T::Bron);
    // The empty data marks the choice to follow the general setting; it is what save() stores as
    // wijze.
    wijze->addItem(text(T::Standaard).arg(standaard), QString());
    wijze->addItem(text(T::Bron), u"bron"_s);
    wijze->addItem(text(T::Tekst), u"tekst"_s);
    // findData() gives -1 for a value not in the list, which becomes 0, the default entry; a
    // stored "tekst" gives 2.
    wijze->setCurrentIndex(std::max(0, wijze->findData(rule.wijze)));
    deel = new QLineEdit(rule.deel, this);
    deel->setObjectName(u"deel"_s);
    deelReason = new QLabel(this);
    deelReason->setObjectName(u"deelReason"_s);
    deelReason->setWordWrap(true);
    negeer = new QPlainTextEdit(rule.negeer, this);
    negeer->setObjectName(u"negeer"_s);
    // Tab leaves the field instead of typing a tab, so the keyboard reaches the controls after it.
    negeer->setTabChangesFocus(true);
    negeer->setFixedHeight(negeer->fontMetrics().lineSpacing() * 5);
    negeerReason = new QLabel(this);
    negeerReason->setObjectName(u"negeerReason"_s);
    negeerReason->setWordWrap(true);
    for (QLabel *reason : {deelReason, negeerReason}) {
        QPalette p = reason->palette();
        p.setColor(QPalette::WindowText, Qt::darkRed);
        reason->setPalette(p);
        reason->hide();
    }
    auto *note = new QLabel(text(T::Opmerking), this);
    note->setObjectName(u"compareNote"_s);
    note->setWordWrap(true);
    showButton = new QPushButton(text(T::Tonen), this);
    showButton->setObjectName(u"showCompared"_s);
    shown = new QPlainTextEdit(this);
    shown->setObjectName(u"shownText"_s);
    shown->setReadOnly(true);
    shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The ampersand only marks the shortcut key on the button and has no place in a name read
    // aloud.
    shown->setAccessibleName(text(T::Tonen).remove(u'&'));

    auto *form = new QFormLayout;
    form->addRow(text(T::Wijze), wijze);
    form->addRow(text(T::Deel), deel);
    form->addRow(QString(), deelReason);
    form->addRow(text(T::Negeer), negeer);
    form->addRow(QString(), negeerReason);
    auto *buttons = buttons_ = new QDialogButtonBox(this);
    buttons->addButton(text(T::Bewaren), QDialogButtonBox::AcceptRole)->setObjectName(u"save"_s);
    buttons->addButton(text(T::Annuleer), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(showButton, 0, Qt::AlignLeft);
    layout->addWidget(shown, 1);
    layout->addWidget(buttons);
    resize(640, 520);

    connect(deel, &QLineEdit::textChanged, this, [this] { checkFields(); });
    connect(negeer, &QPlainTextEdit::textChanged, this, [this] { checkFields(); });
    connect(showButton, &QPushButton::clicked, this, [this] { show_(); });
    // A refused field or a failed store leaves the dialog open with what was typed.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The stored texts were set before the signals were connected, so they are checked once here.
    checkFields();
}

bool CompareRuleDialog::checkFields() const
{
    // Trimmed as in show_() and save(), so the part checked is the part compared and stored.
    const auto part = check::PartSelector::parse(deel->text().trimmed());
    deelReason->setText(part ? QString() : part.error());
    deelReason->setVisible(!part);
    // Checked even when the part is refused, so both reasons can show at once.
    const auto ignore = check::IgnoreLines::compile(check::patternLines(negeer->toPlainText()));
    negeerReason->setText(ignore ? QString() : ignore.error());
    negeerReason->setVisible(!ignore);
    return part && ignore;
}

void CompareRuleDialog::show_()
{
    if (busy_ || !checkFields())
        return;
    // Set before the comparison starts, because events handled during the wait can call back into
    // this dialog.
    busy_ = true;
    showButton->setEnabled(false);
    buttons_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto compared = check::comparedNow(
        locatie_, naam_,
        {wijze->currentData().toString(), deel->text().trimmed(), negeer->toPlainText()});
    QApplication::restoreOverrideCursor();
    busy_ = false;
    showButton->setEnabled(true);
    buttons_->setEnabled(true);
    // A failure puts its reason where the compared text would stand.
    shown->setPlainText(compared ? QString::fromUtf8(*compared) : compared.error());
}

void CompareRuleDialog::reject()
{
    // Escape and the window's close button end up here too, so disabling the buttons alone would
    // not keep the dialog open.
    if (!busy_)
        QDialog::reject();
}

bool CompareRuleDialog::save()
{
    if (busy_ || !checkFields())
        return false;
    // Patterns of nothing but blank lines are stored as an empty text.
    const db::StoredRule rule{wijze->currentData().toString(), deel->text().trimmed(),
                              negeer->toPlainText().trimmed()};
    return orReport(db::CompareStore(db_).store(page_, rule));
}

} // namespace cu::ui
