#include "ui/form1.h"

#include "app/maker.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "app/wacht.h"
#include "check/changecheck.h"
#include "db/database.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "ui/compareruledialog.h"
#include "ui/form2.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>

namespace cu::ui
{

using lang::Caption;
using lang::teksten;
using settings::instellingen;

// There are 1440 twips to the inch, so at 96 dpi 15 twips make one pixel: 5370 gives 358 and 255
// gives 17. Without a screen 96 dpi is assumed.
int tw(int twips)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

// Works on a copy, so the application's own font keeps its size. A size in points grows with the
// screen resolution just as tw() does, which keeps text and controls in proportion.
QFont designFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

namespace
{

// Moves the window so that its outer frame is centred in the area.
void centreIn(QWidget *window, const QRect &area)
{
    // Both the frame size and the position given to move() count the window's frame. An outer
    // width of 358 in an area 1920 wide starts at 781; a window larger than the area gets a start
    // before its edge.
    const QSize outer = window->frameGeometry().size();
    window->move(area.left() + (area.width() - outer.width()) / 2,
                 area.top() + (area.height() - outer.height()) / 2);
}

} // namespace

// The rectangle is relative to the control's parent, which for the option buttons is Frame1 and
// not the client area.
void Form1::place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(tw(left), tw(top), tw(width), tw(height));
}

Form1::Form1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    buildMenus();
    buildControls();
    // Design place and outer size; the load gives the window its start-up size.
    setGeometry(tw(3360), tw(2220), tw(5250), tw(2940));
}

// Defined here because the header only declares Database and ChangeCheck, and the unique_ptr
// members need the full types to delete them. changeCheck is declared after db and so goes first,
// before the database it was made with.
Form1::~Form1() = default;

