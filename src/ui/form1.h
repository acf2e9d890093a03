#pragma once

#include "app/progress.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QDialog;
class QFont;
class QGroupBox;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QUrl;

namespace cu::db
{
class Database;
} // namespace cu::db
namespace cu::mail
{
class MailTransport;
}
namespace cu::check
{
class ChangeCheck;
}

namespace cu::ui
{

class Form2;
class ImportDialog;

// Pixels for a length in twips, at the screen's logical resolution.
int tw(int twips);
// The font the twips layout is drawn for: the system's interface font at 8 points.
QFont designFont();

// The program's main window. Controls keep their designer names, which are also their object
// names (field arrays from 0: "Text1_0"; menu items by their place from 1: "appl4").
class Form1 final : public QMainWindow, public lang::CaptionTarget
{
    Q_OBJECT
public:
    Form1();
    ~Form1() override;

    // What the field row edits: pages ("APPL"), the recipients of a page ("MAIL"), or, over the
    // whole client area, a message text ("BS").
    enum class Mode { Appl, Mail, Bs };
    Q_ENUM(Mode)

    // The load sequence; ends with the database opened (or the program ended through ToonFout).
    void Form_Load();
    // Start-up is complete (database open, splash closed): run the first activation now, whatever
    // the window system did or will do.
    void startupComplete();
    // Ends the run the way Stoppen does, after a stop signal: a mail dialogue still waiting gets
    // QUIT, and the run ends with ExitStatus::Signalled.
    void stopOnSignal();

    // CaptionTarget
    void setCaption(lang::Caption id, const QString &text) override;
    // List1 as the progress list of the check and the mail transport.
    ProgressList &progressList() { return progress_; }

    // Selects the whole text of the line edit that has the focus.
    void SelecteerAlles();
    // Places a control by its twips rectangle inside the client area.
    static void place(QWidget *w, int left, int top, int width, int height);

