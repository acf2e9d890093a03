// The main window's modes, Beheer menu, field guard, navigation, resizing, focus helpers and
// keyboard use, driven as a user drives them.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "lang/teksten.h"
#include "log/log.h"

#include <QAbstractButton>
#include <QAbstractSocket>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;
using Mode = cu::ui::Form1::Mode;

// Drives the main window through its own menus, fields and buttons and checks what comes out in
// widgets, database rows and recorded message boxes. A test starts by building a LoadedForm1 of
// its own, which supplies the window, a sandbox and the path of a database, so no test relies on
// what another left behind. Menu items are reached by number: appl(1) is Nieuw, appl(2) Muteren,
// appl(4) Bewaar, appl(5) Verwijder, appl(7) opens the recipient screen and appl(8) leads back to
// the pages. Tests with many cases take their values from a slot of the same name ending in _data.
class TestWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startShowsMenuBarOnly();
    // Qt Test does not count a slot ending in _data as a test. It runs it first to fill a table
    // and then calls the slot without the suffix once for each row, so the two names must keep
    // matching.
    void guard_data();
    void guard();
    void saveThatDoesNothingSaysWhy_data();
    void saveThatDoesNothingSaysWhy();
    void navigation_data();
    void navigation();
    void navigationOnEmptyOrUnopenedSet();
    void navigatingOntoDeletedPage();
    void paginaResetsFieldRow();
    void resizeKeepsMinimumSize();
    void minimisedWindowLeftAlone();
    void list2FollowsSize();
    void addToListKeepsNewestInViewAndPaints();
    void focusSelectsWholeText();
    void tabFollowsTypingOrder();
    void menuOpenedInFieldIsNotLeaving();
    void mnemonics_data();
    void mnemonics();
    void stoppenEndsProgram();
    void help_data();
    void help();
    void qtTextsFollowTheLanguage();
    void growsWithTheWindow();
    void mnemonicsUnique_data();
    void mnemonicsUnique();
};

void TestWindow::startShowsMenuBarOnly()
{
    LoadedForm1 f;
    QCOMPARE(f.form->mode(), Mode::Appl);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!f.Text1(i)->isVisible());
        QVERIFY(!f.Label1(i)->isVisible());
    }
    for (int i = 0; i < 4; ++i)
        QVERIFY(!f.Command1(i)->isVisible());
    for (QWidget *c :
         QList<QWidget *>{f.List1(), f.List2(), f.txtBoodschap(), f.SSCommand1(), f.Frame1()})
        QVERIFY2(!c->isVisible(), qPrintable(c->objectName()));
    // appl(7) and appl(8) take turns: the way to the recipient screen is on offer while the pages
    // are shown, and the way back is hidden. paginaResetsFieldRow checks the same pair after the
    // return.
    QVERIFY(f.appl(7)->isVisible());
    QVERIFY(!f.appl(8)->isVisible());
    // The mail's TLS socket loads OpenSSL and the certificates: not before the first paint.
    QVERIFY(f.form->findChildren<QAbstractSocket *>().isEmpty());
}

// A save or delete runs only when every field of the row is shown and holds text.
void TestWindow::guard_data()
{
    // QFETCH in guard() finds a column by this name and type, so a change to either has to be made
    // in both places.
    QTest::addColumn<bool>("enter");        // choose Nieuw first
    QTest::addColumn<QStringList>("texts"); // Text1(0)..(4)
    QTest::addColumn<int>("item");          // appl index
    QTest::addColumn<int>("pagesAfter");    // one page is there before

    // The one complete set of texts. The other sets are copies of it with one field changed, so a
    // differing result can be laid to that field.
    const QStringList full{u"a.html"_s, u"/w/"_s, u"http://x/a.html"_s, u"5"_s, u"010101000000"_s};
    // With no texts the loop in guard() does not run and the hidden fields keep what they start
    // with. The one page stored beforehand must survive both a save and a delete.
    QTest::newRow("Bewaar with hidden row") << false << QStringList{} << 4 << 1;
    QTest::newRow("Verwijder with hidden row") << false << QStringList{} << 5 << 1;
    QStringList noDate = full;
    noDate[4].clear();
    QTest::newRow("empty date field") << true << noDate << 4 << 1;
    QStringList blankName = full;
    // A single space is text as far as the guard is concerned, as it does not trim. The save goes
    // through and the count rises from 1 to 2.
    blankName[0] = u" "_s;
    QTest::newRow("a blank counts as filled") << true << blankName << 4 << 2;
    QTest::newRow("all filled") << true << full << 4 << 2;
}

