/*
 * Lets the user choose a source of pages, shows what importing it would do to the database, and
 * carries it out on request. A preview reads the source, plans against the database, fills the
 * list and keeps the reading with its options. Storing applies that kept reading with the
 * recipients typed by then, so it needs a successful preview first. Typing another source or
 * changing the subfolder or language choice discards the reading. A busy flag keeps both tasks
 * from overlapping and the dialog from closing meanwhile.
 */
#include "ui/importdialog.h"

#include "app/runtime.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/address.h"
#include "settings/instellingen.h"
#include "ui/dbui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cu::ui
{

// Texts and the language for problem descriptions are fixed here, so a language switch shows in
// the next dialog built. The folder of the settings is the first source offered.
ImportDialog::ImportDialog(db::Database &db, QWidget *parent)
    : QDialog(parent), db_(db),
      english_(lang::isEnglish(settings::instellingen().taal).value_or(false))
{
    setObjectName(u"importDialog"_s);
    setWindowTitle(lang::teksten().titel + u" - "_s + lang::uiText(lang::UiText::ImportTitel));
    auto named = [](QWidget *w, const QString &name) {
        w->setObjectName(name);
        return w;
    };

    source = new QLineEdit(this);
    named(source, u"importSource"_s);
    source->setText(settings::instellingen().dataPad);
    browse = new QPushButton(lang::uiText(lang::UiText::ImportBladeren), this);
    named(browse, u"importBrowse"_s);
    subfolders = new QCheckBox(lang::uiText(lang::UiText::ImportSubmappen), this);
    named(subfolders, u"importSubfolders"_s);
    subfolders->setChecked(true);
    taal = new QComboBox(this);
    named(taal, u"importLanguage"_s);
    taal->addItem(lang::uiText(lang::UiText::Nederlands), u"NL"_s);
    taal->addItem(lang::uiText(lang::UiText::Engels), u"EN"_s);
    // Index 1 is the "EN" item added second; any other stored language selects Dutch.
    taal->setCurrentIndex(settings::instellingen().taal == u"EN" ? 1 : 0);
    addresses = new QLineEdit(this);
    named(addresses, u"importAddresses"_s);
    previewButton = new QPushButton(lang::uiText(lang::UiText::ImportBekijken), this);
    named(previewButton, u"importPreview"_s);
    list = new QTreeWidget(this);
    named(list, u"importList"_s);
    list->setColumnCount(5);
    list->setHeaderLabels(
        {lang::uiText(lang::UiText::ImportWat), lang::uiText(lang::UiText::ImportPagina),
         lang::uiText(lang::UiText::ImportUrl), lang::uiText(lang::UiText::ImportPaginaTaal),
         lang::uiText(lang::UiText::ImportReden)});
    list->setAccessibleName(lang::uiText(lang::UiText::ImportTitel)); // read as the dialog's task
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The reason column gets no width: a tree's header stretches its last section by default.
    list->setColumnWidth(0, 80);
    list->setColumnWidth(1, 260);
    list->setColumnWidth(2, 220);
    list->setColumnWidth(3, 50);
    // No header cut off in either language ("Language" is wider than its column of "NL").
    for (int column = 0; column < 4; ++column)
        list->setColumnWidth(
            column, qMax(list->columnWidth(column), list->header()->sectionSizeHint(column)));
    count = new QLabel(this);
    named(count, u"importCount"_s);
    auto *buttons = new QDialogButtonBox(this);
    addButton = buttons->addButton(lang::uiText(lang::UiText::ImportToevoegen),
                                   QDialogButtonBox::AcceptRole);
    named(addButton, u"importAdd"_s);
    // Stays off until a preview finds something to add or update.
    addButton->setEnabled(false);
    closeButton =
        buttons->addButton(lang::uiText(lang::UiText::ImportSluiten), QDialogButtonBox::RejectRole);
    named(closeButton, u"importClose"_s);

    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(source, 1);
    sourceRow->addWidget(browse);
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto *sourceLabel = new QLabel(lang::uiText(lang::UiText::ImportBron), this);
    sourceLabel->setBuddy(source);
    form->addRow(sourceLabel, sourceRow);
    form->addRow(subfolders);
    auto *taalLabel = new QLabel(lang::uiText(lang::UiText::ImportTaal), this);
    taalLabel->setBuddy(taal);
    form->addRow(taalLabel, taal);
    auto *addressLabel = new QLabel(lang::uiText(lang::UiText::ImportAdressen), this);
    addressLabel->setBuddy(addresses);
    form->addRow(addressLabel, addresses);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(previewButton, 0, Qt::AlignLeft);
    layout->addWidget(list, 1);
    layout->addWidget(count);
    layout->addWidget(buttons);
    resize(720, 520);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, lang::uiText(lang::UiText::ImportTitel), source->text());
        if (!dir.isEmpty())
            source->setText(QDir::toNativeSeparators(dir));
    });
    connect(previewButton, &QPushButton::clicked, this, &ImportDialog::preview);
    // Connected to the button itself, not to the box's accepted signal, so adding leaves the
    // dialog open for the result or another source.
    connect(addButton, &QPushButton::clicked, this, &ImportDialog::store);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(source, &QLineEdit::textEdited, this, &ImportDialog::forget);
    connect(source, &QLineEdit::returnPressed, this, &ImportDialog::preview);
    connect(subfolders, &QCheckBox::toggled, this, &ImportDialog::forget);
    // The addresses field has no such connection: store() reads it afresh, so editing it keeps the
    // preview.
    connect(taal, &QComboBox::currentIndexChanged, this, &ImportDialog::forget);
}

