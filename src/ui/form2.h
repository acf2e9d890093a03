#pragma once

#include <QMainWindow>

#include <array>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QMenu;
class QRadioButton;
class QToolButton;

namespace cu::settings
{
struct Instellingen;
}

namespace cu::ui
{

class Form1;

// The settings dialog: every stored setting, Save and Cancel on its menu. Modeless; it deletes
// itself when it closes, so each opening reads the settings afresh.
class Form2 final : public QMainWindow
{
    Q_OBJECT
public:
    // The main window owns the dialog, takes the language switch of a save and selects the text
    // of a field that gets the focus.
    explicit Form2(Form1 &owner);

    // Sets the captions and fields from the settings, then centres and shows the dialog.
    void Form_Load();
    // Captions of the language ("NL" or "EN"; any other code keeps the designer captions), then
    // the six text fields from the settings.
    void TaalSetup(const QString &taal);
    // 1 Save, 2 Cancel.
    void beheer_Click(int index);
    // Whether a field or choice differs from what the dialog showed when it opened, or a
    // password was typed or its removal chosen.
    bool hasUnsavedEdits() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The security frame's part of the constructor, TaalSetup, Form_Load and Save.
    static constexpr int kSecurityHeight = 2175; // twips
    void makeSecurityFrame(QWidget *client, int top);
    void securityCaptions(bool english);
    void loadSecurity();
    // Puts the frame's choices into the record.
    void saveSecurity(settings::Instellingen &s);
    // Once the record is stored: the typed password to the credential store, under its names.
    void storePassword(const settings::Instellingen &s);

    // The comparison frame: the default of vergelijk and the patterns of negeer for every page.
    static constexpr int kComparisonHeight = 2580; // twips
    void makeComparisonFrame(QWidget *client, int top);
    void comparisonCaptions(bool english);
    void loadComparison();
    // Puts the frame's choices into the record; false (the reason shown) when a pattern is
    // refused.
    bool saveComparison(settings::Instellingen &s);

    // Every field's text and every choice, in a fixed order, to see what was edited.
    QStringList shownValues() const;
    QStringList loadedValues_;
    // What would keep mail from going out with the record as it would be saved: a port out of
    // range, a password file the mail would refuse, a security plan it cannot follow. Said in the
    // window's language; whether the user wants it saved all the same (true without problems).
    bool problemsAccepted();

    // Controls: the designer's names where the design has them, descriptive names for the rest
    // (object names as the members; arrays "Label1".."Label6", "Text1".."Text6").
    QMenu *dummyMenu = nullptr;
    QAction *dummy1 = nullptr;
    std::array<QAction *, 3> beheer{}; // 1..2
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QGroupBox *Frame4 = nullptr;
    std::array<QLabel *, 7> Label{};   // Label1..Label6 at 1..6
    std::array<QLineEdit *, 7> Text{}; // Text1..Text6 at 1..6
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QRadioButton *Option4 = nullptr;
    QRadioButton *byContent = nullptr; // CheckMode::ByContent
    QCheckBox *Check1 = nullptr;
    QCheckBox *showChange = nullptr;             // verschil: the warning shows the change
    QCheckBox *retryLater = nullptr;             // wachtrij: undelivered warnings are retried
    QCheckBox *oneMessagePerRecipient = nullptr; // bundel
    QGroupBox *deliveryFrame = nullptr;          // around wachtrij and bundel
    QCheckBox *summary = nullptr;                // samenvatting
    // The security frame: beveiliging geen, STARTTLS or TLS; the password is never filled in.
    QGroupBox *securityFrame = nullptr;
    QRadioButton *securityNone = nullptr;
    QRadioButton *securityStartTls = nullptr;
    QRadioButton *securityTls = nullptr;
    QLabel *userNameLabel = nullptr;
    QLabel *passwordLabel = nullptr;
    QLabel *passwordFileLabel = nullptr;
    QLabel *caFileLabel = nullptr;
    QLineEdit *userName = nullptr;     // aanmeldnaam
    QLineEdit *password = nullptr;     // to the credential store only
    QLineEdit *passwordFile = nullptr; // wachtwoordbestand
    QLineEdit *caFile = nullptr;       // cabestand
    QToolButton *browsePasswordFile = nullptr;
    QToolButton *browseCaFile = nullptr;
    QCheckBox *removePassword = nullptr;
    QGroupBox *comparisonFrame = nullptr;
    QRadioButton *compareSource = nullptr; // vergelijk bron
    QRadioButton *compareText = nullptr;   // vergelijk tekst
    QLabel *ignoreLabel = nullptr;
    QPlainTextEdit *ignoreLines = nullptr; // negeer
    QLabel *ignoreReason = nullptr;
    QLabel *comparisonNote = nullptr;

    Form1 &owner_;
};

} // namespace cu::ui