void TestWindow::guard()
{
    QFETCH(bool, enter);
    QFETCH(QStringList, texts);
    QFETCH(int, item);
    QFETCH(int, pagesAfter);
    LoadedForm1 f;
    // Written straight into the database, not through the window, so one row exists before the
    // menu item runs. A refused delete leaves 1 and an accepted save makes 2.
    cu::test::addPage(f.dbPath, u"old.html"_s);
    if (enter)
        f.trigger(f.appl(1));
    for (int i = 0; i < texts.size(); ++i)
        f.Text1(i)->setText(texts[i]);
    f.trigger(f.appl(item));
    QCOMPARE(cu::test::pages(f.dbPath).size(), pagesAfter);
    // Holds for the refused rows as well: the guard turns an action down without opening a message
    // box.
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestWindow::saveThatDoesNothingSaysWhy_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("recipients");  // on the recipient screen, no page chosen
    // The items run in the order given. With {1, 4} Nieuw opens the editor and Bewaar follows;
    // with {4} the save comes while no editor is open.
    QTest::addColumn<QList<int>>("items"); // appl items, in turn
    QTest::addColumn<QString>("note");
    QTest::newRow("date empty") << u"NL"_s << false << QList<int>{1, 4}
                                << u"Niet bewaard: het veld datum is leeg."_s;
    QTest::newRow("date empty, EN")
        << u"EN"_s << false << QList<int>{1, 4} << u"Not saved: the field date is empty."_s;
    QTest::newRow("outside the editor")
        << u"NL"_s << false << QList<int>{4} << u"Niet bewaard: kies eerst Nieuw of Muteren."_s;
    QTest::newRow("recipient saved before a page")
        << u"NL"_s << true << QList<int>{4} << u"Kies eerst een pagina in de lijst."_s;
    QTest::newRow("recipient Nieuw before a page")
        << u"EN"_s << true << QList<int>{1} << u"Choose a page in the list first."_s;
}

// Bewaren (or Nieuw) that can do nothing says why under the fields, without a box, until the
// next edit; nothing is stored.
void TestWindow::saveThatDoesNothingSaysWhy()
{
    QFETCH(QString, taal);
    QFETCH(bool, recipients);
    QFETCH(QList<int>, items);
    QFETCH(QString, note);
    LoadedForm1 f(taal);
    if (recipients)
        f.trigger(f.appl(7));
    auto *said = f.control<QLabel>(u"fieldNote"_s);
    QVERIFY(!said->isVisible());
    // Taken after the change of screen and before the note appears, so the last comparison can
    // show that the list stands in the same place once the note is gone.
    const QRect list = f.List1()->geometry();
    for (int item : items) {
        // Holds just for the save in the {1, 4} rows, when Nieuw has already run. Name, location
        // and size get a text and field 4 is left empty, which is why the expected note names the
        // date.
        if (item == 4 && !recipients && items.size() > 1) {
            f.type(0, u"a.html"_s);
            f.Text1(1)->setText(u"/w/"_s);
            f.Text1(3)->setText(u"5"_s); // measured, but the date is not there
        }
        f.trigger(f.appl(item));
    }
    QVERIFY(said->isVisible());
    QCOMPARE(said->text(), note);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    QVERIFY(cu::test::pages(f.dbPath).isEmpty());
    // Under the fields, covering none of them nor the list.
    for (QWidget *w : f.form->centralWidget()->findChildren<QWidget *>()) {
        // Only visible direct children of the central widget are compared. The geometry of a
        // widget deeper down is relative to another parent, so testing it against the note's
        // rectangle would mean nothing.
        if (w != said && w->isVisible() && w->parentWidget() == f.form->centralWidget())
            QVERIFY2(!w->geometry().intersects(said->geometry()), qPrintable(w->objectName()));
    }
    // The edit that must clear the note is made in field 3 on the recipient screen and in field 0
    // otherwise. The field has to hold exactly x, which shows that the keystroke arrived.
    const QLineEdit *typed = recipients ? f.Text1(3) : f.Text1(0);
    f.type(recipients ? 3 : 0, u"x"_s);
    QCOMPARE(typed->text(), u"x"_s);
    QVERIFY(!said->isVisible());
    QCOMPARE(f.List1()->geometry(), list);
}