// Escape, the Close button and closing the window all come here. While work is under way they are
// ignored, because preview() or store() is still using this object.
void ImportDialog::reject()
{
    if (!busy_)
        QDialog::reject();
}

import::Options ImportDialog::options() const {import::Options o;
// The recipients are not filled in here; store() adds them to its own copy.
o.subfolders = subfolders->isChecked();
o.http = settings::instellingen().httpAdres;
// The item's data, "NL" or "EN", not the translated caption.
o.taal = taal->currentData().toString();
return o;
} // namespace cu::ui

// Without a reading store() returns at once, so planned_ may keep its old value: it is only used
// together with reading_.
void ImportDialog::forget()
{
    reading_.reset();
    list->clear();
    count->clear();
    addButton->setEnabled(false);
}

// Calls must come in pairs, as override cursors stack: one busy(true) without its busy(false)
// would leave the wait cursor on. Both callers switch off before showing a message.
void ImportDialog::busy(bool on)
{
    busy_ = on;
    previewButton->setEnabled(!on);
    browse->setEnabled(!on);
    // Enabled again by what comes of the work.
    addButton->setEnabled(false);
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ImportDialog::preview()
{
    // A sitemap on the web is fetched with the window's events handled meanwhile.
    if (busy_)
        return;
    // Done before any check, so an empty or failing source leaves an empty list and nothing to
    // add.
    forget();
    const QString from = source->text().trimmed();
    if (from.isEmpty())
        return;
    busy(true);
    // Taken once, so that reading, planning and the later store() work with the same choices.
    const import::Options o = options();
    import::Reading reading = import::read(from, o);
    // Planned before reading.fatal is looked at, so both steps fall within one busy period; a
    // database error is then reported ahead of an unreadable source.
    auto planned = import::plan(db_, reading, o);
    busy(false);
    if (!planned) {
        reportError(planned.error());
        return;
    }
    if (reading.fatal) {
        messageBoxes().show(lang::uiText(lang::UiText::ImportOnleesbaar) +
                                import::describe(*reading.fatal, english_),
                            lang::teksten().titel);
        return;
    }
    // Holds back repainting while the rows are added. No return may come between here and the call
    // that turns it on again.
    list->setUpdatesEnabled(false);
    for (const import::Step &step : planned->steps) {
        const lang::UiText what =
            step.action == import::Step::Action::Add      ? lang::UiText::ImportErbij
            : step.action == import::Step::Action::Update ? lang::UiText::ImportBijwerken
                                                          : lang::UiText::ImportOverslaan;
        const db::Page &page = step.entry.page;
        const QString reason =
            step.skipped ? import::describe(*step.skipped, step.detail, english_) : QString();
        auto *item = new QTreeWidgetItem(list, {lang::uiText(what), page.locatie + page.naam,
                                                page.url, page.taal.value_or(QString()), reason});
        // The full reason as a tooltip, since the column may be too narrow for it.
        item->setToolTip(4, reason);
    }
    // Refused entries have no page to show: the second column tells where in the source they
    // stood, and URL and language stay empty.
    for (const import::Notice &n : planned->refused) {
        const QString reason = import::describe(n.problem, n.detail, english_);
        auto *item = new QTreeWidgetItem(list, {lang::uiText(lang::UiText::ImportGeweigerd),
                                                import::placeOf(n.where, n.line),
                                                {},
                                                {},
                                                reason});
        item->setToolTip(4, reason);
    }
    list->setUpdatesEnabled(true);
    // Each arg() fills the lowest numbered marker left, so the order here must match the numbering
    // in the text.
    count->setText(lang::uiText(lang::UiText::ImportTelling)
                       .arg(planned->added)
                       .arg(planned->updated)
                       .arg(planned->skipped)
                       .arg(planned->refused.size()));
    // Reached only when reading and planning both succeeded; from here store() has something to
    // work with.
    planned_ = o;
    reading_ = std::move(reading);
    // With 0 added, 2 updated and 5 skipped the button comes on; with skipped or refused entries
    // alone it stays off.
    addButton->setEnabled(planned->added + planned->updated > 0);
}

void ImportDialog::store()
{
    if (busy_ || !reading_)
        return;
    static const QRegularExpression separators(u"[\\s,;]+"_s);
    // A run of separators counts as one: "a, b;;c" gives three parts, and a field of only spaces
    // gives an empty list.
    const QStringList given = addresses->text().split(separators, Qt::SkipEmptyParts);
    // The first part that is no mail address stops the whole import before the database is
    // touched.
    for (const QString &a : given) {
        if (mail::isMailAddress(a))
            continue;
        messageBoxes().show(lang::uiText(lang::UiText::GeenAdres) + a, lang::teksten().titel);
        addresses->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page without addresses warns nobody; a table's rows bring their own.
    if (given.isEmpty() && !reading_->table) {
        messageBoxes().show(lang::uiText(lang::UiText::ImportGeenAdres), lang::teksten().titel);
        addresses->setFocus(Qt::OtherFocusReason);
        return;
    }
    import::Options o = planned_;
    // Set on the copy, so planned_ stays as previewed and a retry after a failure can use other
    // addresses.
    o.ontvangers = given;
    busy(true);
    const auto done = import::apply(db_, *reading_, o);
    busy(false);
    if (!done) {
        reportError(done.error());
        addButton->setEnabled(true); // nothing was stored: the list shown still stands
        return;
    }
    // Logs the steps apply() returned rather than those previewed; skipped pages get no line.
    for (const import::Step &step : done->steps) {
        if (step.action == import::Step::Action::Add)
            log::SchrijfLog(step.entry.page.locatie + step.entry.page.naam +
                            lang::teksten().txtToegevoegd);
        else if (step.action == import::Step::Action::Update)
            log::SchrijfLog(step.entry.page.locatie + step.entry.page.naam +
                            lang::teksten().txtGewijzigd);
    }
    // Must come before the result is shown, as it clears the count label. It also drops the
    // reading, so a second click cannot store it again.
    forget();
    count->setText(lang::uiText(lang::UiText::ImportToegevoegd).arg(done->added));
}

} // namespace cu::ui