void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // An item is named by its array and place ("appl4") and clicks its array's handler.
    auto item = [this]<typename Item>(QMenu *menu, const char *array, Item id,
                                      const QString &caption, void (Form1::*click)(Item)) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(array) + QString::number(std::to_underlying(id)));
        connect(a, &QAction::triggered, this, [this, click, id] { (this->*click)(id); });
        return a;
    };
    auto separator = [](QMenu *menu, const QString &name) {
        menu->addSeparator()->setObjectName(name);
    };
    // Opening a drop-down menu is the click on its top-level entry.
    auto dropDown = [this, bar](Menu id, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QStringLiteral("dummy") + QString::number(std::to_underlying(id)));
        connect(menu, &QMenu::aboutToShow, this, [this, id] { dummy_Click(id); });
        dummy[id] = menu->menuAction();
        return menu;
    };

    QMenu *beheer = dropDown(Menu::Beheer, QStringLiteral("&Beheer"));
    const auto applItem = [&](ApplItem id, const QString &caption) {
        appl[id] = item(beheer, "appl", id, caption, &Form1::appl_Click);
    };
    applItem(ApplItem::Nieuw, QStringLiteral("&Nieuw"));
    applItem(ApplItem::Muteren, QStringLiteral("&Muteren"));
    separator(beheer, QStringLiteral("appl3"));
    applItem(ApplItem::Bewaar, QStringLiteral("&Bewaar"));
    applItem(ApplItem::Verwijder, QStringLiteral("&Verwijder"));
    cancelEdit = beheer->addAction(lang::uiText(lang::UiText::AnnuleerItem));
    cancelEdit->setObjectName(QStringLiteral("cancelEdit"));
    // Escape that no control takes (a field, the text editor) reaches the window's menu.
    cancelEdit->setShortcut(Qt::Key_Escape);
    connect(cancelEdit, &QAction::triggered, this, [this] { cancelEditing(); });
    separator(beheer, QStringLiteral("appl6"));
    applItem(ApplItem::Waarschuwen, QStringLiteral("&Waarschuwen"));
    applItem(ApplItem::Pagina, QStringLiteral("&Pagina"));
    addFolder = beheer->addAction(lang::uiText(lang::UiText::MapToevoegen));
    addFolder->setObjectName(QStringLiteral("addFolder"));
    connect(addFolder, &QAction::triggered, this, [this] { openImport(); });
    compareRule = beheer->addAction(CompareRuleDialog::menuText());
    compareRule->setObjectName(QStringLiteral("compareRule"));
    connect(compareRule, &QAction::triggered, this, [this] { openCompareRule(); });
    separator(beheer, QStringLiteral("appl9"));
    applItem(ApplItem::Stoppen, QStringLiteral("&Stoppen"));

    // Controleer has no items: choosing it on the menu bar runs the check.
    dummy[Menu::Controleer] = bar->addAction(QStringLiteral("&Controleer"));
    dummy[Menu::Controleer]->setObjectName(QStringLiteral("dummy2"));
    connect(dummy[Menu::Controleer], &QAction::triggered, this,
            [this] { dummy_Click(Menu::Controleer); });

    QMenu *instelling = dropDown(Menu::Instelling, QStringLiteral("&Instelling"));
    instel[InstelItem::Applicatie] = item(instelling, "instel", InstelItem::Applicatie,
                                          QStringLiteral("&Applicatie"), &Form1::instel_Click);
    QMenu *boodMenu = instelling->addMenu(QStringLiteral("&Boodschappen"));
    boodMenu->setObjectName(QStringLiteral("instel5menu"));
    instel[InstelItem::Boodschappen] = boodMenu->menuAction();
    instel[InstelItem::Boodschappen]->setObjectName(QStringLiteral("instel5"));
    bood[BoodItem::Bericht] =
        item(boodMenu, "bood", BoodItem::Bericht, QStringLiteral("&Bericht"), &Form1::bood_Click);
    bood[BoodItem::Ondertekening] = item(boodMenu, "bood", BoodItem::Ondertekening,
                                         QStringLiteral("&Ondertekening"), &Form1::bood_Click);
    boodMenu->addSeparator()->setObjectName(QStringLiteral("bood3"));
    for (BoodItem id : {BoodItem::Bericht, BoodItem::Ondertekening}) {
        QAction *a = boodMenu->addAction(QString());
        a->setObjectName(QStringLiteral("bood%1").arg(std::to_underlying(id) + 3));
        connect(a, &QAction::triggered, this, [this, id] { editOtherLanguage(id); });
        boodOther.at(std::to_underlying(id)) = a;
    }
    instel[InstelItem::Logbestand] = item(instelling, "instel", InstelItem::Logbestand,
                                          QStringLiteral("&Logbestand"), &Form1::instel_Click);

    QMenu *ondersteuning = dropDown(Menu::Ondersteuning, QStringLiteral("&Ondersteuning"));
    support[SupportItem::Help] = item(ondersteuning, "support", SupportItem::Help,
                                      QStringLiteral("&Help"), &Form1::support_Click);
    support[SupportItem::Maker] =
        item(ondersteuning, "support", SupportItem::Maker,
             QStringLiteral("&") + QLatin1String(kMakerCredit), &Form1::support_Click);
}

