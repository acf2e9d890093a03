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

const QStringList kNames{u"datum"_s, u"mailserver"_s, u"domain"_s, u"afzender"_s, u"http"_s,
                         u"data"_s,  u"controle"_s,   u"taal"_s,   u"database"_s};

QStringList storedValues()
{
    QStringList out;
    for (const QString &name : kNames)
        out << cu::test::storedSetting(name);
    return out;
}

Form2 *openDialog(LoadedForm1 &f)
{
    f.trigger(f.instel(1));
    return f.form2();
}

// Closing deletes the dialog later; let that happen.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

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
    QTest::addColumn<QStringList>("captions"); // menu, Save, Frame1, Label3, Option4, Check1
    QTest::addColumn<bool>("dutchSelected");
    QTest::newRow("NL") << u"NL"_s << QStringList{u"&Beheer"_s,  u"&Bewaren"_s, u"Applicatie"_s,
                                                  u"afzender"_s, u"&engels"_s,  u"logbestand"_s}
                        << true;
    QTest::newRow("EN") << u"EN"_s << QStringList{u"&Management"_s, u"&Save"_s,    u"Aplication"_s,
                                                  u"afzender?"_s,   u"&english"_s, u"logfile"_s}
                        << false;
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
    instellingen().controle = -1;
    Form2 *d = openDialog(f);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(!f.form->autoCheck());
    QCOMPARE(d->windowTitle(), cu::lang::teksten().txtInstellingen);
    QCOMPARE((QStringList{d->dummy1->text(), d->beheer[1]->text(), d->Frame1->title(),
                          d->Label[3]->text(), d->Option4->text(), d->Check1->text()}),
             captions);
    const auto &s = instellingen();
    QCOMPARE(
        (QStringList{d->Text[1]->text(), d->Text[2]->text(), d->Text[3]->text(), d->Text[4]->text(),
                     d->Text[5]->text(), d->Text[6]->text()}),
        (QStringList{s.mailserver, s.domain, s.afzender, s.httpAdres, s.dataPad, s.databasePad}));
    QVERIFY(d->Option1->isChecked());
    QCOMPARE(d->Option3->isChecked(), dutchSelected);
    QCOMPARE(d->Option4->isChecked(), !dutchSelected);
    QVERIFY(d->Check1->isChecked());

    // Whatever the code was, a save stores one of the two languages.
    d->beheer[1]->trigger();
    QCOMPARE(instellingen().taal, dutchSelected ? u"NL"_s : u"EN"_s);
    QCOMPARE(instellingen().controle, qint16(-1));
}