void TestWindow::navigation_data()
{
    // The numbers are indexes of Command1: 0 goes to the first page, 1 one back, 2 one on and 3 to
    // the last. With three pages {2, 2, 2, 2} passes p2, reaches p3 and stays there.
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start") << QList<int>{} << u"p1"_s;
    QTest::newRow("<- on first") << QList<int>{1} << u"p1"_s;
    QTest::newRow("->") << QList<int>{2} << u"p2"_s;
    QTest::newRow("-> past last") << QList<int>{2, 2, 2, 2} << u"p3"_s;
    QTest::newRow("=>") << QList<int>{3} << u"p3"_s;
    QTest::newRow("=> then ->") << QList<int>{3, 2} << u"p3"_s;
    QTest::newRow("=> then <-") << QList<int>{3, 1} << u"p2"_s;
    QTest::newRow("=> then <=") << QList<int>{3, 0} << u"p1"_s;
}

void TestWindow::navigation()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, shown);
    LoadedForm1 f;
    qint64 ids[3];
    // Each value is derived from the index, so a field taken from the wrong row shows up. For i =
    // 1 the page is p2 in /d2/ with size 100 + 1 = 101, and it is the one page stored as EN.
    for (int i = 0; i < 3; ++i)
        ids[i] = cu::test::addPage(f.dbPath, u"p%1"_s.arg(i + 1), u"/d%1/"_s.arg(i + 1),
                                   u"http://x/p%1"_s.arg(i + 1), 100 + i, u"0101010000%1"_s.arg(i),
                                   i == 1 ? u"EN"_s : u"NL"_s);
    f.trigger(f.appl(2));
    QVERIFY(!f.form->isNew());
    for (int c : clicks) {
        // A mouse click on a disabled button does nothing, and the cases at either end would then
        // pass for the wrong reason. The check also fixes that the buttons stay enabled on the
        // first and last page.
        QVERIFY(f.Command1(c)->isEnabled());
        QTest::mouseClick(f.Command1(c), Qt::LeftButton);
    }
    // The expected page comes from the last digit of its name: p3 gives n = 2, so the size must be
    // 102 and the id ids[2]. Option2 is checked for n = 1 alone, the page stored as EN.
    const int n = shown.right(1).toInt() - 1;
    QCOMPARE(f.Text1(0)->text(), shown);
    QCOMPARE(f.Text1(1)->text(), u"/d%1/"_s.arg(n + 1));
    QCOMPARE(f.Text1(2)->text(), u"http://x/p%1"_s.arg(n + 1));
    QCOMPARE(f.Text1(3)->text(), QString::number(100 + n));
    QCOMPARE(f.Text1(4)->text(), u"0101010000%1"_s.arg(n));
    QCOMPARE(f.form->pageId().value_or(-1), ids[n]);
    QCOMPARE(f.Option2()->isChecked(), n == 1);
}