void Form1::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    // Creation order is stacking order: later controls lie above earlier ones.
    const char *labelCaptions[] = {"naam", "locatie", "URL", "grootte", "datum"};
    for (int i = 0; i < 5; ++i) {
        Label1[i] = new QLabel(QString::fromLatin1(labelCaptions[i]), client);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        place(Label1[i], 120, i * 240, 975, 255);
    }
    Frame1 = new QGroupBox(QStringLiteral("Frame1"), client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, 120, 1320, 3735, 615);
    Option1 = new QRadioButton(QStringLiteral("Option1"), Frame1);
    Option1->setObjectName(QStringLiteral("Option1"));
    place(Option1, 240, 240, 1455, 255);
    Option2 = new QRadioButton(QStringLiteral("Option2"), Frame1);
    Option2->setObjectName(QStringLiteral("Option2"));
    place(Option2, 2160, 240, 1215, 255);

    for (int i = 0; i < 5; ++i) {
        Text1[i] = new QLineEdit(QStringLiteral("Text1"), client);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        place(Text1[i], 720, i * 240, 3135, 285);
        Text1[i]->installEventFilter(this);
    }
    Text1[3]->setEnabled(false);
    Text1[4]->setEnabled(false);
    // Each field is read by its caption.
    for (int i = 0; i < 5; ++i)
        Label1[i]->setBuddy(Text1[i]);

    SSCommand1 = new QToolButton(client);
    SSCommand1->setObjectName(QStringLiteral("SSCommand1"));
    // Its icon comes when it is first shown (eventFilter): the icon theme takes some
    // milliseconds to read at its first use, and the button is hidden at start.
    SSCommand1->installEventFilter(this);
    SSCommand1->setToolTip(QStringLiteral("..."));
    SSCommand1->setFocusPolicy(Qt::TabFocus);
    place(SSCommand1, 3900, 240, 495, 375);
    connect(SSCommand1, &QToolButton::clicked, this, [this] { SSCommand1_Click(); });

    const char *navCaptions[] = {"<=", "<-", "->", "=>"};
    for (int i = 0; i < 4; ++i) {
        Command1[i] = new QPushButton(QString::fromLatin1(navCaptions[i]), client);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setFocusPolicy(Qt::TabFocus);
        place(Command1[i], 4440, i * 240, 615, 255);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    List1 = new QListWidget(client);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every line is one line of text: a new one costs the same however long the list is.
    List1->setUniformItemSizes(true);
    place(List1, 120, 1080, 5055, 1815);
    connect(List1, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    // Enter chooses the line at hand as a click does, for the keyboard.
    connect(List1, &QListWidget::itemActivated, this, [this] { List1_Click(); });

    fieldNote = new QLabel(client);
    fieldNote->setObjectName(QStringLiteral("fieldNote"));
    fieldNote->setWordWrap(true);
    fieldNote->hide();
    for (QLineEdit *field : Text1)
        connect(field, &QLineEdit::textEdited, this, [this] { sayUnderFields({}); });

    DDEText = new QLineEdit(QStringLiteral("Text2"), client);
    DDEText->setObjectName(QStringLiteral("DDEText"));
    place(DDEText, 3960, 600, 855, 285);
    DDEText->hide();

    txtBoodschap = new QPlainTextEdit(QStringLiteral("Text2"), client);
    txtBoodschap->setObjectName(QStringLiteral("txtBoodschap"));
    txtBoodschap->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtBoodschap->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(txtBoodschap, 3960, 960, 615, 285);

    List2 = new QListWidget(client);
    List2->setObjectName(QStringLiteral("List2"));
    List2->setSelectionMode(QAbstractItemView::SingleSelection);
    List2->setUniformItemSizes(true);
    place(List2, 120, 2160, 4095, 645);
    connect(List2, &QListWidget::itemDoubleClicked, this, [this] { List2_DblClick(); });
    List2->installEventFilter(this);
    List2->viewport()->installEventFilter(this);
    logFind = new QLineEdit(client);
    logFind->setObjectName(QStringLiteral("logFind"));
    logFind->installEventFilter(this); // its clear button comes when it is first shown
    logFind->hide();
    logNotFound = new QLabel(client);
    logNotFound->setObjectName(QStringLiteral("logNotFound"));
    logNotFound->hide();
    // Said until the text is changed.
    connect(logFind, &QLineEdit::textEdited, this, [this] {
        if (!logNotFound->isHidden()) {
            logNotFound->hide();
            placeList2();
        }
    });
    auto *find = new QShortcut(QKeySequence::Find, List2);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        logFind->setPlaceholderText(lang::uiText(lang::UiText::Zoeken));
        logFind->show();
        logFind->raise();
        placeList2();
        logFind->setFocus(Qt::ShortcutFocusReason);
        logFind->selectAll();
    });
    // Tab goes down the field row (the folder button beside its location), to the language
    // options, then down the navigation buttons on the right.
    QWidget *order[] = {Text1[0], Text1[1], SSCommand1,  Text1[2],    Text1[3],    Text1[4],
                        Option1,  Option2,  Command1[0], Command1[1], Command1[2], Command1[3]};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // The controls, not the client area itself, take the design font: the window's layout
    // stays as it is.
    for (QWidget *child : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setFont(designFont());
}

