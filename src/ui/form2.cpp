#include "ui/form2.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "mail/password.h"
#include "mail/security.h"
#include "settings/instellingen.h"
#include "ui/form1.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

namespace cu::ui
{

using lang::teksten;
using settings::instellingen;

namespace
{

// Joins a base and a number into an object name or design text: name("Text", 3) gives "Text3". The
// base is read as Latin-1.
QString name(const char *base, int index)
{
    return QString::fromLatin1(base) + QString::number(index);
}

} // namespace

Form2::Form2(Form1 &owner)
    : QMainWindow(&owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      owner_(owner)
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);

    dummyMenu = menuBar()->addMenu(QStringLiteral("&Beheer"));
    dummyMenu->setObjectName(QStringLiteral("dummy1"));
    dummy1 = dummyMenu->menuAction();
    beheer[1] = dummyMenu->addAction(QStringLiteral("&Bewaren"));
    beheer[1]->setObjectName(QStringLiteral("beheer1"));
    beheer[2] = dummyMenu->addAction(QStringLiteral("&Annuleer"));
    beheer[2]->setObjectName(QStringLiteral("beheer2"));
    beheer[2]->setShortcut(Qt::Key_Escape);
    for (int i = 1; i <= 2; ++i)
        connect(beheer[i], &QAction::triggered, this, [this, i] { beheer_Click(i); });

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    auto frame = [client](int number, int top, int height) {
        auto *f = new QGroupBox(name("Frame", number), client);
        f->setObjectName(name("Frame", number));
        Form1::place(f, 0, top, 5175, height);
        return f;
    };
    // The six fields one below the other, each row as high as the field, so that none covers
    // the next at any scale; the frames below move down by what that adds to the design.
    constexpr int kFieldRow = 300;
    constexpr int kFieldsGrow = 6 * (kFieldRow - 240);
    Frame1 = frame(1, 0, 1815 + kFieldsGrow);
    const int labelWidths[] = {0, 1575, 1095, 1215, 1575, 1455, 975};
    for (int i = 1; i <= 6; ++i) {
        Label[i] = new QLabel(name("Label", i), Frame1);
        Label[i]->setObjectName(name("Label", i));
        Form1::place(Label[i], 240, kFieldRow * i, labelWidths[i], 255);
    }
    for (int i = 1; i <= 6; ++i) {
        Text[i] = new QLineEdit(Frame1);
        Text[i]->setObjectName(name("Text", i));
        // Whole pixels: the row's height where 285 twips would reach into the next row.
        const int top = tw(kFieldRow * i);
        Text[i]->setGeometry(tw(1800), top, tw(2895), qMin(tw(285), tw(kFieldRow * (i + 1)) - top));
        Text[i]->installEventFilter(this);
        Label[i]->setBuddy(Text[i]); // read by its caption, not the frame's title
    }

    auto option = [](QGroupBox *in, int number, int left, int width) {
        auto *o = new QRadioButton(name("Option", number), in);
        o->setObjectName(name("Option", number));
        Form1::place(o, left, 240, width, 375);
        return o;
    };
    // The check frame has a second row for the content mode and a third for showing the change;
    // the frames below move down by as much.
    constexpr int kCheckRows = 600;
    int top = 1800 + kFieldsGrow;
    Frame2 = frame(2, top, 735 + kCheckRows);
    Option1 = option(Frame2, 1, 480, 1815);
    Option2 = option(Frame2, 2, 2640, 2055);
    // Controls added since the design keep the design texts they always had, which show while
    // no language's captions are set.
    byContent = new QRadioButton(QStringLiteral("Option5"), Frame2);
    byContent->setObjectName(QStringLiteral("byContent"));
    Form1::place(byContent, 480, 600, 1815, 375);
    showChange = new QCheckBox(QStringLiteral("Check2"), Frame2);
    showChange->setObjectName(QStringLiteral("showChange"));
    Form1::place(showChange, 480, 960, 4455, 255);
    top += 720 + kCheckRows;
    Frame3 = frame(3, top, 735);
    Option3 = option(Frame3, 3, 480, 1935);
    Option4 = option(Frame3, 4, 2640, 2055);
    // The logging frame has a second row, for the summary after every check.
    constexpr int kLogRows = 240;
    top += 720;
    Frame4 = frame(4, top, 615 + kLogRows);
    Check1 = new QCheckBox(QStringLiteral("Check1"), Frame4);
    Check1->setObjectName(QStringLiteral("Check1"));
    Form1::place(Check1, 480, 240, 1695, 255);
    summary = new QCheckBox(QStringLiteral("summary"), Frame4);
    summary->setObjectName(QStringLiteral("summary"));
    Form1::place(summary, 480, 480, 4455, 255);
    // Mail delivery in a frame of its own: retrying undelivered warnings (a caption of two lines)
    // and one message per recipient.
    top += 615 + kLogRows;
    deliveryFrame = new QGroupBox(QStringLiteral("deliveryFrame"), client);
    deliveryFrame->setObjectName(QStringLiteral("deliveryFrame"));
    Form1::place(deliveryFrame, 0, top, 5175, 1155);
    retryLater = new QCheckBox(QStringLiteral("Check3"), deliveryFrame);
    retryLater->setObjectName(QStringLiteral("retryLater"));
    Form1::place(retryLater, 480, 300, 4455, 480);
    oneMessagePerRecipient = new QCheckBox(QStringLiteral("oneMessagePerRecipient"), deliveryFrame);
    oneMessagePerRecipient->setObjectName(QStringLiteral("oneMessagePerRecipient"));
    Form1::place(oneMessagePerRecipient, 480, 780, 4455, 255);
    top += 1155;