void TestSettingsDialog::checkModeAndShownChange_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<int>("controle");
    QTest::addColumn<bool>("verschil");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("captions"); // Option5, Check2

    const QStringList nl{u"&inhoud"_s, u"Wijzigingen in de waarschuwing tonen"_s};
    const QStringList en{u"&content"_s, u"Show the changes in the warning"_s};
    QTest::newRow("content, shown, NL") << u"NL"_s << 1 << true << u"Option5"_s << nl;
    QTest::newRow("content, EN") << u"EN"_s << 1 << false << u"Option5"_s << en;
    QTest::newRow("size, shown") << u"EN"_s << 0 << true << u"Option2"_s << en;
    QTest::newRow("time") << u"NL"_s << -1 << false << u"Option1"_s << nl;
    QTest::newRow("another number") << u"NL"_s << 7 << false << u"Option1"_s << nl;
    QTest::newRow("other code") << u"DE"_s << 1 << true << u"Option5"_s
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
    instellingen().controle = qint16(controle);
    instellingen().verschil = verschil;
    Form2 *d = openDialog(f);
    QCOMPARE(d->findChild<QRadioButton *>(selected)->isChecked(), true);
    QCOMPARE(d->Check2->isChecked(), verschil);
    QCOMPARE((QStringList{d->Option5->text(), d->Check2->text()}), captions);

    // The other choice of each, saved.
    (controle == 1 ? d->Option2 : d->Option5)->setChecked(true);
    d->Check2->setChecked(!verschil);
    d->beheer[1]->trigger();
    QCOMPARE(instellingen().controle, qint16(controle == 1 ? 0 : 1));
    QCOMPARE(instellingen().verschil, !verschil);
    QCOMPARE(cu::test::storedSetting(u"controle"_s), controle == 1 ? u"0"_s : u"1"_s);
    QCOMPARE(cu::test::storedSetting(u"verschil"_s), verschil ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::retryCheckBox_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<QString>("caption");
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
    QCOMPARE(d->Check3->isChecked(), wachtrij);
    QCOMPARE(d->Check3->text(), caption);
    // Inside its frame, below the log check box, and whole.
    QCOMPARE(d->Check3->parentWidget(), d->Frame4);
    QVERIFY(d->Frame4->contentsRect().contains(d->Check3->geometry()));
    QVERIFY(d->Check3->geometry().top() >= d->Check1->geometry().bottom());
    QVERIFY(d->Check3->sizeHint().width() <= d->Check3->width());

    d->Check3->setChecked(!wachtrij);
    d->beheer[1]->trigger();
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
    instellingen().bundel = bundel;
    Form2 *d = openDialog(f);
    auto *box = d->findChild<QCheckBox *>(u"oneMessagePerRecipient"_s);
    QVERIFY(box);
    auto *frame = d->findChild<QGroupBox *>(u"Frame4"_s);
    auto *retry = d->findChild<QCheckBox *>(u"Check3"_s);
    QCOMPARE(box->isChecked(), bundel);
    QCOMPARE(box->text(), caption);
    QCOMPARE(box->parentWidget(), frame);
    QVERIFY(frame->contentsRect().contains(box->geometry()));
    QVERIFY(box->geometry().top() >= retry->geometry().bottom());
    QVERIFY(box->sizeHint().width() <= box->width());

    d->beheer[1]->trigger();
    QCOMPARE(cu::test::storedSetting(u"bundel"_s), bundel ? u"1"_s : QString());
    d = openDialog(f);
    box = d->findChild<QCheckBox *>(u"oneMessagePerRecipient"_s);
    box->setChecked(!bundel);
    d->beheer[1]->trigger();
    QCOMPARE(instellingen().bundel, !bundel);
    QCOMPARE(cu::test::storedSetting(u"bundel"_s), bundel ? u"0"_s : u"1"_s);
}

void TestSettingsDialog::securityFrame_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("beveiliging");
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
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
    LoadedForm1 f(taal);
    instellingen().beveiliging = beveiliging;
    instellingen().cabestand = u"/etc/ssl/relay-ca.pem"_s;
    Form2 *d = openDialog(f);
    QCOMPARE((QStringList{d->Frame5->title(), d->Option6->text(), d->Option7->text(),
                          d->Option8->text(), d->Label[7]->text(), d->Label[8]->text(),
                          d->Label[9]->text(), d->Label[10]->text(), d->Check4->text()}),
             captions);
    QCOMPARE(d->Option7->isChecked(), beveiliging == u"starttls");
    QCOMPARE(d->Option8->isChecked(), beveiliging == u"tls");
    QCOMPARE(d->Text[10]->text(), u"/etc/ssl/relay-ca.pem"_s);
    QCOMPARE(d->Text[8]->echoMode(), QLineEdit::Password);
    QVERIFY(d->Frame5->geometry().top() >= d->Frame4->geometry().bottom());
    QVERIFY(d->centralWidget()->rect().contains(d->Frame5->geometry()));
    for (int i = 7; i <= 10; ++i)
        QVERIFY(d->Frame5->contentsRect().contains(d->Text[i]->geometry()));

    const QString password = u"Zeer geheim 7!"_s;
    d->Option6->setChecked(true);
    d->Text[7]->setText(u"webmaster"_s);
    d->Text[8]->setText(password);
    d->Text[9]->setText(u"/home/w/.wachtwoord"_s);
    d->beheer[1]->trigger();
    settle();
    const auto &s = instellingen();
    QCOMPARE((QStringList{s.beveiliging, s.aanmeldnaam, s.wachtwoordbestand}),
             (QStringList{u"geen"_s, u"webmaster"_s, u"/home/w/.wachtwoord"_s}));
    QCOMPARE(cu::test::storedSetting(u"aanmeldnaam"_s), u"webmaster"_s);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QVERIFY2(f.sandbox.boxes.boxes[0].text.contains(u"credential store: "_s),
             qPrintable(f.sandbox.boxes.boxes[0].text));
    // The way without a desktop session, in the window's language.
    QVERIFY(
        f.sandbox.boxes.boxes[0].text.endsWith(cu::lang::uiText(cu::lang::UiText::GeenSleutelbos)));
    // Asked first: with geen no password goes out, and the password file is not there.
    QCOMPARE(f.sandbox.boxes.questions.size(), 1);
    QVERIFY(
        f.sandbox.boxes.questions[0].text.contains(cu::lang::uiText(cu::lang::UiText::GeenMail)));
    QVERIFY(f.sandbox.boxes.questions[0].text.contains(
        cu::lang::uiText(cu::lang::UiText::WachtwoordbestandFout)));
    QSettings ini(QSettings::IniFormat, QSettings::UserScope, u"PLUVEK"_s, u"controleerurl"_s);
    QFile iniFile(ini.fileName());
    QVERIFY(iniFile.open(QIODevice::ReadOnly));
    QFile logFile(cu::log::logPath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray written =
        iniFile.readAll() + logFile.readAll() + f.sandbox.boxes.boxes[0].text.toUtf8();
    QVERIFY(!written.contains(password.toUtf8()));
}

