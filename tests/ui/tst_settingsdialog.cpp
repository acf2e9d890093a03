// The settings dialog: what it shows, Save (separator, stored values, logging, language) and
// Cancel; and the support menu's link to the maker's home page.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "app/maker.h"
#include "app/paths.h"
#include "browser/browserlink.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "ui/form2.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using cu::settings::instellingen;
using cu::test::LoadedForm1;
using cu::ui::Form2;

namespace
{

// The order matters: saveWithoutChangesStoresAll lists its expected values in this same order, so
// a name added or moved here needs the same change there. Keys such as verschil, wachtrij, bundel
// and samenvatting are not in the list; the tests that need those read them one by one.
const QStringList kNames{u"datum"_s, u"mailserver"_s, u"domain"_s, u"afzender"_s, u"http"_s,
                         u"data"_s,  u"controle"_s,   u"taal"_s,   u"database"_s};

// Reads the store itself and not the record in memory, so a test can tell a value that was saved
// from one that was only changed in instellingen().
QStringList storedValues()
{
    QStringList out;
    for (const QString &name : kNames)
        out << cu::test::storedSetting(name);
    return out;
}

// Opens the dialog the way a user does, through the menu action of the main window. The dialog
// shows the record as it stands at that moment, so a test that wants other settings has to change
// instellingen() before this call.
Form2 *openDialog(LoadedForm1 &f)
{
    f.trigger(f.instel(1));
    return f.form2();
}

// A control of the dialog by its object name; a missing one ends the test.
template <typename T> T *control(const Form2 *d, const QString &name)
{
    // findChild searches through all levels of children, so a control inside a group box is found
    // by its object name alone.
    T *found = d->findChild<T *>(name);
    // Ending the process here lets callers use the result without a null check. QVERIFY is no
    // option in this place, because on failure it does a plain return, which a function returning
    // a pointer cannot do.
    if (!found)
        qFatal("Form2 has no %s", qPrintable(name));
    return found;
}

// The designer's arrays, from 1.
QLineEdit *Text(const Form2 *d, int i)
{
    return control<QLineEdit>(d, u"Text%1"_s.arg(i));
}
QLabel *Label(const Form2 *d, int i)
{
    return control<QLabel>(d, u"Label%1"_s.arg(i));
}
QAction *beheer(const Form2 *d, int i)
{
    // The tests use 1 for Save and 2 for Cancel.
    return control<QAction>(d, u"beheer%1"_s.arg(i));
}

// Closing deletes the dialog later; let that happen.
void settle()
{
    // The null receiver stands for every object of this thread. Naming the event type delivers the
    // pending deletions at once, without going back to an event loop; tests call this before they
    // expect form2() to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name plus
// _data. A test builds its own LoadedForm1, adjusts instellingen(), opens the dialog, edits
// controls by object name and triggers an action. It then compares the record in memory, the
// store, the log and the message boxes the sandbox recorded. Pointers to the dialog or its
// controls are not to be used after a save or cancel that closed it.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsTheRecord_data();
    void showsTheRecord();
    void checkModeAndShownChange_data();
    void checkModeAndShownChange();
    void retryCheckBox_data();
    void retryCheckBox();
    void bundleCheckBox_data();
    void bundleCheckBox();
    void securityFrame_data();
    void securityFrame();
    void layout_data();
    void layout();
    void databaseSeparator_data();
    void databaseSeparator();
    void saveWithoutChangesStoresAll();
    void unwritableStoreKeepsTheDialogOpen_data();
    void unwritableStoreKeepsTheDialogOpen();
    void loggingAroundSave_data();
    void loggingAroundSave();
    void cancelLeavesEverything_data();
    void cancelLeavesEverything();
    void languageSwitchKeepsTheCaption();
    void openAgainKeepsWhatWasTyped();
    void focusSelectsTheWholeText();
    void supportMenu();
    void problemsAsked_data();
    void problemsAsked();
    void unsavedEdits_data();
    void unsavedEdits();
    void browseButtons_data();
    void browseButtons();
};

void TestSettingsDialog::showsTheRecord_data()
{
    QTest::addColumn<QString>("taal");
    // The order of the captions is the order in which showsTheRecord collects them from the
    // dialog; the two lists have to change together.
    QTest::addColumn<QStringList>("captions"); // menu, Save, Frame1, Label3, Option4, Check1
    QTest::addColumn<bool>("dutchSelected");
    QTest::newRow("NL") << u"NL"_s << QStringList{u"&Beheer"_s,  u"&Bewaren"_s, u"Applicatie"_s,
                                                  u"afzender"_s, u"&engels"_s,  u"logbestand"_s}
                        << true;
    QTest::newRow("EN") << u"EN"_s << QStringList{u"&Management"_s, u"&Save"_s,    u"Aplication"_s,
                                                  u"afzender?"_s,   u"&english"_s, u"logfile"_s}
                        << false;
    // A code that is neither NL nor EN gives a mixture: the menu and Save are in Dutch, while the
    // other controls keep the names they had in the designer. Dutch is not selected either, so the
    // English button is on.
    QTest::newRow("other code") << u"DE"_s << QStringList{u"&Beheer"_s, u"&Bewaren"_s, u"Frame1"_s,
                                                          u"Label3"_s,  u"Option4"_s,  u"Check1"_s}
                                << false;
}

void TestSettingsDialog::showsTheRecord()
{
    QFETCH(QString, taal);
    QFETCH(QStringList, captions);
    QFETCH(bool, dutchSelected);
    LoadedForm1 f(taal);
    // Set before the dialog opens, because Option1 is expected to be on from the start. The save
    // at the end must then bring the same mode back unchanged.
    instellingen().controle = cu::settings::CheckMode::ByTime;
    Form2 *d = openDialog(f);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(!f.form->autoCheck());
    QCOMPARE(d->windowTitle(), cu::lang::teksten().txtInstellingen);
    // The extra parentheses are needed: the preprocessor does not see braces as grouping, so the
    // commas inside the list would otherwise split it into several macro arguments.
    QCOMPARE((QStringList{control<QMenu>(d, u"dummy1"_s)->menuAction()->text(),
                          beheer(d, 1)->text(), control<QGroupBox>(d, u"Frame1"_s)->title(),
                          Label(d, 3)->text(), control<QRadioButton>(d, u"Option4"_s)->text(),
                          control<QCheckBox>(d, u"Check1"_s)->text()}),
             captions);
    // A reference to the live record, which will do here because nothing is saved before the
    // comparison. Tests that compare after a save or cancel take a copy.
    const auto &s = instellingen();
    QCOMPARE(
        (QStringList{Text(d, 1)->text(), Text(d, 2)->text(), Text(d, 3)->text(), Text(d, 4)->text(),
                     Text(d, 5)->text(), Text(d, 6)->text()}),
        (QStringList{s.mailserver, s.domain, s.afzender, s.httpAdres, s.dataPad, s.databasePad}));
    QVERIFY(control<QRadioButton>(d, u"Option1"_s)->isChecked());
    // Exactly one of the two language buttons is on. For the row with DE that is Option4, which is
    // why the save further down turns DE into EN.
    QCOMPARE(control<QRadioButton>(d, u"Option3"_s)->isChecked(), dutchSelected);
    QCOMPARE(control<QRadioButton>(d, u"Option4"_s)->isChecked(), !dutchSelected);
    QVERIFY(control<QCheckBox>(d, u"Check1"_s)->isChecked());

    // Whatever the code was, a save stores one of the two languages.
    beheer(d, 1)->trigger();
    QCOMPARE(instellingen().taal, dutchSelected ? u"NL"_s : u"EN"_s);
    QCOMPARE(instellingen().controle, cu::settings::CheckMode::ByTime);
}

void TestSettingsDialog::checkModeAndShownChange_data()
{
    QTest::addColumn<QString>("taal");
    // The number behind CheckMode: 1 goes with the button byContent, 0 with Option2 and -1 with
    // Option1.
    QTest::addColumn<int>("controle");
    QTest::addColumn<bool>("verschil");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("captions"); // byContent, showChange

    const QStringList nl{u"&inhoud"_s, u"Wijzigingen in de waarschuwing tonen"_s};
    const QStringList en{u"&content"_s, u"Show the changes in the warning"_s};
    QTest::newRow("content, shown, NL") << u"NL"_s << 1 << true << u"byContent"_s << nl;
    QTest::newRow("content, EN") << u"EN"_s << 1 << false << u"byContent"_s << en;
    QTest::newRow("size, shown") << u"EN"_s << 0 << true << u"Option2"_s << en;
    QTest::newRow("time") << u"NL"_s << -1 << false << u"Option1"_s << nl;
    // With an unknown language code both captions stay at their designer names, but the stored
    // choices are still shown: byContent is on and the change is ticked.
    QTest::newRow("other code") << u"DE"_s << 1 << true << u"byContent"_s
                                << QStringList{u"Option5"_s, u"Check2"_s};
}

// The third check mode and the check box of the shown change: shown as stored, saved as chosen.
void TestSettingsDialog::checkModeAndShownChange()
{
    QFETCH(QString, taal);
    QFETCH(int, controle);
    QFETCH(bool, verschil);
    QFETCH(QString, selected);
    QFETCH(QStringList, captions);
    LoadedForm1 f(taal);
    // Both values go into the record before the dialog is opened, since the dialog takes its state
    // from there.
    instellingen().controle = cu::settings::CheckMode(controle);
    instellingen().verschil = verschil;
    Form2 *d = openDialog(f);
    QVERIFY(control<QRadioButton>(d, selected)->isChecked());
    QCOMPARE(control<QCheckBox>(d, u"showChange"_s)->isChecked(), verschil);
    QCOMPARE((QStringList{control<QRadioButton>(d, u"byContent"_s)->text(),
                          control<QCheckBox>(d, u"showChange"_s)->text()}),
             captions);

    // The other choice of each, saved.
    (controle == 1 ? control<QRadioButton>(d, u"Option2"_s)
                   : control<QRadioButton>(d, u"byContent"_s))
        ->setChecked(true);
    control<QCheckBox>(d, u"showChange"_s)->setChecked(!verschil);
    beheer(d, 1)->trigger();
    // The test always moves to a different mode. A row that began with 1 went to Option2 and must
    // give 0; rows that began with 0 or -1 went to byContent and must give 1.
    QCOMPARE(int(instellingen().controle), controle == 1 ? 0 : 1);
    QCOMPARE(instellingen().verschil, !verschil);
    // The store holds text, so the mode is compared as "0" or "1". The same goes for the check box
    // below, where a row that began as true must now read "0".
    QCOMPARE(cu::test::storedSetting(u"controle"_s), controle == 1 ? u"0"_s : u"1"_s);
    QCOMPARE(cu::test::storedSetting(u"verschil"_s), verschil ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::retryCheckBox_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<QString>("caption");
    // The line break is part of the caption and is compared with it. It also keeps the text
    // narrow, which counts in the width check of the test.
    QTest::newRow("NL, on") << u"NL"_s << true
                            << u"Niet afgeleverde waarschuwingen\nlater opnieuw versturen"_s;
    QTest::newRow("EN, off") << u"EN"_s << false << u"Retry undelivered warnings later"_s;
}

// The retry check box: shown as stored, saved as chosen.
void TestSettingsDialog::retryCheckBox()
{
    QFETCH(QString, taal);
    QFETCH(bool, wachtrij);
    QFETCH(QString, caption);
    LoadedForm1 f(taal);
    instellingen().wachtrij = wachtrij;
    Form2 *d = openDialog(f);
    QCOMPARE(control<QCheckBox>(d, u"retryLater"_s)->isChecked(), wachtrij);
    QCOMPARE(control<QCheckBox>(d, u"retryLater"_s)->text(), caption);
    // Inside its frame, below the log check box, and whole.
    QCOMPARE(control<QCheckBox>(d, u"retryLater"_s)->parentWidget(),
             control<QGroupBox>(d, u"deliveryFrame"_s));
    // geometry() is given in the coordinates of the parent, the same ones contentsRect() of the
    // frame uses. The comparison therefore only means something after the parent has been checked
    // above.
    QVERIFY(control<QGroupBox>(d, u"deliveryFrame"_s)
                ->contentsRect()
                .contains(control<QCheckBox>(d, u"retryLater"_s)->geometry()));
    // The size hint is the room the whole caption needs. A box narrower than that would cut off
    // its text, for instance after a longer translation.
    QVERIFY(control<QCheckBox>(d, u"retryLater"_s)->sizeHint().width() <=
            control<QCheckBox>(d, u"retryLater"_s)->width());

    control<QCheckBox>(d, u"retryLater"_s)->setChecked(!wachtrij);
    beheer(d, 1)->trigger();
    QCOMPARE(instellingen().wachtrij, !wachtrij);
    QCOMPARE(cu::test::storedSetting(u"wachtrij"_s), wachtrij ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::bundleCheckBox_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("bundel");
    QTest::addColumn<QString>("caption");
    QTest::newRow("NL, off") << u"NL"_s << false << u"Eén bericht per ontvanger"_s;
    QTest::newRow("EN, on") << u"EN"_s << true << u"One message per recipient"_s;
}

// One message per recipient: shown as stored, whole below the retry check box, saved as chosen;
// never written while it was never switched on.
void TestSettingsDialog::bundleCheckBox()
{
    QFETCH(QString, taal);
    QFETCH(bool, bundel);
    QFETCH(QString, caption);
    LoadedForm1 f(taal);
    // The value is only put in memory, not in the store, so the store still has no bundel key when
    // the dialog is saved for the first time.
    instellingen().bundel = bundel;
    Form2 *d = openDialog(f);
    auto *box = control<QCheckBox>(d, u"oneMessagePerRecipient"_s);
    QVERIFY(box);
    auto *frame = control<QGroupBox>(d, u"deliveryFrame"_s);
    auto *retry = control<QCheckBox>(d, u"retryLater"_s);
    QCOMPARE(box->isChecked(), bundel);
    QCOMPARE(box->text(), caption);
    QCOMPARE(box->parentWidget(), frame);
    QVERIFY(frame->contentsRect().contains(box->geometry()));
    // Both boxes are placed in the delivery frame, so their positions can be compared directly.
    QVERIFY(box->geometry().top() >= retry->geometry().bottom());
    QVERIFY(box->sizeHint().width() <= box->width());

    beheer(d, 1)->trigger();
    // The first save changes nothing. With the switch on it must write "1"; with the switch off it
    // must leave the key out, and reading it gives an empty string.
    QCOMPARE(cu::test::storedSetting(u"bundel"_s), bundel ? u"1"_s : QString());
    // The save closed the first dialog, so both the dialog and the check box have to be looked up
    // again. The old pointers belong to a window that is on its way out.
    d = openDialog(f);
    box = control<QCheckBox>(d, u"oneMessagePerRecipient"_s);
    box->setChecked(!bundel);
    beheer(d, 1)->trigger();
    QCOMPARE(instellingen().bundel, !bundel);
    // Once the switch has been on, turning it off does write a value. The row that starts on goes
    // from "1" to "0", the row that starts off from no key to "1".
    QCOMPARE(cu::test::storedSetting(u"bundel"_s), bundel ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::layout_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("samenvatting");
    QTest::addColumn<QStringList>("captions"); // delivery frame, summary
    QTest::newRow("NL, off") << u"NL"_s << false
                             << QStringList{u"Bezorging"_s, u"Samenvatting na elke controle"_s};
    QTest::newRow("EN, on") << u"EN"_s << true
                            << QStringList{u"Delivery"_s, u"A summary after every check"_s};
}

// The six fields never overlap; mail delivery has a frame of its own below the logging frame,
// which holds the summary switch, shown and saved as stored, and never written while it was never
// switched on.
void TestSettingsDialog::layout()
{
    QFETCH(QString, taal);
    QFETCH(bool, samenvatting);
    QFETCH(QStringList, captions);
    LoadedForm1 f(taal);
    instellingen().samenvatting = samenvatting;
    Form2 *d = openDialog(f);
    // Compares each field with the next one, 1 with 2 up to 5 with 6. QRect::bottom() is the last
    // pixel row inside the rectangle, so fields may touch but not share a row. On failure the
    // message gives the number of the upper field.
    for (int i = 1; i < 6; ++i) {
        const QRect field = control<QLineEdit>(d, u"Text%1"_s.arg(i))->geometry();
        const QRect next = control<QLineEdit>(d, u"Text%1"_s.arg(i + 1))->geometry();
        QVERIFY2(field.bottom() < next.top(), qPrintable(QString::number(i)));
    }
    auto *logging = control<QGroupBox>(d, u"Frame4"_s);
    auto *delivery = control<QGroupBox>(d, u"deliveryFrame"_s);
    auto *box = control<QCheckBox>(d, u"summary"_s);
    QCOMPARE((QStringList{delivery->title(), box->text()}), captions);
    // The summary switch belongs to the logging frame and not to the delivery frame, although the
    // captions of both are tested together.
    QCOMPARE(box->parentWidget(), logging);
    QVERIFY(logging->contentsRect().contains(box->geometry()));
    QVERIFY(box->geometry().top() >= control<QCheckBox>(d, u"Check1"_s)->geometry().bottom());
    QVERIFY(box->sizeHint().width() <= box->width());
    QVERIFY(delivery->geometry().top() >= logging->geometry().bottom());
    QVERIFY(control<QGroupBox>(d, u"securityFrame"_s)->geometry().top() >=
            delivery->geometry().bottom());
    QCOMPARE(box->isChecked(), samenvatting);

    beheer(d, 1)->trigger();
    // A save without changes writes "1" for a switch that is on and no key for one that is off. In
    // the second round below the value has changed, so then it is written either way.
    QCOMPARE(cu::test::storedSetting(u"samenvatting"_s), samenvatting ? u"1"_s : QString());
    d = openDialog(f);
    control<QCheckBox>(d, u"summary"_s)->setChecked(!samenvatting);
    beheer(d, 1)->trigger();
    QCOMPARE(instellingen().samenvatting, !samenvatting);
    QCOMPARE(cu::test::storedSetting(u"samenvatting"_s), samenvatting ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::securityFrame_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("beveiliging");
    // Nine captions, in the order in which securityFrame reads them from the controls.
    QTest::addColumn<QStringList>("captions"); // frame, three options, four labels, remove
    QTest::newRow("NL, starttls") << u"NL"_s << u"starttls"_s
                                  << QStringList{u"Beveiliging"_s,       u"&geen"_s,
                                                 u"&STARTTLS"_s,         u"&TLS"_s,
                                                 u"aanmeldnaam"_s,       u"wachtwoord"_s,
                                                 u"wachtwoordbestand"_s, u"CA-bestand"_s,
                                                 u"verwijderen"_s};
    QTest::newRow("EN, tls") << u"EN"_s << u"tls"_s
                             << QStringList{u"Security"_s,      u"&none"_s,     u"&STARTTLS"_s,
                                            u"&TLS"_s,          u"user name"_s, u"password"_s,
                                            u"password file"_s, u"CA file"_s,   u"remove"_s};
}

// The security frame below the others: shown as stored, saved as chosen; a typed password goes
// to the credential store only, and a store that cannot take it says so.
void TestSettingsDialog::securityFrame()
{
    QFETCH(QString, taal);
    QFETCH(QString, beveiliging);
    QFETCH(QStringList, captions);
    // No session bus: the developer's own credential store stays out of the test.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The path does not exist, so a connection to the session bus fails. This is what makes the
    // credential store refuse the password later in the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // The guard also runs when a failed check leaves the test early. It is declared before the
    // fixture and therefore runs after the fixture is destroyed, so the window never sees the real
    // bus.
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
    LoadedForm1 f(taal);
    instellingen().beveiliging = beveiliging;
    instellingen().cabestand = u"/etc/ssl/relay-ca.pem"_s;
    Form2 *d = openDialog(f);
    QCOMPARE((QStringList{control<QGroupBox>(d, u"securityFrame"_s)->title(),
                          control<QRadioButton>(d, u"securityNone"_s)->text(),
                          control<QRadioButton>(d, u"securityStartTls"_s)->text(),
                          control<QRadioButton>(d, u"securityTls"_s)->text(),
                          control<QLabel>(d, u"userNameLabel"_s)->text(),
                          control<QLabel>(d, u"passwordLabel"_s)->text(),
                          control<QLabel>(d, u"passwordFileLabel"_s)->text(),
                          control<QLabel>(d, u"caFileLabel"_s)->text(),
                          control<QCheckBox>(d, u"removePassword"_s)->text()}),
             captions);
    QCOMPARE(control<QRadioButton>(d, u"securityStartTls"_s)->isChecked(),
             beveiliging == u"starttls");
    QCOMPARE(control<QRadioButton>(d, u"securityTls"_s)->isChecked(), beveiliging == u"tls");
    QCOMPARE(control<QLineEdit>(d, u"caFile"_s)->text(), u"/etc/ssl/relay-ca.pem"_s);
    QCOMPARE(control<QLineEdit>(d, u"password"_s)->echoMode(), QLineEdit::Password);
    QVERIFY(control<QGroupBox>(d, u"securityFrame"_s)->geometry().top() >=
            control<QGroupBox>(d, u"deliveryFrame"_s)->geometry().bottom());
    QVERIFY(
        d->centralWidget()->rect().contains(control<QGroupBox>(d, u"securityFrame"_s)->geometry()));
    // Each field must lie wholly inside the frame; a field outside the contents of its parent
    // would be clipped.
    for (const QString &name : {u"userName"_s, u"password"_s, u"passwordFile"_s, u"caFile"_s})
        QVERIFY(control<QGroupBox>(d, u"securityFrame"_s)
                    ->contentsRect()
                    .contains(control<QLineEdit>(d, name)->geometry()));

    const QString password = u"Zeer geheim 7!"_s;
    // This combination raises two objections in one go: without encryption the login cannot be
    // used, and the password file named below does not exist.
    control<QRadioButton>(d, u"securityNone"_s)->setChecked(true);
    control<QLineEdit>(d, u"userName"_s)->setText(u"webmaster"_s);
    control<QLineEdit>(d, u"password"_s)->setText(password);
    control<QLineEdit>(d, u"passwordFile"_s)->setText(u"/home/w/.wachtwoord"_s);
    beheer(d, 1)->trigger();
    settle();
    const auto &s = instellingen();
    // The settings are saved even though the password could not be stored. The message about the
    // credential store comes on top of the save and does not undo it.
    QCOMPARE((QStringList{s.beveiliging, s.aanmeldnaam, s.wachtwoordbestand}),
             (QStringList{u"geen"_s, u"webmaster"_s, u"/home/w/.wachtwoord"_s}));
    QCOMPARE(cu::test::storedSetting(u"aanmeldnaam"_s), u"webmaster"_s);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QVERIFY2(f.sandbox.boxes.boxes[0].text.contains(cu::lang::reden(cu::lang::Reden::Sleutelbos)),
             qPrintable(f.sandbox.boxes.boxes[0].text));
    // The way without a desktop session, in the window's language.
    QVERIFY(
        f.sandbox.boxes.boxes[0].text.endsWith(cu::lang::uiText(cu::lang::UiText::GeenSleutelbos)));
    // Asked first: with geen no password goes out, and the password file is not there.
    QCOMPARE(f.sandbox.boxes.questions.size(), 1);
    // Both objections have to be in the one question, this one about mail not going out and the
    // next about the password file.
    QVERIFY(
        f.sandbox.boxes.questions[0].text.contains(cu::lang::uiText(cu::lang::UiText::GeenMail)));
    QVERIFY(f.sandbox.boxes.questions[0].text.contains(
        cu::lang::uiText(cu::lang::UiText::WachtwoordbestandFout)));
    // Built only to learn the name of the settings file. The organisation and application name
    // must stay equal to those the program stores under, or the test would look into the wrong
    // file.
    QSettings ini(QSettings::IniFormat, QSettings::UserScope, u"PLUVEK"_s, u"controleerurl"_s);
    QFile iniFile(ini.fileName());
    QVERIFY(iniFile.open(QIODevice::ReadOnly));
    QFile logFile(cu::log::logPath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // The files are searched as raw bytes and not key by key, so the password would be found under
    // whatever name it was written. The text of the message box is searched along with them.
    const QByteArray written =
        iniFile.readAll() + logFile.readAll() + f.sandbox.boxes.boxes[0].text.toUtf8();
    QVERIFY(!written.contains(password.toUtf8()));
}

void TestSettingsDialog::databaseSeparator_data()
{
    const QString sep = cu::dirSeparator();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // A missing separator is added and an existing one is not doubled, so the first two rows end
    // up with the same path. An empty field becomes the separator alone.
    QTest::newRow("without separator") << u"/data/web"_s << u"/data/web"_s + sep;
    QTest::newRow("with separator") << u"/data/web"_s + sep << u"/data/web"_s + sep;
    QTest::newRow("empty") << QString() << sep;
}

void TestSettingsDialog::databaseSeparator()
{
    QFETCH(QString, typed);
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    Text(d, 6)->setText(typed);
    beheer(d, 1)->trigger();
    // QTEST compares with the column "stored" of the current row, which is why that column is not
    // fetched at the top.
    QTEST(instellingen().databasePad, "stored");
    QTEST(cu::test::storedSetting(u"database"_s), "stored");
}

void TestSettingsDialog::saveWithoutChangesStoresAll()
{
    LoadedForm1 f;
    // A copy and not a reference: the save writes to the record, and the expected values have to
    // be those from before it.
    const auto s = instellingen();
    Form2 *d = openDialog(f);
    beheer(d, 1)->trigger();
    settle();
    // Save deletes the dialog with a delay, so this only holds after settle().
    QVERIFY(!f.form2());
    // The first value is the date of the save, taken from cu::clock() and written as day, month
    // and two digits of the year: 5 March 2024 would be 05-03-24. The check mode is stored as its
    // number.
    QCOMPARE(storedValues(),
             (QStringList{cu::clock().now().toString(u"dd-MM-yy"_s), s.mailserver, s.domain,
                          s.afzender, s.httpAdres, s.dataPad,
                          QString::number(qToUnderlying(s.controle)), s.taal, s.databasePad}));
    QCOMPARE(cu::test::logTexts().last(), cu::lang::teksten().txtInstellingenGewijzigd);
}

void TestSettingsDialog::unwritableStoreKeepsTheDialogOpen_data()
{
    QTest::addColumn<QString>("taal");
    // Only the start of the message is fixed. The reason that follows depends on what went wrong
    // with the write, so the test just requires that there is one.
    QTest::addColumn<QString>("prefix");
    QTest::newRow("NL") << u"NL"_s << u"De instellingen konden niet worden bewaard: "_s;
    QTest::newRow("EN") << u"EN"_s << u"The settings could not be saved: "_s;
}

// A store that refuses the save says so, in the window's language, and keeps what was typed
// on the screen; once the store can be written again, Save closes the dialog.
void TestSettingsDialog::unwritableStoreKeepsTheDialogOpen()
{
    QFETCH(QString, taal);
    QFETCH(QString, prefix);
    LoadedForm1 f(taal);
    Form2 *d = openDialog(f);
    // QPointer turns null when the dialog is deleted. That makes it possible to check that the
    // dialog survived before the plain pointer is used again.
    const QPointer<Form2> open = d;
    Text(d, 1)->setText(u"typed.example.org"_s);
    control<QLineEdit>(d, u"password"_s)->setText(u"typed password"_s);
    // The settings' directory becomes a file: no write succeeds, not even as root.
    const QString dir = f.sandbox.path(u"config/PLUVEK"_s);
    // The directory has to go first, since a file cannot be created under a name that a directory
    // still holds.
    QVERIFY(QDir(dir).removeRecursively());
    QFile file(dir);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    beheer(d, 1)->trigger();
    settle();

    // Has to come before the checks through d: if the dialog had closed after all, settle() would
    // have deleted it and d would point to freed memory.
    QVERIFY(open);
    QVERIFY(d->isVisible());
    QCOMPARE(Text(d, 1)->text(), u"typed.example.org"_s);
    QCOMPARE(control<QLineEdit>(d, u"password"_s)->text(), u"typed password"_s);
    // The refused write is reported once, and no second message about the typed password follows
    // it.
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    const cu::test::ShownBox box = f.sandbox.boxes.boxes.first();
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QCOMPARE(box.title, cu::lang::teksten().titel);
    QCOMPARE(cu::test::logTexts().last(), box.text);

    // With the file out of the way the settings directory can be made again, so the next save can
    // succeed.
    QVERIFY(QFile::remove(dir));
    // Without a typed password the second save has nothing to offer to the credential store. This
    // test does not cut off the session bus as securityFrame does, and a complaint from the store
    // would add a second message box.
    control<QLineEdit>(d, u"password"_s)->clear();
    beheer(d, 1)->trigger();
    settle();
    QVERIFY(!f.form2());
    QCOMPARE(cu::test::storedSetting(u"mailserver"_s), u"typed.example.org"_s);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
}

// The save's own line follows the logging state before the save; later lines the new one.
void TestSettingsDialog::loggingAroundSave_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    QTest::newRow("turned off") << true << false;
    QTest::newRow("turned on") << false << true;
}

void TestSettingsDialog::loggingAroundSave()
{
    QFETCH(bool, before);
    QFETCH(bool, after);
    LoadedForm1 f;
    // Logging is set in the record before the dialog opens, so that Check1 shows the old state and
    // the save has a real change to carry out.
    instellingen().loggen = before;
    Form2 *d = openDialog(f);
    QCOMPARE(control<QCheckBox>(d, u"Check1"_s)->isChecked(), before);
    control<QCheckBox>(d, u"Check1"_s)->setChecked(after);
    beheer(d, 1)->trigger();
    QCOMPARE(instellingen().loggen, after);
    // A line written after the save shows whether the new state is already in force.
    cu::log::SchrijfLog(u"probe"_s);

    const QStringList log = cu::test::logTexts();
    // Turning logging off leaves the line about the save in the log but not the probe; turning it
    // on gives the opposite.
    QCOMPARE(log.contains(cu::lang::teksten().txtInstellingenGewijzigd), before);
    QCOMPARE(log.contains(u"probe"_s), after);
}

void TestSettingsDialog::cancelLeavesEverything_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestSettingsDialog::cancelLeavesEverything()
{
    QFETCH(bool, closeBox);
    LoadedForm1 f;
    // Copied before the dialog opens, together with the stored values and the number of log lines,
    // so that all three can be compared after the dialog is gone.
    const auto s = instellingen();
    const QStringList stored = storedValues();
    const int logLines = cu::test::logTexts().size();
    Form2 *d = openDialog(f);
    // One edit of each kind: a text, the check mode, the language and logging. None of them may
    // reach the record or the store.
    Text(d, 1)->setText(u"elsewhere.example.org"_s);
    control<QRadioButton>(d, u"Option2"_s)->setChecked(true);
    control<QRadioButton>(d, u"Option4"_s)->setChecked(true);
    control<QCheckBox>(d, u"Check1"_s)->setChecked(false);
    if (closeBox)
        d->close();
    else
        beheer(d, 2)->trigger();
    settle();
    QVERIFY(!f.form2());
    QCOMPARE(instellingen().mailserver, s.mailserver);
    QCOMPARE(instellingen().taal, s.taal);
    QCOMPARE(instellingen().loggen, s.loggen);
    QCOMPARE(storedValues(), stored);
    // Cancelling must not write to the log either.
    QCOMPARE(cu::test::logTexts().size(), logLines);

    // A new dialog starts from the record again, so the discarded text is gone and Dutch, the
    // language of the fixture here, is selected.
    d = openDialog(f);
    QCOMPARE(Text(d, 1)->text(), s.mailserver);
    QVERIFY(control<QRadioButton>(d, u"Option3"_s)->isChecked());
}

void TestSettingsDialog::languageSwitchKeepsTheCaption()
{
    LoadedForm1 f;
    auto &w = *f.form;
    const QString caption = w.windowTitle();
    QCOMPARE(caption, u"Controleer URL"_s);
    QCOMPARE(f.appl(1)->text(), u"&Nieuw"_s);
    Form2 *d = openDialog(f);
    control<QRadioButton>(d, u"Option4"_s)->setChecked(true);
    beheer(d, 1)->trigger();
    // The main window changes its language at once, while it stays open. The caption of the window
    // is the exception and is compared with the copy taken at the start.
    QCOMPARE(f.appl(1)->text(), u"&New"_s);
    QCOMPARE(f.dummy(1)->text(), u"&Management"_s);
    // The blank at the start is part of the text and must survive in the translation.
    QCOMPARE(cu::lang::teksten().txtToegevoegd, u" inserted"_s);
    QCOMPARE(w.windowTitle(), caption);
}

void TestSettingsDialog::openAgainKeepsWhatWasTyped()
{
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    Text(d, 2)->setText(u"typed.example.org"_s);
    // Choosing the menu item again must bring back the same dialog. A second one would be filled
    // from the record, and the typed text would be lost.
    QCOMPARE(openDialog(f), d);
    QCOMPARE(Text(d, 2)->text(), u"typed.example.org"_s);
    QVERIFY(d->isVisible());
}

void TestSettingsDialog::focusSelectsTheWholeText()
{
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    // Widgets get focus events only in the active window, so the window has to be active before
    // the focus is moved.
    QApplication::setActiveWindow(d);
    QVERIFY(QTest::qWaitForWindowActive(d));
    // The focus goes to another field first, so that the step to Text4 is a real change of focus
    // and raises the event that selects the text.
    Text(d, 1)->setFocus(Qt::TabFocusReason);
    Text(d, 4)->setFocus(Qt::TabFocusReason);
    QCOMPARE(Text(d, 4)->selectedText(), instellingen().httpAdres);
    // Typing replaces a selection. If the text were not selected as a whole, part of the old
    // address would remain next to the typed characters.
    QTest::keyClicks(Text(d, 4), u"https://"_s);
    QCOMPARE(Text(d, 4)->text(), u"https://"_s);
}

void TestSettingsDialog::supportMenu()
{
    // Takes the place of the link to the browser and notes each call in order. Every call reports
    // success, because an empty initialiser makes an std::expected without an error, so the caller
    // goes through all its steps.
    struct Recording final : cu::browser::BrowserLink {
        QStringList calls;
        QString classValue(const QString &key) override
        {
            calls << key;
            return {};
        }
        std::expected<void, int> startConversation(const QString &topic,
                                                   const QString &item) override
        {
            calls << topic + u' ' + item;
            return {};
        }
        std::expected<void, int> request() override
        {
            calls << u"request"_s;
            return {};
        }
        std::expected<void, int> startProgram(const QString &) override
        {
            calls << u"start"_s;
            return {};
        }
    } link;
    // Installed before the window is made, and taken out again as soon as the menu has been used,
    // because the object lives on the stack of this test.
    cu::browser::setBrowserLink(&link);
    LoadedForm1 f;
    f.trigger(f.support(1));
    // The first item of the menu must leave the browser alone; only the second opens the page.
    QVERIFY(link.calls.isEmpty());
    f.trigger(f.support(2));
    cu::browser::setBrowserLink(nullptr);
    // Only the last two of the five calls are compared: the conversation that carries the address
    // of the page, and the request after it. The order matters, as a request needs a conversation
    // to belong to.
    QCOMPARE(link.calls.size(), 5);
    QCOMPARE(link.calls[3], u"| "_s + QLatin1String(cu::kMakerHomePage) + u",,-1"_s);
    QCOMPARE(link.calls[4], u"request"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestSettingsDialog::problemsAsked_data()
{
    QTest::addColumn<QString>("mailserver");
    QTest::addColumn<QString>("beveiliging");
    QTest::addColumn<int>("passwordMode"); // of a password file made for the row; 0 none
    QTest::addColumn<QString>("cabestand");
    QTest::addColumn<QString>("problem"); // the start of the question; empty: none asked
    QTest::newRow("all well") << u"127.0.0.1:2525"_s << u"starttls"_s << 0600 << QString()
                              << QString();
    QTest::newRow("port 0") << u"127.0.0.1:0"_s << u"geen"_s << 0 << QString()
                            << u"De poort van de mailserver ligt niet tussen 1 en 65535: "
                               u"127.0.0.1:0"_s;
    // One above the highest port, 65535, as the row before is one below the lowest. The first row
    // has a port within the range.
    QTest::newRow("port 65536") << u"mail.example.org:65536"_s << u"geen"_s << 0 << QString()
                                << u"De poort van de mailserver"_s;
    // Mode 0644 lets the group and others read the file, while the first row uses 0600, which is
    // accepted.
    QTest::newRow("password file others may read")
        << u"mail.example.org"_s << u"starttls"_s << 0644 << QString()
        << u"Het wachtwoordbestand is niet bruikbaar: wachtwoordbestand "_s;
    // The %1 stands for the sandbox directory, which does not exist yet while the rows are made;
    // the test fills it in.
    QTest::newRow("CA file without certificates")
        << u"mail.example.org"_s << u"tls"_s << 0 << u"%1/ca.pem"_s
        << u"Met deze instellingen gaat er geen mail uit: cabestand "_s;
}

// Settings the mail would refuse are said before the save, and kept as they are when the user
// answers Nee: nothing stored, the dialog open with what was typed. Ja saves them as typed.
void TestSettingsDialog::problemsAsked()
{
    QFETCH(QString, mailserver);
    QFETCH(QString, beveiliging);
    QFETCH(int, passwordMode);
    QFETCH(QString, cabestand);
    QFETCH(QString, problem);
    // Both answers are tried, each with a fixture of its own, so the second round does not start
    // from anything the first one left behind.
    for (const auto answer : {cu::MessageBoxes::Answer::No, cu::MessageBoxes::Answer::Yes}) {
        LoadedForm1 f;
        const QString before = cu::test::storedSetting(u"mailserver"_s);
        Form2 *d = openDialog(f);
        Text(d, 1)->setText(mailserver);
        (beveiliging == u"geen"_s  ? control<QRadioButton>(d, u"securityNone"_s)
         : beveiliging == u"tls"_s ? control<QRadioButton>(d, u"securityTls"_s)
                                   : control<QRadioButton>(d, u"securityStartTls"_s))
            ->setChecked(true);
        if (passwordMode) {
            const QString file = f.sandbox.path(u"wachtwoord"_s);
            QVERIFY(cu::test::writeFile(file, "geheim\n"));
            // Qt keeps the permissions in groups of four bits, Unix in groups of three, so each
            // octal digit is moved to its own place: the owner by 6 bits, the group by 1, others
            // not at all. For 0644 that gives 0x6000, 0x40 and 0x4, together 0x6044: read and
            // write for the owner, read for the rest.
            QVERIFY(QFile::setPermissions(
                file, QFileDevice::Permissions::fromInt(((passwordMode & 0700) << 6) |
                                                        ((passwordMode & 070) << 1) |
                                                        (passwordMode & 07))));
            control<QLineEdit>(d, u"userName"_s)->setText(u"webmaster"_s);
            control<QLineEdit>(d, u"passwordFile"_s)->setText(file);
        }
        if (!cabestand.isEmpty()) {
            // The file exists and can be read but holds no certificate, so the objection is about
            // its contents and not about a missing file.
            QVERIFY(cu::test::writeFile(cabestand.arg(f.sandbox.dir()), "no certificate"));
            control<QLineEdit>(d, u"caFile"_s)->setText(cabestand.arg(f.sandbox.dir()));
        }
        // The answer has to be ready before Save is triggered, because the question is put during
        // that call.
        f.sandbox.boxes.answers = {answer};
        beheer(d, 1)->trigger();
        settle();
        // Without a question the answer makes no difference, so this row is finished after the
        // first round.
        if (problem.isEmpty()) {
            QVERIFY(f.sandbox.boxes.questions.isEmpty());
            QVERIFY(!f.form2());
            QCOMPARE(cu::test::storedSetting(u"mailserver"_s), mailserver);
            return;
        }
        QCOMPARE(f.sandbox.boxes.questions.size(), 1);
        const QString question = f.sandbox.boxes.questions[0].text;
        // The problem comes first and the question whether to save anyway last, so the user reads
        // the reason before choosing.
        QVERIFY2(question.startsWith(problem) && question.endsWith(u"Toch bewaren?"_s),
                 qPrintable(question));
        // After Nee the dialog is still there, so d may be used; after Ja it has been deleted and
        // only the store is looked at.
        if (answer == cu::MessageBoxes::Answer::No) {
            QVERIFY(f.form2() && f.form2()->isVisible());
            QCOMPARE(Text(d, 1)->text(), mailserver);
            QCOMPARE(cu::test::storedSetting(u"mailserver"_s), before);
            QVERIFY(instellingen().mailserver != mailserver);
        } else {
            QVERIFY(!f.form2());
            QCOMPARE(cu::test::storedSetting(u"mailserver"_s), mailserver);
        }
    }
}

void TestSettingsDialog::unsavedEdits_data()
{
    QTest::addColumn<bool>("byCheck"); // Controleer rather than Stoppen
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer"); // 0 Ja, 1 Nee, 2 Annuleer
    // No question is expected in this row, so its answer is never used.
    QTest::newRow("Stoppen, nothing edited") << false << false << 0;
    QTest::newRow("Stoppen, Ja saves and ends") << false << true << 0;
    QTest::newRow("Stoppen, Nee ends without saving") << false << true << 1;
    QTest::newRow("Stoppen, Annuleer keeps editing") << false << true << 2;
    QTest::newRow("Controleer, Ja saves first") << true << true << 0;
    QTest::newRow("Controleer, Annuleer checks nothing") << true << true << 2;
}

// Edits in the open settings dialog are not lost silently when the program ends or a check
// starts (which ends it too); a stop signal ends the run without asking.
void TestSettingsDialog::unsavedEdits()
{
    QFETCH(bool, byCheck);
    QFETCH(bool, edited);
    QFETCH(int, answer);
    LoadedForm1 f;
    // A copy of the text, since the record may be changed by the save that follows.
    const QString before = instellingen().mailserver;
    Form2 *d = openDialog(f);
    if (edited)
        Text(d, 1)->setText(u"typed.example.org"_s);
    // The number from the row is turned into the enum directly, so 0, 1 and 2 have to keep
    // matching Ja, Nee and Annuleer there.
    f.sandbox.boxes.answers = {static_cast<cu::MessageBoxes::Answer>(answer)};
    f.trigger(byCheck ? f.dummy(2) : f.appl(10));
    settle();
    QCOMPARE(f.sandbox.boxes.questions.size(), edited ? 1 : 0);
    if (edited) {
        QCOMPARE(f.sandbox.boxes.questions[0].text,
                 u"De instellingen zijn gewijzigd en nog niet bewaard. Nu bewaren?"_s);
    }
    // Only Ja stores the edit. Nee goes on with the old value and Annuleer stops the action: for
    // Nee saved is false and goesOn is true, so the program ends with the old mail server.
    const bool saved = edited && answer == 0;
    QCOMPARE(instellingen().mailserver, saved ? u"typed.example.org"_s : before);
    const bool goesOn = !edited || answer != 2;
    // A check runs to its end and ends the run, as Stoppen does.
    QCOMPARE(f.sandbox.programEnd.calls, goesOn ? 1 : 0);
    if (!goesOn) {
        QVERIFY(f.form2() && f.form2()->isVisible());
        QCOMPARE(Text(d, 1)->text(), u"typed.example.org"_s);
        // A stop signal asks nothing, with the edits still there.
        f.form->stopOnSignal();
        // Still the one question from before, while the number of program ends goes from 0 to 1.
        QCOMPARE(f.sandbox.boxes.questions.size(), 1);
        QCOMPARE(f.sandbox.programEnd.calls, 1);
    }
}

void TestSettingsDialog::browseButtons_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::newRow("password file") << u"passwordFile"_s << u"browsePasswordFile"_s;
    QTest::newRow("CA file") << u"caFile"_s << u"browseCaFile"_s;
}

// The file chosen with the button beside the field fills it; Tab reaches the button after it.
void TestSettingsDialog::browseButtons()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    LoadedForm1 f;
    const QString file = f.sandbox.path(u"chosen.pem"_s);
    // The file must really exist, since a dialog that opens files does not accept a name it cannot
    // find.
    QVERIFY(cu::test::writeFile(file, "x"));
    Form2 *d = openDialog(f);
    auto *browse = control<QToolButton>(d, button);
    QVERIFY(control<QGroupBox>(d, u"securityFrame"_s)->contentsRect().contains(browse->geometry()));
    // Tab moves the focus only in the active window.
    QApplication::setActiveWindow(d);
    control<QLineEdit>(d, field)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control<QLineEdit>(d, field), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), browse);
    // A failed QVERIFY inside the lambda leaves only the lambda. This flag lets the test itself
    // notice that the file dialog never came up.
    bool seen = false;
    // Has to be set up before the click, because the click does not return until the file dialog
    // is closed. The timer fires in the event loop of that dialog and operates it from within.
    QTimer::singleShot(0, [&] {
        // The cast gives null when the active modal window is something other than a Qt file
        // dialog, and the check below then fails.
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        seen = true;
        chooser->selectFile(file);
        // accept() is protected in QFileDialog, so it cannot be called directly; as a slot it can
        // be reached by name.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    browse->click();
    QVERIFY(seen);
    // The field shows the path with the separators of the platform, so the expected path is
    // converted in the same way.
    QCOMPARE(control<QLineEdit>(d, field)->text(), QDir::toNativeSeparators(file));
}

// Makes the main function that creates the application and runs the tests. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