    makeSecurityFrame(client, top);
    makeComparisonFrame(client, top + kSecurityHeight);

    // Sized to hold every frame below the menu bar; the layout is fixed, so is the size.
    const int frames = tw(top + kSecurityHeight + kComparisonHeight);
    setFixedSize(tw(5175), menuBar()->sizeHint().height() + frames);
    // A screen too low for it (a small one at a large scale factor) gets the frames scrolling
    // below the menu bar, in a window that fits.
    constexpr int kTitleBar = 40; // room left for the window system's frame
    const QScreen *shownOn = owner.screen();
    const int room = shownOn ? shownOn->availableGeometry().height() - kTitleBar : height();
    if (room < height()) {
        client->setFixedSize(tw(5175), frames);
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(takeCentralWidget());
        setCentralWidget(scroll);
        setFixedSize(tw(5175) + style()->pixelMetric(QStyle::PM_ScrollBarExtent), room);
    }
}

void Form2::Form_Load()
{
    const settings::Instellingen &s = instellingen();
    TaalSetup(s.taal);
    setWindowTitle(teksten().txtInstellingen);
    CentreerForm(this);
    switch (s.controle) {
    case settings::CheckMode::ByTime:
        Option1->setChecked(true);
        break;
    case settings::CheckMode::BySize:
        Option2->setChecked(true);
        break;
    case settings::CheckMode::ByContent:
        byContent->setChecked(true);
        break;
    }
    showChange->setChecked(s.verschil);
    (s.taal == QLatin1String("NL") ? Option3 : Option4)->setChecked(true);
    if (s.loggen)
        Check1->setChecked(true);
    retryLater->setChecked(s.wachtrij);
    oneMessagePerRecipient->setChecked(s.bundel);
    summary->setChecked(s.samenvatting);
    loadSecurity();
    loadComparison();
    loadedValues_ = shownValues();
}

QStringList Form2::shownValues() const
{
    QStringList values;
    for (int i = 1; i <= 6; ++i)
        values << Text[i]->text();
    for (const QLineEdit *field : {userName, password, passwordFile, caFile})
        values << field->text();
    values << ignoreLines->toPlainText();
    for (const QAbstractButton *choice : findChildren<QAbstractButton *>())
        values << choice->objectName() + (choice->isChecked() ? u"=1" : u"=0");
    return values;
}

// A window that is not visible, such as one already closed and waiting for deletion, reports no
// edits.
bool Form2::hasUnsavedEdits() const
{
    return isVisible() && shownValues() != loadedValues_;
}

// Works on a copy of the record, so a refusal leaves the settings untouched. Only the mail server
// and the security fields are overlaid, as the checks concern mail. Problems are collected and put
// in one question; any answer but Yes stops the save.
bool Form2::problemsAccepted()
{
    settings::Instellingen candidate = instellingen();
    candidate.mailserver = Text[1]->text();
    saveSecurity(candidate);
    using lang::UiText;
    QStringList problems;
    if (mail::namesBadPort(candidate.mailserver))
        problems << lang::uiText(UiText::PoortOngeldig) + candidate.mailserver;
    // An empty path means that no password file is used, so there is nothing to read.
    if (!candidate.wachtwoordbestand.isEmpty()) {
        if (const auto read = mail::readPasswordFile(candidate.wachtwoordbestand); !read)
            problems << lang::uiText(UiText::WachtwoordbestandFout) + read.error().reason;
    }
    if (const auto plan = mail::Security::fromSettings(candidate); !plan)
        problems << lang::uiText(UiText::GeenMail) + plan.error();
    if (problems.isEmpty())
        return true;
    return messageBoxes().ask(problems.join(u"\n\n") + u"\n\n" + lang::uiText(UiText::TochBewaren),
                              teksten().titel, false) == MessageBoxes::Answer::Yes;
}