void TestWindow::navigationOnEmptyOrUnopenedSet()
{
    // The buttons are still hidden at this point, so they are pressed with click(), which needs no
    // place on the screen. Once Muteren has shown them, real mouse clicks are used.
    LoadedForm1 f;
    // No set opened yet.
    for (int i = 0; i < 4; ++i)
        f.Command1(i)->click();
    QCOMPARE(f.Text1(0)->text(), u"Text1"_s); // the design text, untouched
    QVERIFY(!f.form->isNew());
    // Muteren on an empty table leaves the buttons enabled over an empty set.
    f.trigger(f.appl(2));
    // With no page to change, Muteren ends up in a new one: an empty name and the start of a URL.
    // The four buttons must leave that state as it is, without a message.
    QVERIFY(f.form->isNew());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(f.Command1(i)->isEnabled());
        QTest::mouseClick(f.Command1(i), Qt::LeftButton);
    }
    QVERIFY(f.form->isNew());
    QVERIFY(f.Text1(0)->text().isEmpty());
    QCOMPARE(f.Text1(2)->text(), u"http://www."_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestWindow::navigatingOntoDeletedPage()
{
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"p1"_s, u"/d/"_s, u"http://x/p1"_s);
    const qint64 second = cu::test::addPage(f.dbPath, u"p2"_s, u"/d/"_s, u"http://x/p2"_s);
    f.trigger(f.appl(2));
    // The row goes after Muteren has opened the set, behind the window's back. The step to the
    // second page therefore meets a page that no longer exists, and the fields must come up empty.
    cu::test::execSql(f.dbPath,
                      u"DELETE FROM beschikbare_applicaties WHERE applicatieID = %1"_s.arg(second));
    QTest::mouseClick(f.Command1(2), Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        QVERIFY(f.Text1(i)->text().isEmpty());
    // With no id shown, neither save nor delete can reach another page.
    for (int i = 0; i < 5; ++i)
        f.Text1(i)->setText(u"x"_s);
    f.trigger(f.appl(4));
    f.trigger(f.appl(5));
    const auto rows = cu::test::pages(f.dbPath);
    // p1 is the page that could be hit by mistake. A save that reached it would have changed its
    // name to x, and a delete would have left no rows.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1].toString(), u"p1"_s);
}

void TestWindow::paginaResetsFieldRow()
{
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"p1"_s);
    f.trigger(f.appl(2));
    // The list and the way back are made visible by hand instead of through the recipient screen.
    // The reset has to hide them from this state too.
    f.List1()->show();
    f.appl(8)->setVisible(true);
    f.trigger(f.appl(8));
    QCOMPARE(f.form->mode(), Mode::Appl);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(f.Text1(i)->isVisible());
        // Visible yet disabled: the row is back on the screen, but nothing can be typed until
        // Nieuw or Muteren opens a page.
        QVERIFY(!f.Text1(i)->isEnabled());
        QVERIFY(f.Text1(i)->text().isEmpty());
    }
    for (int i = 0; i < 4; ++i)
        QVERIFY(!f.Command1(i)->isEnabled());
    QVERIFY(!f.List1()->isVisible());
    QVERIFY(f.Frame1()->isVisible());
    QCOMPARE(f.Label1(3)->text(), cu::lang::teksten().txtGrootte);
    QVERIFY(f.appl(7)->isVisible());
    QVERIFY(!f.appl(8)->isVisible());
}

void TestWindow::resizeKeepsMinimumSize()
{
    LoadedForm1 f;
    auto &w = *f.form;
    // Far below the minimum. The correction may come with a later event, so the first check below
    // keeps trying for a while instead of looking once.
    w.resize(50, 40);
    QCoreApplication::processEvents();
    QTRY_VERIFY(w.frameGeometry().width() >= cu::ui::tw(5370));
    QVERIFY(w.frameGeometry().height() >= cu::ui::tw(3630));
    // The minimum counts for the window with its frame, hence frameGeometry(). The width must land
    // on the limit itself, not merely somewhere above it.
    QCOMPARE(w.frameGeometry().width(), cu::ui::tw(5370));
    // A larger size is kept.
    w.resize(cu::ui::tw(9000), cu::ui::tw(7000));
    QCoreApplication::processEvents();
    // resize() sets the size without the frame, so here width() is compared and not
    // frameGeometry().
    QCOMPARE(w.width(), cu::ui::tw(9000));
}