void Form1::setCaption(Caption id, const QString &text)
{
    switch (id) {
    case Caption::Dummy1:
        dummy[Menu::Beheer]->setText(text);
        break;
    case Caption::Dummy2:
        dummy[Menu::Controleer]->setText(text);
        break;
    case Caption::Dummy3:
        dummy[Menu::Instelling]->setText(text);
        break;
    case Caption::Dummy4:
        dummy[Menu::Ondersteuning]->setText(text);
        break;
    case Caption::Appl1:
        appl[ApplItem::Nieuw]->setText(text);
        break;
    case Caption::Appl2:
        appl[ApplItem::Muteren]->setText(text);
        break;
    case Caption::Appl4:
        appl[ApplItem::Bewaar]->setText(text);
        break;
    case Caption::Appl5:
        appl[ApplItem::Verwijder]->setText(text);
        // The language's own items follow the caption beside them.
        cancelEdit->setText(lang::uiText(lang::UiText::AnnuleerItem));
        addFolder->setText(lang::uiText(lang::UiText::MapToevoegen));
        compareRule->setText(CompareRuleDialog::menuText());
        break;
    case Caption::Appl7:
        appl[ApplItem::Waarschuwen]->setText(text);
        break;
    case Caption::Appl8:
        appl[ApplItem::Pagina]->setText(text);
        break;
    case Caption::Appl10:
        appl[ApplItem::Stoppen]->setText(text);
        break;
    case Caption::Instel1:
        instel[InstelItem::Applicatie]->setText(text);
        break;
    case Caption::Label1_0:
    case Caption::Label1_1:
    case Caption::Label1_2:
    case Caption::Label1_3:
    case Caption::Label1_4:
        // The five field labels follow each other in the caption list. The fourth names the
        // address while the recipients are shown, whatever language they are named in.
        Label1[static_cast<int>(id) - static_cast<int>(Caption::Label1_0)]->setText(
            id == Caption::Label1_3 && modus == Mode::Mail ? teksten().txtMailnaam : text);
        placeFieldRow();
        break;
    case Caption::FrmSchijf:
        frmSchijfCaption = text;
        break;
    case Caption::Instel5:
        instel[InstelItem::Boodschappen]->setText(text);
        break;
    case Caption::Bood1:
        bood[BoodItem::Bericht]->setText(text);
        break;
    case Caption::Bood2:
        bood[BoodItem::Ondertekening]->setText(text);
        boodOther[1]->setText(lang::uiText(lang::UiText::AnderBericht));
        boodOther[2]->setText(lang::uiText(lang::UiText::AndereOndertekening));
        break;
    case Caption::Frame1:
        Frame1->setTitle(text);
        break;
    case Caption::Option1:
        Option1->setText(text);
        break;
    case Caption::Option2:
        Option2->setText(text);
        // The last caption: the language's names follow, and Qt's own texts.
        nameControls();
        followLanguage();
        break;
    }
}

void Form1::followLanguage()
{
    // Qt's own texts (the buttons and labels of its standard dialogs) in the window's language.
    static QTranslator *qtTexts = nullptr;
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    if (instellingen().taal != u"NL")
        return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Dutch), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        qtTexts = translator;
    else
        delete translator;
}

void Form1::nameControls()
{
    using lang::UiText;
    const UiText navigation[] = {UiText::NaamEerste, UiText::NaamVorige, UiText::NaamVolgende,
                                 UiText::NaamLaatste};
    for (int i = 0; i < 4; ++i)
        Command1[i]->setAccessibleName(lang::uiText(navigation[i]));
    SSCommand1->setAccessibleName(lang::uiText(UiText::NaamMapKiezen));
    List1->setAccessibleName(
        lang::uiText(modus == Mode::Mail ? UiText::NaamPaginas : UiText::NaamVoortgang));
    List2->setAccessibleName(lang::uiText(UiText::NaamLogbestand));
    logFind->setAccessibleName(lang::uiText(UiText::Zoeken));
}

void Form1::Progress::setVisible(bool visible)
{
    if (visible)
        f_.List1->setAccessibleName(lang::uiText(lang::UiText::NaamVoortgang));
    f_.List1->setVisible(visible);
}

// ---------------------------------------------------------------------------------------------
// Load, activation, unload

