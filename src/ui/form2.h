#pragma once

#include <QMainWindow>

#include <array>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;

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

    // Controls, with their designer names.
    QMenu *dummyMenu = nullptr;
    QAction *dummy1 = nullptr;
    std::array<QAction *, 3> beheer{}; // 1..2
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QGroupBox *Frame4 = nullptr;
    std::array<QLabel *, 11> Label{};   // Label1..Label10 at 1..10
    std::array<QLineEdit *, 11> Text{}; // Text1..Text10 at 1..10; 7..10 in the security frame
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QRadioButton *Option4 = nullptr;
    QRadioButton *Option5 = nullptr; // check by content (controle 1)
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check3 = nullptr;                 // undelivered warnings are queued and retried
    QCheckBox *oneMessagePerRecipient = nullptr; // bundel
    // The security frame: geen, STARTTLS, TLS; Text7 the user name, Text8 the password (never
    // filled in), Check4 removes the stored one, Text9 the password file, Text10 the CA file.
    QGroupBox *Frame5 = nullptr;
    QRadioButton *Option6 = nullptr;
    QRadioButton *Option7 = nullptr;
    QRadioButton *Option8 = nullptr;
    QCheckBox *Check4 = nullptr;
    QCheckBox *Check2 = nullptr; // verschil: the warning shows the change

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

    // Every field's text and every choice, in a fixed order, to see what was edited.
    QStringList shownValues() const;
    QStringList loadedValues_;
    // What would keep mail from going out with the record as it would be saved: a port out of
    // range, a password file the mail would refuse, a security plan it cannot follow. Said in the
    // window's language; whether the user wants it saved all the same (true without problems).
    bool problemsAccepted();

    Form1 &owner_;
};

} // namespace cu::ui