void TestSettingsDialog::databaseSeparator_data()
{
    const QString sep = cu::dirSeparator();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("without separator") << u"/data/web"_s << u"/data/web"_s + sep;
    QTest::newRow("with separator") << u"/data/web"_s + sep << u"/data/web"_s + sep;
    QTest::newRow("empty") << QString() << sep;
}

void TestSettingsDialog::databaseSeparator()
{
    QFETCH(QString, typed);
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    d->Text[6]->setText(typed);
    d->beheer[1]->trigger();
    QTEST(instellingen().databasePad, "stored");
    QTEST(cu::test::storedSetting(u"database"_s), "stored");
}

void TestSettingsDialog::saveWithoutChangesStoresAll()
{
    LoadedForm1 f;
    const auto s = instellingen();
    Form2 *d = openDialog(f);
    d->beheer[1]->trigger();
    settle();
    QVERIFY(!f.form2());
    QCOMPARE(storedValues(), (QStringList{cu::clock().now().toString(u"dd-MM-yy"_s), s.mailserver,
                                          s.domain, s.afzender, s.httpAdres, s.dataPad,
                                          QString::number(s.controle), s.taal, s.databasePad}));
    QCOMPARE(cu::test::logTexts().last(), cu::lang::teksten().txtInstellingenGewijzigd);
}

void TestSettingsDialog::unwritableStoreKeepsTheDialogOpen_data()
{
    QTest::addColumn<QString>("taal");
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
    const QPointer<Form2> open = d;
    d->Text[1]->setText(u"typed.example.org"_s);
    d->Text[8]->setText(u"typed password"_s);
    // The settings' directory becomes a file: no write succeeds, not even as root.
    const QString dir = f.sandbox.path(u"config/PLUVEK"_s);
    QVERIFY(QDir(dir).removeRecursively());
    QFile file(dir);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    d->beheer[1]->trigger();
    settle();

    QVERIFY(open);
    QVERIFY(d->isVisible());
    QCOMPARE(d->Text[1]->text(), u"typed.example.org"_s);
    QCOMPARE(d->Text[8]->text(), u"typed password"_s);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    const cu::test::ShownBox box = f.sandbox.boxes.boxes.first();
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QCOMPARE(box.title, cu::lang::teksten().titel);
    QCOMPARE(cu::test::logTexts().last(), box.text);

    QVERIFY(QFile::remove(dir));
    d->Text[8]->clear();
    d->beheer[1]->trigger();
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
    instellingen().loggen = before;
    Form2 *d = openDialog(f);
    QCOMPARE(d->Check1->isChecked(), before);
    d->Check1->setChecked(after);
    d->beheer[1]->trigger();
    QCOMPARE(instellingen().loggen, after);
    cu::log::SchrijfLog(u"probe"_s);

    const QStringList log = cu::test::logTexts();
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
    const auto s = instellingen();
    const QStringList stored = storedValues();
    const int logLines = cu::test::logTexts().size();
    Form2 *d = openDialog(f);
    d->Text[1]->setText(u"elsewhere.example.org"_s);
    d->Option2->setChecked(true);
    d->Option4->setChecked(true);
    d->Check1->setChecked(false);
    if (closeBox)
        d->close();
    else
        d->beheer[2]->trigger();
    settle();
    QVERIFY(!f.form2());
    QCOMPARE(instellingen().mailserver, s.mailserver);
    QCOMPARE(instellingen().taal, s.taal);
    QCOMPARE(instellingen().loggen, s.loggen);
    QCOMPARE(storedValues(), stored);
    QCOMPARE(cu::test::logTexts().size(), logLines);

    d = openDialog(f);
    QCOMPARE(d->Text[1]->text(), s.mailserver);
    QVERIFY(d->Option3->isChecked());
}