void TestWindow::minimisedWindowLeftAlone()
{
    LoadedForm1 f;
    auto &w = *f.form;
    w.showMinimized();
    QCoreApplication::processEvents();
    // Some platforms used for tests ignore the request. Without this skip the resize below would
    // meet a normal window and snap back to the minimum.
    if (!w.isMinimized())
        QSKIP("the platform does not minimise windows");
    w.resize(50, 40);
    QCoreApplication::processEvents();
    // While minimised, the small size is taken as it is. The second resize asks for 60 by 40, not
    // 50 by 40, so that there is a change of size for the window to react to.
    QCOMPARE(w.size(), QSize(50, 40));
    // Restored, the next resize snaps back.
    w.showNormal();
    w.resize(60, 40);
    QCoreApplication::processEvents();
    QTRY_COMPARE(w.frameGeometry().width(), cu::ui::tw(5370));
}

void TestWindow::list2FollowsSize()
{
    LoadedForm1 f;
    auto &w = *f.form;
    // Shown by hand, since just its place and size matter here. The lower bounds below leave room
    // for margins: a width request of 9000 has to give the list more than 7000.
    f.List2()->show();
    w.resize(cu::ui::tw(9000), cu::ui::tw(7000));
    QCoreApplication::processEvents();
    const QRect r = f.List2()->geometry();
    QCOMPARE(r.topLeft(), QPoint(cu::ui::tw(10), cu::ui::tw(10)));
    QVERIFY(r.width() > cu::ui::tw(7000));
    QVERIFY(r.height() > cu::ui::tw(5000));
    // Nothing of it lies outside the client area.
    QVERIFY(w.centralWidget()->rect().contains(r));
}

void TestWindow::addToListKeepsNewestInViewAndPaints()
{
    LoadedForm1 f;
    auto &w = *f.form;
    f.List1()->show();
    QCoreApplication::processEvents();

    // Counts paint events and lets them through: returning false hands the event on, where true
    // would swallow it and the list would not be drawn. The counter is declared after the window,
    // so it is destroyed first, and Qt removes a destroyed filter by itself.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // An item view draws its rows on its viewport, so a filter on the list itself would not see
    // those paint events.
    f.List1()->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 200; ++i)
        w.progressList().addLine(u"regel %1"_s.arg(i));
    // Painted while still inside the caller, without the event loop turning.
    QVERIFY(counter.paints >= 200);
    QCOMPARE(f.List1()->count(), 200);
    // Rows count from 0, so 199 is the last of the 200 lines. Its whole rectangle must lie in the
    // viewport, which fails if the list did not scroll along with the additions.
    const QRect last = f.List1()->visualItemRect(f.List1()->item(199));
    QVERIFY(f.List1()->viewport()->rect().contains(last));
}

