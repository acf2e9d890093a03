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

namespace
{

enum class Text {
    Title,
    Source,
    Browse,
    Subfolders,
    Language,
    Addresses,
    Preview,
    Add,
    Close,
    What,
    Page,
    Url,
    PageLanguage,
    Reason,
    ToAdd,
    ToUpdate,
    ToSkip,
    Refused,
    Counts,
    Added,
    NoAddress,
    Unreadable,
};

QString text(Text t, bool english)
{
    struct Pair {
        const char16_t *nl;
        const char16_t *en;
    };
    static constexpr Pair texts[] = {
        {u"Map toevoegen", u"Add folder"},
        {u"&Map, sitemap (bestand of adres) of .csv-bestand:",
         u"&Folder, sitemap (file or address) or .csv file:"},
        {u"&Bladeren…", u"&Browse…"},
        {u"Met s&ubmappen", u"With &subfolders"},
        {u"&Taal als de pagina er geen noemt:", u"&Language where a page names none:"},
        {u"&Adressen voor elke toegevoegde pagina (gescheiden door spaties):",
         u"&Addresses for every page added (separated by spaces):"},
        {u"B&ekijken", u"&Preview"},
        {u"T&oevoegen", u"A&dd"},
        {u"&Sluiten", u"&Close"},
        {u"Wat", u"What"},
        {u"Pagina", u"Page"},
        {u"URL", u"URL"},
        {u"Taal", u"Language"},
        {u"Reden", u"Reason"},
        {u"toevoegen", u"add"},
        {u"bijwerken", u"update"},
        {u"overslaan", u"skip"},
        {u"geweigerd", u"refused"},
        {u"%1 toevoegen, %2 bijwerken, %3 overslaan, %4 geweigerd",
         u"%1 to add, %2 to update, %3 to skip, %4 refused"},
        {u"%1 pagina's toegevoegd.", u"%1 pages added."},
        {u"Vul minstens één adres in voor de pagina's die erbij komen.",
         u"Fill in at least one address for the pages to be added."},
        {u"De bron is niet te lezen: ", u"The source cannot be read: "},
    };
    static_assert(std::size(texts) == static_cast<std::size_t>(Text::Unreadable) + 1);
    const Pair &p = texts[static_cast<int>(t)];
    return QString::fromUtf16(english ? p.en : p.nl);
}

} // namespace

ImportDialog::ImportDialog(db::Database &db, QWidget *parent)
    : QDialog(parent), db_(db),
      english_(lang::isEnglish(settings::instellingen().taal).value_or(false))
{
    setObjectName(u"importDialog"_s);
    setWindowTitle(lang::teksten().titel + u" - "_s + text(Text::Title, english_));
    auto named = [](QWidget *w, const QString &name) {
        w->setObjectName(name);
        return w;
    };

    source = new QLineEdit(this);
    named(source, u"importSource"_s);
    source->setText(settings::instellingen().dataPad);
    browse = new QPushButton(text(Text::Browse, english_), this);
    named(browse, u"importBrowse"_s);
    subfolders = new QCheckBox(text(Text::Subfolders, english_), this);
    named(subfolders, u"importSubfolders"_s);
    subfolders->setChecked(true);
    taal = new QComboBox(this);
    named(taal, u"importLanguage"_s);
    taal->addItem(lang::uiText(lang::UiText::Nederlands), u"NL"_s);
    taal->addItem(lang::uiText(lang::UiText::Engels), u"EN"_s);
    taal->setCurrentIndex(settings::instellingen().taal == u"EN" ? 1 : 0);
    addresses = new QLineEdit(this);
    named(addresses, u"importAddresses"_s);
    previewButton = new QPushButton(text(Text::Preview, english_), this);
    named(previewButton, u"importPreview"_s);
    list = new QTreeWidget(this);
    named(list, u"importList"_s);
    list->setColumnCount(5);
    list->setHeaderLabels({text(Text::What, english_), text(Text::Page, english_),
                           text(Text::Url, english_), text(Text::PageLanguage, english_),
                           text(Text::Reason, english_)});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    list->setColumnWidth(0, 80);
    list->setColumnWidth(1, 260);
    list->setColumnWidth(2, 220);
    list->setColumnWidth(3, 50);
    count = new QLabel(this);
    named(count, u"importCount"_s);
    auto *buttons = new QDialogButtonBox(this);
    addButton = buttons->addButton(text(Text::Add, english_), QDialogButtonBox::AcceptRole);
    named(addButton, u"importAdd"_s);
    addButton->setEnabled(false);
    closeButton = buttons->addButton(text(Text::Close, english_), QDialogButtonBox::RejectRole);
    named(closeButton, u"importClose"_s);

    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(source, 1);
    sourceRow->addWidget(browse);
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto *sourceLabel = new QLabel(text(Text::Source, english_), this);
    sourceLabel->setBuddy(source);
    form->addRow(sourceLabel, sourceRow);
    form->addRow(subfolders);
    auto *taalLabel = new QLabel(text(Text::Language, english_), this);
    taalLabel->setBuddy(taal);
    form->addRow(taalLabel, taal);
    auto *addressLabel = new QLabel(text(Text::Addresses, english_), this);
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
        const QString dir =
            QFileDialog::getExistingDirectory(this, text(Text::Title, english_), source->text());
        if (!dir.isEmpty())
            source->setText(QDir::toNativeSeparators(dir));
    });
    connect(previewButton, &QPushButton::clicked, this, &ImportDialog::preview);
    connect(addButton, &QPushButton::clicked, this, &ImportDialog::store);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(source, &QLineEdit::textEdited, this, &ImportDialog::forget);
    connect(source, &QLineEdit::returnPressed, this, &ImportDialog::preview);
    connect(subfolders, &QCheckBox::toggled, this, &ImportDialog::forget);
    connect(taal, &QComboBox::currentIndexChanged, this, &ImportDialog::forget);
}