    // --- what the window is doing, for those who watch it (the tests) ----------------------
    Mode mode() const { return modus; }
    Mode previousMode() const { return vorigeModus; }
    bool isNew() const { return nieuw; }
    bool autoCheck() const { return autoControle; }
    // The message text being edited: 1 the message, 2 the signature.
    int messageNumber() const { return std::to_underlying(berichtNr); }
    // The page file last measured: location and name.
    const QString &pagePath() const { return pad; }
    std::optional<qint64> pageId() const { return txtApplID; }
    std::optional<qint64> recipientId() const { return txtMailID; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The folder picker reads the HTTP directory and its caption and fills the location field.
    friend class frmSchijf;

    // The menu items by name. The numbers are the items' places in their menus, counted from 1
    // with the separators, as the object names ("appl4") and the captions count them.
    enum class Menu { Beheer = 1, Controleer = 2, Instelling = 3, Ondersteuning = 4 };
    enum class ApplItem {
        Nieuw = 1,
        Muteren = 2,
        Bewaar = 4,
        Verwijder = 5,
        Waarschuwen = 7,
        Pagina = 8,
        Stoppen = 10
    };
    enum class InstelItem { Applicatie = 1, Boodschappen = 5, Logbestand = 6 };
    enum class BoodItem { Bericht = 1, Ondertekening = 2 };
    enum class SupportItem { Help = 1, Maker = 2 };

    // Menu entries indexed by their names.
    template <typename Item, std::size_t N> class Items
    {
    public:
        QAction *&operator[](Item item) { return items_.at(std::to_underlying(item)); }

    private:
        std::array<QAction *, N> items_{};
    };

    // --- start-up, grace period, shutdown ---------------------------------------------------
    // The activation handler: ten seconds of grace, then the check if no menu was opened.
    void Form_Activate();
    // Saves the settings, logs the stop and ends the program at once.
    void Form_Unload();
    // Click on a top-level menu.
    void dummy_Click(Menu menu);
    void CheckFile();
    void OpenFileDatabase();

    // --- modes, dispatcher, navigation -----------------------------------------------------
    void appl_Click(ApplItem item);
    void Command1_Click(int index);
    void ShowMenu(bool zien);
    // The message editor leaves only Beheer usable, for its Bewaar.
    void ShowMenusBesideBeheer(bool zien);
    void ZichtBaar(bool invoer);
    void ShowGegevens(Mode wat);
    // Adds a line to List1 and returns it.
    QListWidgetItem *AddToList(const QString &line);
    void SSCommand1_Click();
    // The field guard: every field from 0 to last is visible and holds text.
    bool fieldsFilled(int last) const;
    // Why the guard let nothing be saved: the first field it found empty, or what to choose first.
    QString whyNotFilled(int last) const;
    // A short note under the fields (a save that did nothing, and why) until the next edit or
    // command; none hides it.
    void sayUnderFields(const QString &note);
    void placeNote();
    // Names for a screen reader, in the window's language, of the controls that draw no text of
    // their own.
    void nameControls();
    // Qt's own translations for the language shown.
    static void followLanguage();

    // --- page editing ----------------------------------------------------------------------
    void BewerkenUserDatabase();
    void Text1_LostFocus(int index);
    // Size and date of a new page once both its name and location are filled; the box names the
    // file looked for and its folder when there is no such file, and the focus goes back to the
    // field being left unless it is moving between the name and the location, where the fault
    // may lie.
    void measureNewPage(int left);
    // The name and location a measure last found no file for, not said twice in a row.
    QString notFoundSaid_;
    qint64 HaalGrootte();
    QString HaalDatum();
    void BewaarGegevens();
    // A page being edited without a name or URL: said in a box, the focus on that field.
    bool pageRefused();
    void VerwijderGegevens();

    // --- recipient editing -----------------------------------------------------------------
    void BewerkWaarschuwing();
    void List1_Click();
    void OpenMailNamen();
    void BewerkenMailNamen();
    void BewaarMailNamen();
    // An address field that holds no mail address: said in a box, the focus back on it.
    bool addressRefused();
    void VerwijderMailNaam();

    // Leaves the editor of the current mode without saving (Escape, Annuleer): what was stored
    // shows again, or the fields empty for a record not yet saved.
    void cancelEditing();
    // Leaves the message editor, saved or not.
    void closeMessageEditor();

    // --- message texts -----------------------------------------------------------------------
    void bood_Click(BoodItem item);
    // A text of the other language than the program's, which stays as it is.
    void editOtherLanguage(BoodItem item);
    void BewerkBoodschap(BoodItem vBericht);
    void BewaarBoodschap(BoodItem vRecord);

    // --- settings menu, log viewer, support menu -------------------------------------------
    void instel_Click(InstelItem item);
    void BewerkLog();
    void List2_DblClick();
    // The log viewer's find field: the next (or previous) line holding its text, from the one
    // selected, around the end; the line found is selected.
    void findInLog(bool forward);
    // A long line of the viewer whole in a tooltip.
    bool showLongLine(const QHelpEvent *event);
    void support_Click(SupportItem item);
    // A short guide in the program's language, with a link to the manual page.
    void showHelp();
    // A "man:" link: the desktop's handler where it has one, else the page's text in a window.
    void showManual(const QUrl &url);

    // --- state of the window ---------------------------------------------------------------
    Mode modus = Mode::Appl;
    Mode vorigeModus = Mode::Appl;
    bool nieuw = false;
    bool autoControle = false;
    BoodItem berichtNr = BoodItem::Bericht;
    // The language of the text in the message editor: "NL" or "EN".
    QString berichtTaal;
    // Where the focus was when the message editor opened, to have it back when it closes.
    QPointer<QWidget> focusBeforeEditor;
    QString pad;
    // What the navigation buttons walk: the rows of the pages, or the recipients of one page, as
    // they were when their editor opened, and the one shown. None before an editor opened them.
    struct Rows {
        std::optional<qint64> recipientsOf; // none: the pages
        std::vector<qint64> ids;
        std::size_t at = 0;
    };
    std::optional<Rows> rows;
    std::unique_ptr<db::Database> db;
    // Value holders: the page shown or chosen, the recipient shown (none until then), and the
    // HTTP directory as loaded (until then "Label2", the design text).
    std::optional<qint64> txtApplID;
    std::optional<qint64> txtMailID;
    QString txtDataPad = QStringLiteral("Label2");
    // The folder picker's caption, set by the language switch and shown when it opens.
    QString frmSchijfCaption;

    // --- controls (object names as the members; array items "Text1_0", "appl1", ...) --------
    Items<Menu, 5> dummy; // the top menus (the menu actions of the drop-down ones)
    Items<ApplItem, 11> appl;
    Items<InstelItem, 7> instel;
    Items<BoodItem, 3> bood;
    Items<SupportItem, 3> support;
    QAction *cancelEdit = nullptr;  // Beheer: leave the editor without saving
    QAction *addFolder = nullptr;   // Beheer: many pages at once
    QAction *compareRule = nullptr; // Beheer: how the page at hand is compared
    void openCompareRule();
    QPointer<ImportDialog> importDialog;
    void openImport();
    // Boodschappen: the message and the signature of the other language.
    std::array<QAction *, 3> boodOther{};
    std::array<QLabel *, 5> Label1{};
    std::array<QLineEdit *, 5> Text1{};
    std::array<QPushButton *, 4> Command1{};
    QToolButton *SSCommand1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QListWidget *List1 = nullptr;
    QListWidget *List2 = nullptr;
    QLineEdit *logFind = nullptr;  // the log viewer's find field, shown by Ctrl+F
    QLabel *logNotFound = nullptr; // beside it, after a find that found no line
    QLabel *fieldNote = nullptr;   // under the fields: why a save did nothing
    QPlainTextEdit *txtBoodschap = nullptr;
    QLineEdit *DDEText = nullptr;
    mail::MailTransport *dsSocket1 = nullptr;
    QPointer<Form2> form2;
    QPointer<QDialog> help;
    QPointer<QDialog> manual;
    // The check of this run; made when it first starts, it keeps the loaded mail texts.
    std::unique_ptr<check::ChangeCheck> changeCheck;

    class Progress final : public ProgressList
    {
    public:
        explicit Progress(Form1 &f) : f_(f) {}
        void addLine(const QString &line) override { f_.AddToList(line); }
        void setVisible(bool visible) override;

    private:
        Form1 &f_;
    };
    Progress progress_{*this};

    // The start-up outer size in twips, which is also the smallest the window may get.
    static constexpr int kStartWidth = 5370;
    static constexpr int kStartHeight = 3630;

    void buildControls();
    void buildMenus();
    // Sets the window's outer size in twips.
    void setOuterSize(int widthTwips, int heightTwips);
    // Resize rules of the window (List2 placement, minimum size).
    void Form_Resize();
    // Puts the log viewer over the client area.
    void placeList2();

    bool firstActivationDone_ = false;
    bool deactivatedSinceFirst_ = false;
    // The start-up size and place are outer ones; the window system's frame is known only once
    // the window is on the screen, so they are applied again then, once.
    bool frameFitted_ = false;
    void fitToFrame();
    bool unloading_ = false;
    bool stopSignalled_ = false;
    // The settings dialog's unsaved edits, when it has any, saved or dropped as the user answers;
    // false when the user chose to go on editing (Annuleer, or a save refused).
    bool settingsEditsSettled();
    // The settings file the start could not read and left where it is.
    std::optional<settings::StoreError> leftAlone_;
    // Widens and lengthens the controls by what the client area has beyond its start-up size.
    void growWithWindow();
    QSize designClient_;
    QSize grown_{0, 0};
    // Places the field row so that the widest label caption is not covered by the fields.
    void placeFieldRow();
    // The window itself is moving the focus: the leave rules of the fields do not run.
    bool ownFocusMove_ = false;
};

// Centres the window on the screen (or on another window) and shows it, modal when asked.
// The reference may be a screen or a top-level window; anything else leaves the window unmoved
// and unshown.
void CentreerForm(QWidget *window, QObject *reference = nullptr, int modal = 0);

// Shows "number description in module name" without a title of its own, then closes the window;
// the run ends with ExitStatus::OpenFailed.
void ToonFout(QWidget *window, int number, const QString &description, const QString &module);

} // namespace cu::ui