void TestSettingsDialog::languageSwitchKeepsTheCaption()
{
    LoadedForm1 f;
    auto &w = *f.form;
    const QString caption = w.windowTitle();
    QCOMPARE(caption, u"Controleer URL"_s);
    QCOMPARE(f.appl(1)->text(), u"&Nieuw"_s);
    Form2 *d = openDialog(f);
    d->Option4->setChecked(true);
    d->beheer[1]->trigger();
    QCOMPARE(f.appl(1)->text(), u"&New"_s);
    QCOMPARE(f.dummy(1)->text(), u"&Management"_s);
    QCOMPARE(cu::lang::teksten().txtToegevoegd, u" inserted"_s);
    QCOMPARE(w.windowTitle(), caption);
}

void TestSettingsDialog::openAgainKeepsWhatWasTyped()
{
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    d->Text[2]->setText(u"typed.example.org"_s);
    QCOMPARE(openDialog(f), d);
    QCOMPARE(d->Text[2]->text(), u"typed.example.org"_s);
    QVERIFY(d->isVisible());
}

void TestSettingsDialog::focusSelectsTheWholeText()
{
    LoadedForm1 f;
    Form2 *d = openDialog(f);
    QApplication::setActiveWindow(d);
    QVERIFY(QTest::qWaitForWindowActive(d));
    d->Text[1]->setFocus(Qt::TabFocusReason);
    d->Text[4]->setFocus(Qt::TabFocusReason);
    QCOMPARE(d->Text[4]->selectedText(), instellingen().httpAdres);
    QTest::keyClicks(d->Text[4], u"https://"_s);
    QCOMPARE(d->Text[4]->text(), u"https://"_s);
}