void ImportDialog::reject()
{
    if (!busy_)
        QDialog::reject();
}

import::Options ImportDialog::options() const {import::Options o;
o.subfolders = subfolders->isChecked();
o.http = settings::instellingen().httpAdres;
o.taal = taal->currentData().toString();
return o;
} // namespace cu::ui

void ImportDialog::forget()
{
    reading_.reset();
    list->clear();
    count->clear();
    addButton->setEnabled(false);
}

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
    forget();
    const QString from = source->text().trimmed();
    if (from.isEmpty())
        return;
    busy(true);
    const import::Options o = options();
    import::Reading reading = import::read(from, o);
    auto planned = import::plan(db_, reading, o);
    busy(false);
    if (!planned) {
        reportError(planned.error());
        return;
    }
    if (reading.fatal) {
        messageBoxes().show(text(Text::Unreadable, english_) +
                                import::describe(*reading.fatal, english_),
                            lang::teksten().titel);
        return;
    }
    list->setUpdatesEnabled(false);
    for (const import::Step &step : planned->steps) {
        const Text what = step.action == import::Step::Action::Add      ? Text::ToAdd
                          : step.action == import::Step::Action::Update ? Text::ToUpdate
                                                                        : Text::ToSkip;
        const db::Page &page = step.entry.page;
        const QString reason =
            step.skipped ? import::describe(*step.skipped, step.detail, english_) : QString();
        auto *item = new QTreeWidgetItem(list, {text(what, english_), page.locatie + page.naam,
                                                page.url, page.taal.value_or(QString()), reason});
        item->setToolTip(4, reason);
    }
    for (const import::Notice &n : planned->refused) {
        QString where = n.where;
        if (n.line > 0)
            where += u':' + QString::number(n.line);
        const QString reason = import::describe(n.problem, n.detail, english_);
        auto *item =
            new QTreeWidgetItem(list, {text(Text::Refused, english_), where, {}, {}, reason});
        item->setToolTip(4, reason);
    }
    list->setUpdatesEnabled(true);
    count->setText(text(Text::Counts, english_)
                       .arg(planned->added)
                       .arg(planned->updated)
                       .arg(planned->skipped)
                       .arg(planned->refused.size()));
    planned_ = o;
    reading_ = std::move(reading);
    addButton->setEnabled(planned->added + planned->updated > 0);
}

void ImportDialog::store()
{
    if (busy_ || !reading_)
        return;
    static const QRegularExpression separators(u"[\\s,;]+"_s);
    const QStringList given = addresses->text().split(separators, Qt::SkipEmptyParts);
    for (const QString &a : given) {
        if (mail::isMailAddress(a))
            continue;
        messageBoxes().show(lang::uiText(lang::UiText::GeenAdres) + a, lang::teksten().titel);
        addresses->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page without addresses warns nobody; a table's rows bring their own.
    if (given.isEmpty() && !reading_->table) {
        messageBoxes().show(text(Text::NoAddress, english_), lang::teksten().titel);
        addresses->setFocus(Qt::OtherFocusReason);
        return;
    }
    import::Options o = planned_;
    o.ontvangers = given;
    busy(true);
    const auto done = import::apply(db_, *reading_, o);
    busy(false);
    if (!done) {
        reportError(done.error());
        addButton->setEnabled(true); // nothing was stored: the list shown still stands
        return;
    }
    for (const import::Step &step : done->steps) {
        if (step.action == import::Step::Action::Add)
            log::SchrijfLog(step.entry.page.locatie + step.entry.page.naam +
                            lang::teksten().txtToegevoegd);
        else if (step.action == import::Step::Action::Update)
            log::SchrijfLog(step.entry.page.locatie + step.entry.page.naam +
                            lang::teksten().txtGewijzigd);
    }
    forget();
    count->setText(text(Text::Added, english_).arg(done->added));
}

} // namespace cu::ui
