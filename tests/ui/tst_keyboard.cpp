// The window's keyboard paths on a real X server with a window manager: the keys go through the
// server as a user's do (xdotool), so the focus is what a desktop gives, not what the offscreen
// platform pretends.
#include "form1fixture.h"
#include "support/dbrows.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;
using Mode = cu::ui::Form1::Mode;

namespace
{

// Presses the keys (xdotool's names, "alt+i") one after another, the window's events handled
// between them.
void press(const QStringList &keys)
{
    for (const QString &key : keys) {
        QProcess xdotool;
        xdotool.start(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, key});
        QVERIFY2(xdotool.waitForStarted(), "xdotool is missing");
        QTRY_VERIFY(xdotool.state() == QProcess::NotRunning);
        QCOMPARE(xdotool.exitCode(), 0);
        // The server's events reach the window before the next key.
        QTest::qWait(60);
    }
}

// A loaded window, active on the desktop.
struct ActiveWindow : LoadedForm1 {
    explicit ActiveWindow(const QString &taal) : LoadedForm1(taal)
    {
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qFatal("the window did not become active");
    }
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void logViewer_data();
    void logViewer();
    void editorByMnemonic_data();
    void editorByMnemonic();
    void tabOrder();
    void pageChosenByKeys();
    void focusBackAfterMessageEditor();
};

void TestKeyboard::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("runs on an X server (the test's command starts one)");
}

void TestKeyboard::logViewer_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("menu"); // Instelling's mnemonic
    QTest::newRow("NL") << u"NL"_s << u"alt+i"_s;
    QTest::newRow("EN") << u"EN"_s << u"alt+o"_s;
}

// Opened from the menu, the viewer takes Ctrl+F and Escape at once: the find field, then out.
void TestKeyboard::logViewer()
{
    QFETCH(QString, taal);
    QFETCH(QString, menu);
    ActiveWindow f(taal);
    auto *find = f.control<QLineEdit>(u"logFind"_s);
    press({menu, u"l"_s});
    QTRY_VERIFY(f.List2()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), f.List2());
    press({u"ctrl+f"_s});
    QTRY_VERIFY(find->isVisible());
    QCOMPARE(QApplication::focusWidget(), find);
    press({u"Escape"_s});
    QTRY_VERIFY(!find->isVisible());
    QVERIFY(f.List2()->isVisible());
    press({u"Escape"_s});
    QTRY_VERIFY(!f.List2()->isVisible());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.dummy(i)->isEnabled());
}

void TestKeyboard::editorByMnemonic_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QStringList>("enter"); // Beheer, Nieuw
    QTest::addColumn<QStringList>("mail");  // Beheer, Waarschuwen
    QTest::newRow("NL") << u"NL"_s << QStringList{u"alt+b"_s, u"n"_s}
                        << QStringList{u"alt+b"_s, u"w"_s};
    QTest::newRow("EN") << u"EN"_s << QStringList{u"alt+m"_s, u"n"_s}
                        << QStringList{u"alt+m"_s, u"w"_s};
}

// Beheer Nieuw puts the focus in the name field; Escape leaves the editor; Waarschuwen switches to
// the recipients and Pagina back.
void TestKeyboard::editorByMnemonic()
{
    QFETCH(QString, taal);
    QFETCH(QStringList, enter);
    QFETCH(QStringList, mail);
    ActiveWindow f(taal);
    press(enter);
    QTRY_VERIFY(f.form->isNew());
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(0));
    QVERIFY(f.Text1(0)->isEnabled());
    press({u"Escape"_s});
    QTRY_VERIFY(!f.Text1(0)->isEnabled());
    QVERIFY(!f.form->isNew());
    press(mail);
    QTRY_COMPARE(f.form->mode(), Mode::Mail);
    QVERIFY(f.List1()->isVisible());
    press({mail.first(), u"p"_s});
    QTRY_COMPARE(f.form->mode(), Mode::Appl);
    QVERIFY(!f.List1()->isVisible());
}

// Tab walks the page editor's row as it is typed: name, location, folder button, URL, the
// language options, the navigation buttons.
void TestKeyboard::tabOrder()
{
    ActiveWindow f(u"NL"_s);
    cu::test::addPage(f.dbPath, u"p.html"_s);
    press({u"alt+b"_s, u"m"_s});
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(0));
    const QList<QWidget *> order{f.Text1(1),    f.SSCommand1(), f.Text1(2),    f.Option1(),
                                 f.Command1(0), f.Command1(1),  f.Command1(2), f.Command1(3)};
    for (QWidget *next : order) {
        press({u"Tab"_s});
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
}

// Waarschuwen gives the page list the focus, and Enter chooses the line at hand as a click does.
void TestKeyboard::pageChosenByKeys()
{
    ActiveWindow f(u"NL"_s);
    const qint64 first = cu::test::addPage(f.dbPath, u"p.html"_s);
    cu::test::addPage(f.dbPath, u"q.html"_s);
    cu::test::addRecipient(f.dbPath, first, u"a@example.org"_s);
    press({u"alt+b"_s, u"m"_s});
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(0));
    press({u"alt+b"_s, u"w"_s});
    QTRY_COMPARE(QApplication::focusWidget(), f.List1());
    press({u"Home"_s, u"Down"_s, u"Return"_s});
    QTRY_COMPARE(f.Text1(0)->text(), u"q.html"_s);
    press({u"Up"_s, u"Return"_s});
    QTRY_COMPARE(f.Text1(0)->text(), u"p.html"_s);
    QCOMPARE(f.Text1(3)->text(), u"a@example.org"_s);
}

// Leaving the message editor gives the focus back where it was: keys typed next never go into
// the hidden editor.
void TestKeyboard::focusBackAfterMessageEditor()
{
    ActiveWindow f(u"NL"_s);
    cu::test::addPage(f.dbPath, u"p.html"_s);
    press({u"alt+b"_s, u"m"_s, u"Tab"_s});
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(1));
    press({u"alt+i"_s, u"b"_s, u"b"_s});
    QTRY_COMPARE(QApplication::focusWidget(), f.txtBoodschap());
    press({u"alt+b"_s, u"b"_s});
    QTRY_VERIFY(!f.txtBoodschap()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(1));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