void TestSettingsDialog::supportMenu()
{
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
    cu::browser::setBrowserLink(&link);
    LoadedForm1 f;
    f.trigger(f.support(1));
    QVERIFY(link.calls.isEmpty());
    f.trigger(f.support(2));
    cu::browser::setBrowserLink(nullptr);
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
    QTest::newRow("port 65536") << u"mail.example.org:65536"_s << u"geen"_s << 0 << QString()
                                << u"De poort van de mailserver"_s;
    QTest::newRow("password file others may read")
        << u"mail.example.org"_s << u"starttls"_s << 0644 << QString()
        << u"Het wachtwoordbestand is niet bruikbaar: password file "_s;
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
    for (const auto answer : {cu::MessageBoxes::Answer::No, cu::MessageBoxes::Answer::Yes}) {
        LoadedForm1 f;
        const QString before = cu::test::storedSetting(u"mailserver"_s);
        Form2 *d = openDialog(f);
        d->Text[1]->setText(mailserver);
        (beveiliging == u"geen"_s  ? d->Option6
         : beveiliging == u"tls"_s ? d->Option8
                                   : d->Option7)
            ->setChecked(true);
        if (passwordMode) {
            const QString file = f.sandbox.path(u"wachtwoord"_s);
            QVERIFY(cu::test::writeFile(file, "geheim\n"));
            QVERIFY(QFile::setPermissions(
                file, QFileDevice::Permissions::fromInt(((passwordMode & 0700) << 6) |
                                                        ((passwordMode & 070) << 1) |
                                                        (passwordMode & 07))));
            d->Text[7]->setText(u"webmaster"_s);
            d->Text[9]->setText(file);
        }
        if (!cabestand.isEmpty()) {
            QVERIFY(cu::test::writeFile(cabestand.arg(f.sandbox.dir()), "no certificate"));
            d->Text[10]->setText(cabestand.arg(f.sandbox.dir()));
        }
        f.sandbox.boxes.answers = {answer};
        d->beheer[1]->trigger();
        settle();
        if (problem.isEmpty()) {
            QVERIFY(f.sandbox.boxes.questions.isEmpty());
            QVERIFY(!f.form2());
            QCOMPARE(cu::test::storedSetting(u"mailserver"_s), mailserver);
            return;
        }
        QCOMPARE(f.sandbox.boxes.questions.size(), 1);
        const QString question = f.sandbox.boxes.questions[0].text;
        QVERIFY2(question.startsWith(problem) && question.endsWith(u"Toch bewaren?"_s),
                 qPrintable(question));
        if (answer == cu::MessageBoxes::Answer::No) {
            QVERIFY(f.form2() && f.form2()->isVisible());
            QCOMPARE(d->Text[1]->text(), mailserver);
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
    const QString before = instellingen().mailserver;
    Form2 *d = openDialog(f);
    if (edited)
        d->Text[1]->setText(u"typed.example.org"_s);
    f.sandbox.boxes.answers = {static_cast<cu::MessageBoxes::Answer>(answer)};
    f.trigger(byCheck ? f.dummy(2) : f.appl(10));
    settle();
    QCOMPARE(f.sandbox.boxes.questions.size(), edited ? 1 : 0);
    if (edited) {
        QCOMPARE(f.sandbox.boxes.questions[0].text,
                 u"De instellingen zijn gewijzigd en nog niet bewaard. Nu bewaren?"_s);
    }
    const bool saved = edited && answer == 0;
    QCOMPARE(instellingen().mailserver, saved ? u"typed.example.org"_s : before);
    const bool goesOn = !edited || answer != 2;
    // A check runs to its end and ends the run, as Stoppen does.
    QCOMPARE(f.sandbox.programEnd.calls, goesOn ? 1 : 0);
    if (!goesOn) {
        QVERIFY(f.form2() && f.form2()->isVisible());
        QCOMPARE(d->Text[1]->text(), u"typed.example.org"_s);
        // A stop signal asks nothing, with the edits still there.
        f.form->stopOnSignal();
        QCOMPARE(f.sandbox.boxes.questions.size(), 1);
        QCOMPARE(f.sandbox.programEnd.calls, 1);
    }
}

void TestSettingsDialog::browseButtons_data()
{
    QTest::addColumn<int>("field");
    QTest::newRow("password file") << 9;
    QTest::newRow("CA file") << 10;
}

// The file chosen with the button beside the field fills it; Tab reaches the button after it.
void TestSettingsDialog::browseButtons()
{
    QFETCH(int, field);
    LoadedForm1 f;
    const QString file = f.sandbox.path(u"chosen.pem"_s);
    QVERIFY(cu::test::writeFile(file, "x"));
    Form2 *d = openDialog(f);
    auto *browse = d->findChild<QToolButton *>(u"browse%1"_s.arg(field));
    QVERIFY(browse);
    QVERIFY(d->Frame5->contentsRect().contains(browse->geometry()));
    QApplication::setActiveWindow(d);
    d->Text[field]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->Text[field], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), browse);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        seen = true;
        chooser->selectFile(file);
        QMetaObject::invokeMethod(chooser, "accept");
    });
    browse->click();
    QVERIFY(seen);
    QCOMPARE(d->Text[field]->text(), QDir::toNativeSeparators(file));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