void TestWindow::focusSelectsWholeText()
{
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"index.html"_s, u"/d/"_s, u"http://x/index.html"_s);
    f.trigger(f.appl(2));
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    QCOMPARE(f.Text1(0)->selectedText(), u"index.html"_s);
    // Focus by a mouse click in the middle of the text selects the whole text too.
    QTest::mouseClick(f.Text1(2), Qt::LeftButton, {}, QPoint(20, 5));
    QCOMPARE(QApplication::focusWidget(), f.Text1(2));
    // The click places the cursor as well, and the selection may follow only after that. The check
    // therefore lets events run until the whole text is selected or its time is up.
    QTRY_COMPARE(f.Text1(2)->selectedText(), u"http://x/index.html"_s);
    // And by Tab, past the folder button.
    QTest::keyClick(f.Text1(2), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.SSCommand1());
    QTest::keyClick(f.SSCommand1(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    QCOMPARE(f.Text1(1)->selectedText(), u"/d/"_s);
    // Muteren again while the name field has the focus: the page shown anew is selected too.
    QTest::keyClick(f.Text1(1), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    // Clears the selection while the focus stays where it is. The next Muteren brings no change of
    // focus, so the selection has to come from showing the page.
    f.Text1(0)->deselect();
    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->selectedText(), u"index.html"_s);
}

void TestWindow::tabFollowsTypingOrder()
{
    LoadedForm1 f;
    // The file is real and five bytes long, so leaving the location field can find it and fill in
    // the size 5 that is checked further on.
    QVERIFY(cu::test::writeFile(f.sandbox.path(u"index.html"_s), "hello"));
    f.trigger(f.appl(1));
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    QTest::keyClicks(f.Text1(0), u"index.html"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    QTest::keyClicks(f.Text1(1), f.sandbox.dir());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The folder button beside the location, then the URL.
    QCOMPARE(QApplication::focusWidget(), f.SSCommand1());
    QCOMPARE(f.Text1(3)->text(), u"5"_s); // measured on the way
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The next stop is one of the buttons in the language frame. Comparing the parent accepts
    // whichever of them takes the focus.
    QCOMPARE(QApplication::focusWidget()->parentWidget(), f.Frame1());
    QVERIFY(f.Text1(2)->text().endsWith(u"/index.html"_s));
    // After the language, the navigation buttons; Muteren lets them walk.
    f.trigger(f.appl(2));
    // The focus is set by hand on a language button, so the walk has a fixed start. From there Tab
    // must reach Command1(0) and then 1, 2 and 3 in turn.
    f.Option2()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.Command1(i));
    }
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestWindow::menuOpenedInFieldIsNotLeaving()
{
    LoadedForm1 f;
    auto &w = *f.form;
    f.trigger(f.appl(1));
    f.Text1(0)->setText(u"x.html"_s);
    // A location without its closing separator that does not exist: leaving the field would change
    // the text and raise a message, so a leave noticed by mistake cannot go unseen.
    f.type(1, u"/nowhere"_s);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    QTest::keyClick(&w, Qt::Key_B, Qt::AltModifier);
    // The menu may open a moment after the key, so the check waits for it. Sending Escape too
    // early would reach the window and not the menu.
    QTRY_VERIFY(QApplication::activePopupWidget() == f.dummyMenu(1));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The second Escape leaves the menu bar; the focus is back in the field.
    if (QApplication::focusWidget() != f.Text1(1))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(1));
    // No separator added, nothing measured, no message.
    QCOMPARE(f.Text1(1)->text(), u"/nowhere"_s);
    QVERIFY(f.Text1(3)->text().isEmpty());
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    // Really leaving it runs the rules.
    f.leave(1);
    // The counterpart of the checks above: the same text now gets its separator and one message
    // appears. This shows that the earlier silence came from the menu and not from rules that do
    // not work.
    QCOMPARE(f.Text1(1)->text(), u"/nowhere/"_s);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
}

void TestWindow::mnemonics_data()
{
    QTest::addColumn<QString>("taal");
    // The key travels as a plain int and is turned back into a Qt::Key when it is pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("nieuw");
    QTest::newRow("NL Nieuw") << u"NL"_s << int(Qt::Key_N) << true;
    QTest::newRow("NL Muteren") << u"NL"_s << int(Qt::Key_M) << false;
    QTest::newRow("EN New") << u"EN"_s << int(Qt::Key_N) << true;
    QTest::newRow("EN Change") << u"EN"_s << int(Qt::Key_C) << false;
}

void TestWindow::mnemonics()
{
    QFETCH(QString, taal);
    QFETCH(int, key);
    QFETCH(bool, nieuw);
    LoadedForm1 f(taal);
    cu::test::addPage(f.dbPath, u"p1"_s);
    auto &w = *f.form;
    QVERIFY(f.form->autoCheck());
    // The same menu has another letter in each language: Alt+B opens it in Dutch and Alt+M in
    // English. The second key is then sent to the open menu, without Alt.
    QTest::keyClick(&w, taal == u"NL"_s ? Qt::Key_B : Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == f.dummyMenu(1));
    // Opening the menu switches the automatic check off, before an item has been chosen. The test
    // confirms first that it was on.
    QVERIFY(!f.form->autoCheck());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key(key));
    QTRY_VERIFY(f.Text1(0)->isVisible());
    QCOMPARE(f.form->isNew(), nieuw);
    // The one stored page tells the two items apart: Nieuw leaves the name empty, while Muteren
    // shows p1.
    QCOMPARE(f.Text1(0)->text(), nieuw ? QString() : u"p1"_s);
}