void Form2::TaalSetup(const QString &taal)
{
    if (const std::optional<bool> english = lang::isEnglish(taal)) {
        using C = lang::DialogCaption;
        const auto caption = [english](C id) { return lang::dialogCaption(id, *english); };
        dummy1->setText(caption(C::Dummy1));
        beheer[1]->setText(caption(C::Beheer1));
        beheer[2]->setText(caption(C::Beheer2));
        Frame1->setTitle(caption(C::Frame1));
        Frame2->setTitle(caption(C::Frame2));
        Frame3->setTitle(caption(C::Frame3));
        Frame4->setTitle(caption(C::Frame4));
        Label[1]->setText(caption(C::Label1));
        Label[2]->setText(caption(C::Label2));
        Label[3]->setText(caption(C::Label3));
        Label[4]->setText(caption(C::Label4));
        Label[5]->setText(caption(C::Label5));
        Label[6]->setText(caption(C::Label6));
        Option1->setText(caption(C::Option1));
        Option2->setText(caption(C::Option2));
        byContent->setText(caption(C::ByContent));
        showChange->setText(caption(C::ShowChange));
        Option3->setText(caption(C::Option3));
        Option4->setText(caption(C::Option4));
        Check1->setText(caption(C::Check1));
        retryLater->setText(caption(C::RetryLater));
        oneMessagePerRecipient->setText(caption(C::OneMessagePerRecipient));
        deliveryFrame->setTitle(caption(C::DeliveryFrame));
        summary->setText(caption(C::Summary));
        securityCaptions(*english);
        comparisonCaptions(*english);
    }
    const settings::Instellingen &s = instellingen();
    Text[1]->setText(s.mailserver);
    Text[2]->setText(s.domain);
    Text[3]->setText(s.afzender);
    Text[4]->setText(s.httpAdres);
    Text[5]->setText(s.dataPad);
    Text[6]->setText(s.databasePad);
    // Long paths show from their start.
    for (int i = 1; i <= 6; ++i)
        Text[i]->setCursorPosition(0);
}

void Form2::beheer_Click(int index)
{
    if (index == 1) {
        // Nothing is changed unless the user wants these settings as they are.
        if (!problemsAccepted())
            return;
        settings::Instellingen &s = instellingen();
        if (!saveComparison(s))
            return;
        // Written under the logging state that held before this save.
        log::SchrijfLog(teksten().txtInstellingenGewijzigd);
        if (Option1->isChecked())
            s.controle = settings::CheckMode::ByTime;
        else if (Option2->isChecked())
            s.controle = settings::CheckMode::BySize;
        else if (byContent->isChecked())
            s.controle = settings::CheckMode::ByContent;
        if (Option3->isChecked())
            s.taal = QStringLiteral("NL");
        else if (Option4->isChecked())
            s.taal = QStringLiteral("EN");
        const QString separator = dirSeparator();
        if (!Text[6]->text().endsWith(separator))
            Text[6]->setText(Text[6]->text() + separator);
        s.mailserver = Text[1]->text();
        s.domain = Text[2]->text();
        s.afzender = Text[3]->text();
        s.httpAdres = Text[4]->text();
        s.dataPad = Text[5]->text();
        s.databasePad = Text[6]->text();
        s.loggen = Check1->isChecked();
        s.verschil = showChange->isChecked();
        s.wachtrij = retryLater->isChecked();
        s.bundel = oneMessagePerRecipient->isChecked();
        s.samenvatting = summary->isChecked();
        saveSecurity(s);
        if (const auto saved = settings::Store().save(s); !saved) {
            // Stays open, in the language it shows, so that nothing typed is lost and Save can be
            // tried again; the record keeps the values for the next save.
            const QString text = teksten().txtInstellingenNietBewaard + saved.error().reason;
            log::SchrijfLog(text);
            messageBoxes().show(text, teksten().titel);
            return;
        }
        storePassword(s);
        loadedValues_ = shownValues();
        lang::ZetTaal(s.taal, &owner_);
        close();
    } else if (index == 2) {
        close();
    }
}

// Watches the six numbered fields, which had the filter installed in the constructor. The event is
// passed on rather than consumed, so the field still does its own focus handling.
bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        for (int i = 1; i <= 6; ++i) {
            if (watched == Text[i])
                owner_.SelecteerAlles();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace cu::ui