void Form1::Form_Load()
{
    settings::HaalGebruikersnaam();
    for (int i = 0; i < 5; ++i) {
        Text1[i]->hide();
        Label1[i]->hide();
    }
    for (QPushButton *b : Command1)
        b->hide();
    setOuterSize(kStartWidth, kStartHeight);
    autoControle = true;
    List1->hide();
    List2->hide();
    txtBoodschap->hide();
    SSCommand1->hide();
    Frame1->hide();
    modus = Mode::Appl;
    instellingen().loggen = true;
    appl[ApplItem::Pagina]->setVisible(false);
    QStringList refused;
    const auto loaded = settings::Store().load(instellingen(), &refused);
    txtDataPad = instellingen().dataPad;
    lang::ZetTaal(instellingen().taal, this);
    // The data directory an earlier package made open to others holds pages and addresses.
    const QString database = QLatin1String(db::kDatabaseFile);
    const QString madePrivate =
        makeOwnDataPrivate({database, database + u".lock", QFileInfo(log::logPath()).fileName()});
    log::SchrijfLog(teksten().txtGestart);
    if (!madePrivate.isEmpty())
        log::SchrijfLog(teksten().txtPriveGemaakt + madePrivate);
    // Said in a quiet run's stderr too: a run that does not do what the file meant is a failure.
    if (!loaded) {
        // A file that could not be read at all is left where it is, and so is one that could
        // not be copied; the reason says which.
        const settings::StoreError &e = loaded.error();
        if (e.keptAs == e.path)
            leftAlone_ = e;
        log::writeFailure((e.keptAs == e.path ? teksten().txtInstellingenOngemoeid
                                              : teksten().txtInstellingenOnleesbaar) +
                          e.keptAs + u": " + e.reason);
    }
    for (const QString &value : std::as_const(refused))
        log::writeFailure(teksten().txtInstellingGeweigerd + value);
    setWindowTitle(teksten().titel);
    CentreerForm(this);
    OpenFileDatabase();
}

// resize() sets the inner size, so the frame is taken off first: 5370 twips at 96 dpi are 358
// pixels, and a frame 8 pixels wide in total leaves 350. The inner size is kept at 1 pixel or
// more.
void Form1::setOuterSize(int widthTwips, int heightTwips)
{
    // Sizes in twips are outer sizes; the frame is whatever the window system adds.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(qMax(1, tw(widthTwips) - frame.width()), qMax(1, tw(heightTwips) - frame.height()));
}

namespace
{

// A word as a POSIX shell reads it: quoted unless it holds only characters that need none.
QString shellWord(const QString &word)
{
#ifdef Q_OS_WIN
    return word.contains(u' ') ? u'"' + word + u'"' : word;
#else
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:+=@%,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    return u'\'' + quoted.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
#endif
}

// The command that makes an empty database in a directory: the tool beside the program when it
// is there, else the one on the search path.
QString creationCommand(const QString &dir)
{
    const QString beside = executableDir() + dirSeparator() + QStringLiteral("controleerurl-db");
    const QString tool =
        QFileInfo(beside).isExecutable() ? shellWord(beside) : QStringLiteral("controleerurl-db");
    return tool + QStringLiteral(" create ") + shellWord(dir);
}

} // namespace

void Form1::OpenFileDatabase()
{
    const QString path = instellingen().databasePad + QLatin1String(db::kDatabaseFile);
    auto opened = db::Database::open(path);
    if (opened) {
        db = std::move(*opened);
        return;
    }
    // The box keeps its words; the log and a quiet run's stderr say which file and the way out.
    QString line = teksten().txtDatabaseNietGeopend + path + u": " + opened.error().description;
    if (!QFileInfo::exists(path))
        line += teksten().txtDatabaseMaken + creationCommand(instellingen().databasePad);
    log::writeFailure(line);
    // Another program's lock outlasted the wait, as it can during the check: the same status.
    if (db::isLocked(opened.error()))
        noteExitStatus(ExitStatus::DatabaseFailed);
    ToonFout(this, opened.error().number, opened.error().description,
             QStringLiteral("OpenFileDatabase"));
}

// Queued on the event loop, so the caller returns before the ten-second wait begins.
void Form1::startupComplete()
{
    if (programEnded())
        return;
    QTimer::singleShot(0, this, [this] {
        // Tested inside the queued call, because a second startupComplete may have queued another
        // one. The flag goes up before Form_Activate, so that event() already notices a
        // deactivation during the wait.
        if (firstActivationDone_)
            return;
        firstActivationDone_ = true;
        Form_Activate();
    });
}