void TestWindow::stoppenEndsProgram()
{
    LoadedForm1 f;
    f.trigger(f.appl(10));
    // The sandbox counts the request to end the program, and the test goes on to look in the log.
    // Exactly one call is expected.
    QCOMPARE(f.sandbox.programEnd.calls, 1);
    QVERIFY(cu::test::logTexts().contains(cu::lang::teksten().txtGestopt));
}

// Qt's standard dialogs speak the window's language: its Dutch texts are loaded for a Dutch
// window and dropped for an English one.
void TestWindow::qtTextsFollowTheLanguage()
{
    LoadedForm1 f(u"NL"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Annuleren"_s);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Zoeken in:"_s);
    // The setting is changed before ZetTaal is called, so that both name the same language.
    // translate() gives back its source text when no translation is loaded, so Cancel in the last
    // check means that the Dutch one is gone.
    cu::settings::instellingen().taal = u"EN"_s;
    cu::lang::ZetTaal(u"EN"_s, f.form.get());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
}

void TestWindow::help_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("grace");
    QTest::newRow("NL") << u"NL"_s << u"tien seconden"_s;
    QTest::newRow("EN") << u"EN"_s << u"ten seconds"_s;
}

// Help opens a guide in the program's language: the grace period, where the files are, the
// statuses and the manual page; Escape closes it.
void TestWindow::help()
{
    QFETCH(QString, taal);
    QFETCH(QString, grace);
    LoadedForm1 f(taal);
    f.trigger(f.support(1));
    auto *window = f.form->findChild<QDialog *>(u"helpWindow"_s);
    QVERIFY(window && window->isVisible());
    auto *text = window->findChild<QTextBrowser *>(u"helpText"_s);
    QVERIFY(text);
    const QString plain = text->toPlainText();
    QVERIFY2(plain.contains(grace), qPrintable(plain));
    QVERIFY(plain.contains(QDir::toNativeSeparators(cu::log::logPath())));
    QVERIFY(plain.contains(u"zandvlok.mdb"_s));
    QVERIFY(text->toHtml().contains(u"man:controleerurl(1)"_s));
    // No handler for "man:" on this desktop: the page's text in a window of the program.
    const QString none = f.sandbox.path(u"xdg"_s);
    // man looks for a page of section 1 in a folder man1 below an entry of MANPATH, so the copy
    // has to follow that layout.
    QVERIFY(QDir().mkpath(none + u"/man/man1"_s));
    QVERIFY(QFile::copy(QStringLiteral(CU_MANUAL_PAGE), none + u"/man/man1/controleerurl.1"_s));
    // These variables tell a desktop where its applications and their settings are. Pointing them
    // at a folder without any leaves no handler for man:, which forces the program to show the
    // page itself.
    for (const char *xdg : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qputenv(xdg, none.toLocal8Bit());
    qputenv("MANPATH", (none + u"/man"_s).toLocal8Bit());
    // Emits the signal of the text view directly. A real click would first need the place of the
    // link in the laid-out text.
    Q_EMIT text->anchorClicked(QUrl(u"man:controleerurl(1)"_s));
    auto *manual = f.form->findChild<QDialog *>(u"manualWindow"_s);
    QVERIFY(manual && manual->isVisible());
    const QString page = manual->findChild<QPlainTextEdit *>()->toPlainText();
    // The spacing around the dash depends on the formatter that man uses, so one and two spaces
    // are both accepted.
    QVERIFY2(page.contains(u"controleerurl - watch the pages of a web site"_s) ||
                 page.contains(u"controleerurl  -  watch the pages of a web site"_s),
             qPrintable(page.left(300)));
    QVERIFY(!page.contains(u'\b')); // no overstrikes
    manual->close();
    // The manual window had been in front. Help is made active again, and the key goes to the text
    // inside it, so Escape has to get from the text view to the dialog.
    QApplication::setActiveWindow(window);
    QTest::keyClick(text, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void TestWindow::mnemonicsUnique_data()
{
    QTest::addColumn<QString>("taal");
    QTest::newRow("NL") << u"NL"_s;
    QTest::newRow("EN") << u"EN"_s;
}

// Within each menu and each window (its menu bar and its controls) no two mnemonics share a key.
void TestWindow::mnemonicsUnique()
{
    QFETCH(QString, taal);
    LoadedForm1 f(taal);
    // Opens the second window, so its menus and buttons can be checked along with those of the
    // main one.
    f.trigger(f.instel(1));
    QVERIFY(f.form2());
    // Gives the letter after the first ampersand in lower case: for Be&heer that is h. A text
    // without one, or with one at its very end, gives a null character, which the caller skips.
    const auto key = [](const QString &text) {
        const qsizetype at = text.indexOf(u'&');
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    // QVERIFY2 returns from this lambda, not from the test. After a clash the test counts as
    // failed, but the remaining menus are still checked.
    const auto unique = [&](const QString &where, const QStringList &texts) {
        QStringList seen;
        for (const QString &text : texts) {
            const QChar k = key(text);
            if (k.isNull())
                continue;
            QVERIFY2(!seen.contains(k), qPrintable(where + u": "_s + texts.join(u", "_s)));
            seen << k;
        }
    };
    for (QMainWindow *window :
         {static_cast<QMainWindow *>(f.form.get()), static_cast<QMainWindow *>(f.form2())}) {
        for (const QMenu *menu : window->findChildren<QMenu *>()) {
            QStringList items;
            for (const QAction *a : menu->actions())
                items << a->text();
            unique(menu->objectName(), items);
        }
        // Menu titles and buttons of a window both answer to Alt with a letter, so they go into
        // one list. The items of an opened menu form a group of their own.
        QStringList own;
        for (const QAction *a : window->menuBar()->actions())
            own << a->text();
        for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
            // findChildren also goes down into dialogs that have this window as parent. Their
            // buttons answer in another window and may use the same letters.
            if (b->window() == window)
                own << b->text();
        }
        unique(window->objectName(), own);
    }
}

// A larger window widens the field row and the lists and lengthens the lists; back at the
// start-up size everything stands where it was drawn.
void TestWindow::growsWithTheWindow()
{
    LoadedForm1 f;
    auto &w = *f.form;
    f.trigger(f.appl(7));
    // Reads the places afresh at each call, in a fixed order that the indexes below rely on: 0 the
    // name field, 1 the first navigation button, 2 the list and 3 the folder button.
    const auto places = [&] {
        return QList<QRect>{f.Text1(0)->geometry(), f.Command1(0)->geometry(),
                            f.List1()->geometry(), f.SSCommand1()->geometry()};
    };
    const QList<QRect> drawn = places();
    QCOMPARE(drawn[2],
             QRect(cu::ui::tw(120), cu::ui::tw(1080), cu::ui::tw(5055), cu::ui::tw(1815)));
    const QSize start = w.size();
    w.resize(start + QSize(200, 100));
    const QList<QRect> grown = places();
    // With 200 more in width and 100 in height, the field keeps its left edge and takes the 200,
    // the buttons to the right of it move by 200, and the list takes both.
    QCOMPARE(grown[0].left(), drawn[0].left());
    QCOMPARE(grown[0].width(), drawn[0].width() + 200);
    QCOMPARE(grown[1].topLeft(), drawn[1].topLeft() + QPoint(200, 0));
    QCOMPARE(grown[2].size(), drawn[2].size() + QSize(200, 100));
    QCOMPARE(grown[3].left(), drawn[3].left() + 200);
    // The message editor fills the larger client area too.
    f.trigger(f.bood(1));
    QCOMPARE(f.txtBoodschap()->geometry(), w.centralWidget()->rect());
    // Leaves the message editor before shrinking. The row and the list must then return to exactly
    // the rectangles measured at first, so growing and shrinking may not leave a rest behind.
    f.trigger(f.appl(4));
    w.resize(start);
    QCOMPARE(places(), drawn);
}

// Supplies a main() that makes the QApplication and runs the slots. The class is declared in a
// .cpp file, so its moc output has to be included here as well.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