// Called on each move and resize until the frame is known. Where the window system adds no frame
// the margins stay null and the size from the load simply stands.
void Form1::fitToFrame()
{
    const QWindow *handle = windowHandle();
    if (frameFitted_ || !handle || handle->frameMargins().isNull())
        return;
    // Set before resizing, because the resize and move below lead back here through event().
    frameFitted_ = true;
    // Only the size and place of the load: a window the user moved or sized is left alone.
    if (size() != QSize(tw(kStartWidth), tw(kStartHeight)))
        return;
    // The client area still has the full 358 by 242 pixels of the load at 96 dpi. With a frame of
    // 8 by 31 it becomes 350 by 211, so that the outer size is the one intended.
    setOuterSize(kStartWidth, kStartHeight);
    // Centred again by its outer size.
    if (const QScreen *screen = this->screen())
        centreIn(this, screen->geometry());
}

// The activation that comes with first showing the window is not acted on, since startupComplete
// covers it. Only after a deactivation following that first run does a new activation count, and
// event() does not clear that flag again.
bool Form1::event(QEvent *e)
{
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        fitToFrame();
    if (e->type() == QEvent::WindowDeactivate && firstActivationDone_)
        deactivatedSinceFirst_ = true;
    if (e->type() == QEvent::WindowActivate && firstActivationDone_ && deactivatedSinceFirst_) {
        // Queued, so the ten-second wait does not run inside the window system's event.
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
    return QMainWindow::event(e);
}

// Both tests come after the wait, because the run may have ended or a menu may have been opened
// during those ten seconds. Testing autoControle beforehand would make the grace period pointless.
void Form1::Form_Activate()
{
    Wacht(10);
    if (programEnded())
        return;
    if (autoControle)
        CheckFile();
}

void Form1::CheckFile()
{
    if (!db || !settingsEditsSettled())
        return;
    if (!changeCheck) {
        check::ChangeCheck::Hooks hooks;
        hooks.stoppen = [this] { appl_Click(ApplItem::Stoppen); };
        hooks.hourglass = [](bool on) {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        };
        hooks.begun = [this] { autoControle = false; };
        hooks.unattended = [this] { return autoControle; };
        // Made here, after the first paint: its TLS socket loads OpenSSL and the system's
        // certificates, which the window does not wait for.
        dsSocket1 = new mail::MailTransport(progress_, this);
        changeCheck =
            std::make_unique<check::ChangeCheck>(*db, progress_, *dsSocket1, std::move(hooks));
    }
    changeCheck->CheckFile();
}

// Opening a drop-down menu means somebody is at the screen, which calls off the automatic check.
// Controleer leaves the flag alone here; the check clears it through its begun hook.
void Form1::dummy_Click(Menu menu)
{
    if (menu == Menu::Controleer)
        CheckFile();
    else
        autoControle = false;
}

// Stopping by signal and ToonFout come through here too, both by way of close(). An ignored event
// keeps the window open and the run going.
void Form1::closeEvent(QCloseEvent *event)
{
    // A stop signal ends the run at once: nobody may be there to answer.
    if (!stopSignalled_ && !settingsEditsSettled()) {
        event->ignore();
        return;
    }
    event->accept();
    Form_Unload();
}

// True means the caller may go on. With no dialog or no unsaved edits nothing is asked.
bool Form1::settingsEditsSettled()
{
    if (!form2 || !form2->hasUnsavedEdits())
        return true;
    switch (
        messageBoxes().ask(lang::uiText(lang::UiText::InstellingenOpen), teksten().titel, true)) {
    case MessageBoxes::Answer::Yes:
        // Whether the save worked is read from the dialog: gone or hidden means saved. form2 is a
        // QPointer and is tested again because the dialog may be deleted during the call.
        form2->beheer_Click(1);
        // A save refused (by the user or the store) leaves the dialog open with its edits.
        return !form2 || !form2->isVisible();
    case MessageBoxes::Answer::No:
        // The dialog is not touched here, so edits still in it lead to the same question the next
        // time.
        return true;
    case MessageBoxes::Answer::Cancel:
        break;
    }
    return false;
}

void Form1::stopOnSignal()
{
    stopSignalled_ = true;
    noteExitStatus(ExitStatus::Signalled);
    if (dsSocket1)
        dsSocket1->hangUp();
    close();
}

void Form1::Form_Unload()
{
    // Ending the run can bring another close event; the flag keeps the save and the stop line from
    // being done twice.
    if (unloading_)
        return;
    unloading_ = true;
    // The outcome is held until the language is set, so the log lines below use the language of
    // the settings. An empty leftAlone_ differs from any error, so after a normal start a failed
    // save is logged.
    const auto saved = settings::Store().save(instellingen());
    lang::ZetTaal(instellingen().taal, this);
    // Logged only: the run is ending, and an unattended one must not wait for a box. A store
    // the start already logged as left alone refuses for that same reason, which says nothing new.
    if (!saved && saved.error() != leftAlone_)
        log::SchrijfLog(teksten().txtInstellingenNietBewaard + saved.error().reason);
    log::SchrijfLog(teksten().txtGestopt);
    // The status noted earlier, by stopOnSignal or ToonFout for instance, becomes the program's
    // exit code.
    endProgram(static_cast<int>(exitStatus()));
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (!logFind)
        return QMainWindow::eventFilter(watched, event); // still being built
    // What needs the icon theme comes with the first show: both are hidden at start.
    if (event->type() == QEvent::Show) {
        if (watched == SSCommand1 && SSCommand1->icon().isNull())
            SSCommand1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        if (watched == logFind)
            logFind->setClearButtonEnabled(true);
    }
    if (watched == List2->viewport() && event->type() == QEvent::ToolTip)
        return showLongLine(static_cast<QHelpEvent *>(event));
    // Escape in the find field is its own, not the window's Annuleer.
    if (watched == logFind && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if ((watched == List2 || watched == logFind) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == logFind && (enter || key->key() == Qt::Key_F3)) {
            findInLog(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape closes the find field first, then the viewer.
            if (watched == logFind) {
                logFind->hide();
                logNotFound->hide();
                placeList2();
                List2->setFocus(Qt::OtherFocusReason);
            } else {
                List2_DblClick();
            }
            return true;
        }
    }

    if (event->type() == QEvent::MouseButtonPress && watched == centralWidget()) {
        mousePressEvent(static_cast<QMouseEvent *>(event));
        return true;
    }
    for (int i = 0; i < 5; ++i) {
        if (watched != Text1[i])
            continue;
        if (event->type() == QEvent::FocusIn) {
            SelecteerAlles();
        } else if (event->type() == QEvent::FocusOut) {
            // A menu or a message box popping up is not leaving the field.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::MenuBarFocusReason)
                Text1_LostFocus(i);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Shared window helpers

void CentreerForm(QWidget *window, QObject *reference, int modal)
{
    // The paths below each restore the cursor exactly once, including the early return for an
    // unsuitable reference.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QRect area;
    if (!reference) {
        const QScreen *screen =
            window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        // The whole screen counts, including the part a task bar takes. Without a screen 1024 by
        // 768 is assumed.
        area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    } else if (auto *screen = qobject_cast<QScreen *>(reference)) {
        area = screen->geometry();
    } else if (auto *w = qobject_cast<QWidget *>(reference); w && w->isWindow()) {
        // A child widget is refused because its geometry is relative to its parent, while the
        // window is placed in screen coordinates.
        area = w->frameGeometry();
    } else {
        QApplication::restoreOverrideCursor();
        return;
    }
    centreIn(window, area);
    // An odd number asks for a modal window: 1, -1 and 3 do, 0 and 2 do not.
    const bool isModal = (qAbs(modal) % 2) == 1;
    // Restored before exec(), which returns only when the dialog closes; otherwise the dialog
    // would be used under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (auto *dialog = qobject_cast<QDialog *>(window); dialog && isModal) {
        dialog->exec();
        return;
    }
    // Set before show(), as a change of modality takes no effect on a window already visible.
    if (isModal)
        window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

void ToonFout(QWidget *window, int number, const QString &description, const QString &module)
{
    // Removes the whole stack of override cursors, however many were set, so that the box appears
    // with a normal pointer.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Noted before the window closes, because closing the main window runs Form_Unload, which
    // reads the status. Number 7 with the text "no access" from OpenFileDatabase shows as "7 no
    // access in module OpenFileDatabase".
    noteExitStatus(ExitStatus::OpenFailed);
    messageBoxes().show(QString::number(number) + QLatin1Char(' ') + description +
                            QStringLiteral(" in module ") + module,
                        QString());
    // For the main window this leads through closeEvent to the end of the program, so callers do
    // nothing more after this function.
    window->close();
}

} // namespace cu::ui
