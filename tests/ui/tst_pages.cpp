// Page editing in the main window: entering, measuring, completing, saving and deleting pages,
// driven as a user drives them, checked against the database file and the log.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "lang/teksten.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

namespace
{
// A backslash on Windows and a slash elsewhere. QDir::separator() is static and needs no
// application object, so it can run before main().
const QString sep = QDir::separator();
}

class TestPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newPageTopToBottom();
    void urlCompletion_data();
    void urlCompletion();
    void locationNotFound_data();
    void locationNotFound();
    void emptyLocationMeasuresNothing();
    void locationBeforeName_data();
    void locationBeforeName();
    void typoInTheName_data();
    void typoInTheName();
    void changingDoesNotMeasure();
    void muterenOnEmptyTableActsAsNieuw();
    void changeSave();
    void idThatIsNoNumber_data();
    void idThatIsNoNumber();
    void deletePage_data();
    void deletePage();
    void deleteWhileEnteringNewPage();
    void lockHeldByAnotherProgram();
    void lockHeldAtLoad_data();
    void lockHeldAtLoad();
    void failedDeleteKeepsPageAndRecipients();
    void leaveWithoutSaving_data();
    void leaveWithoutSaving();
    void deleteAsks_data();
    void deleteAsks();
    void nameAndUrlRequired_data();
    void nameAndUrlRequired();
};

// Name, location (without its separator), URL, top to bottom, then Bewaar twice.
void TestPages::newPageTopToBottom()
{
    LoadedForm1 f;
    const QString dir = f.sandbox.path(u"web"_s);
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + u"/index.html"_s;
    // 6 + 5 + 7 = 18 bytes, the size expected in field 3 once the location has been left.
    QVERIFY(cu::test::writeFile(file, "<html>hello</html>"));
    // A fixed file time makes the date field predictable: day, month, two-digit year, hour, minute
    // and second run together as 05 02 97 14 30 05.
    QVERIFY(cu::test::setFileTime(file, QDateTime(QDate(1997, 2, 5), QTime(14, 30, 5))));

    f.trigger(f.appl(1));
    QVERIFY(f.form->isNew());
    // Walking through the stored pages is blocked while a new page is being entered.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!f.Command1(i)->isEnabled());
    QCOMPARE(f.Text1(2)->text(), u"http://www."_s);
    QVERIFY(f.Option1()->isChecked());

    f.type(0, u"index.html"_s);
    f.leave(0);
    f.type(1, QDir::toNativeSeparators(dir));
    f.leave(1);
    // Leaving the location first adds the missing separator and then measures location plus name,
    // so the fields checked below are filled without further input.
    QCOMPARE(f.Text1(1)->text(), QDir::toNativeSeparators(dir) + sep);
    QCOMPARE(f.Text1(3)->text(), u"18"_s);
    QCOMPARE(f.Text1(4)->text(), u"050297143005"_s);
    QCOMPARE(f.form->pagePath(), QDir::toNativeSeparators(dir) + sep + u"index.html"_s);
    f.type(2, u"http://www.example.org"_s);
    f.leave(2);
    QCOMPARE(f.Text1(2)->text(), u"http://www.example.org/index.html"_s);
    // The URL field is left a second time: the name is now part of the URL and must not be
    // appended again.
    f.Text1(2)->setFocus();
    f.leave(2);
    QCOMPARE(f.Text1(2)->text(), u"http://www.example.org/index.html"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());

    // A second Bewaren changes the page just stored, it adds no copy.
    f.trigger(f.appl(4));
    QVERIFY(!f.form->isNew());
    // The first save cleared the new state and set the page id, so this one takes the path of a
    // change. With either left as it was, a second row would appear.
    f.trigger(f.appl(4));
    const auto rows = cu::test::pages(f.dbPath);
    QCOMPARE(rows.size(), 1);
    const auto &row = rows[0];
    // value_or(-1) turns a missing id into an ordinary failed comparison instead of reading an
    // empty optional.
    QCOMPARE(f.form->pageId().value_or(-1), row[0].toLongLong());
    QCOMPARE(row[1].toString(), u"index.html"_s);
    QCOMPARE(row[2].toString(), QDir::toNativeSeparators(dir) + sep);
    QCOMPARE(row[3].toString(), u"http://www.example.org/index.html"_s);
    QCOMPARE(row[4].toLongLong(), 18);
    QCOMPARE(row[5].toString(), u"050297143005"_s);
    QCOMPARE(row[6].toString(), u"NL"_s);
    const QString path = QDir::toNativeSeparators(dir) + sep + u"index.html"_s;
    const QStringList log = cu::test::logTexts();
    // The log may hold earlier lines, so the last two alone are compared, in the order in which
    // the saves were made.
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{path + u" toegevoegd"_s, path + u" gewijzigd"_s}));
}

// The rule under test: a slash and the name are appended unless the URL already contains the name.
// Capitals count in that search, and an empty name adds nothing.
void TestPages::urlCompletion_data()
{
    QTest::addColumn<bool>("changing"); // Muteren rather than Nieuw
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("after");
    QTest::newRow("appended") << false << u"index.html"_s << u"http://x"_s
                              << u"http://x/index.html"_s;
    QTest::newRow("capitals do not count") << false << u"index.html"_s << u"http://x/INDEX.HTML"_s
                                           << u"http://x/INDEX.HTML/index.html"_s;
    QTest::newRow("contained") << false << u"index.html"_s << u"http://x/index.html?a"_s
                               << u"http://x/index.html?a"_s;
    // The name is trimmed before the search: with its leading blank it would not be found, as a
    // slash precedes it in the URL. The URL keeps its own trailing blank.
    QTest::newRow("blanks around the name")
        << false << u" index.html "_s << u"http://x/index.html "_s << u"http://x/index.html "_s;
    QTest::newRow("empty name") << false << QString() << u"http://x"_s << u"http://x"_s;
    QTest::newRow("while changing") << true << u"a.html"_s << u"http://x"_s << u"http://x/a.html"_s;
}

void TestPages::urlCompletion()
{
    QFETCH(bool, changing);
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QString, after);
    LoadedForm1 f;
    // The "while changing" row needs a stored page, since Muteren on an empty table starts a new
    // page instead.
    cu::test::addPage(f.dbPath, u"p.html"_s, u"/d/"_s, u"http://y/p.html"_s);
    f.trigger(f.appl(changing ? 2 : 1));
    f.Text1(0)->setText(name);
    f.type(2, url);
    f.leave(2);
    QCOMPARE(f.Text1(2)->text(), after);
}

// Both rows expect the same outcome: a file of zero bytes is reported just like one that does not
// exist.
void TestPages::locationNotFound_data()
{
    QTest::addColumn<bool>("createFile");
    QTest::newRow("missing file") << false;
    QTest::newRow("empty file") << true;
}

void TestPages::locationNotFound()
{
    QFETCH(bool, createFile);
    LoadedForm1 f;
    if (createFile)
        QVERIFY(cu::test::writeFile(f.sandbox.path(u"index.html"_s), QByteArray()));
    f.trigger(f.appl(1));
    f.Text1(4)->setText(u"earlier"_s);
    f.type(0, u"index.html"_s);
    f.type(1, QDir::toNativeSeparators(f.sandbox.dir()));
    // Tab on to the URL field, as a user leaves the location.
    QTest::keyClick(f.Text1(1), Qt::Key_Tab);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes[0].text, cu::lang::teksten().txtLocatieFout +
                                                u"\nGezocht: index.html in de map "_s +
                                                QDir::toNativeSeparators(f.sandbox.dir()) + sep);
    QCOMPARE(f.sandbox.boxes.boxes[0].title, cu::lang::teksten().titel);
    QCOMPARE(f.Text1(3)->text(), u"0"_s);
    QCOMPARE(f.Text1(4)->text(), u"earlier"_s);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    // Being sent back is not leaving the URL field: it is not completed.
    QCOMPARE(f.Text1(2)->text(), u"http://www."_s);
}

void TestPages::emptyLocationMeasuresNothing()
{
    LoadedForm1 f;
    f.trigger(f.appl(1));
    f.Text1(1)->setFocus();
    f.leave(1);
    // The separator is added even to an empty location. The result is a valid root path, so the
    // missing box shows that no lookup was reported for it.
    QCOMPARE(f.Text1(1)->text(), sep);
    QVERIFY(f.Text1(3)->text().isEmpty());
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestPages::locationBeforeName_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("file there") << true;
    QTest::newRow("no such file") << false;
}

// The location typed first and left for the name: no box while the name is empty; the page is
// measured when the name is left.
void TestPages::locationBeforeName()
{
    QFETCH(bool, exists);
    LoadedForm1 f;
    if (exists)
        QVERIFY(cu::test::writeFile(f.sandbox.path(u"p.html"_s), "12345"));
    const QString dir = QDir::toNativeSeparators(f.sandbox.dir()) + sep;
    f.trigger(f.appl(1));
    f.type(1, dir);
    f.type(0, u"p.html"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    QVERIFY(f.Text1(3)->text().isEmpty());
    QTest::keyClick(f.Text1(0), Qt::Key_Tab);
    if (exists) {
        QVERIFY(f.sandbox.boxes.boxes.isEmpty());
        QCOMPARE(f.Text1(3)->text(), u"5"_s);
        QVERIFY(!f.Text1(4)->text().isEmpty());
    } else {
        QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
        QCOMPARE(f.sandbox.boxes.boxes[0].text,
                 cu::lang::teksten().txtLocatieFout + u"\nGezocht: p.html in de map "_s + dir);
        // On its way to the location, where the fault may lie as well.
        QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    }
}

void TestPages::typoInTheName_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("second"); // the box's second line, before the folder
    QTest::newRow("NL") << u"NL"_s << u"Gezocht: indx.html in de map "_s;
    QTest::newRow("EN") << u"EN"_s << u"Looked for: indx.html in the folder "_s;
}

// A typo in the name, the location right: the box names the file looked for and its folder, and
// the user reaches the name to mend it without the box coming back.
void TestPages::typoInTheName()
{
    QFETCH(QString, taal);
    QFETCH(QString, second);
    LoadedForm1 f(taal);
    QVERIFY(cu::test::writeFile(f.sandbox.path(u"index.html"_s), "12345"));
    const QString dir = QDir::toNativeSeparators(f.sandbox.dir()) + sep;
    f.trigger(f.appl(1));
    f.type(0, u"indx.html"_s);
    f.type(1, dir);
    // Back to the name, as a click or Shift+Tab goes.
    QTest::keyClick(f.Text1(1), Qt::Key_Backtab);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes[0].text,
             cu::lang::teksten().txtLocatieFout + u"\n"_s + second + dir);
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    // To the location and back, nothing mended: said once already.
    QTest::keyClick(f.Text1(0), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    QTest::keyClick(f.Text1(1), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    // Mended and left: measured.
    f.type(0, u"index.html"_s);
    QTest::keyClick(f.Text1(0), Qt::Key_Tab);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.Text1(3)->text(), u"5"_s);
    QCOMPARE(QApplication::focusWidget(), f.Text1(1));
}

void TestPages::changingDoesNotMeasure()
{
    LoadedForm1 f;
    QVERIFY(cu::test::writeFile(f.sandbox.path(u"p.html"_s), "12345"));
    cu::test::addPage(f.dbPath, u"p.html"_s, u"/old/"_s, u"http://y/p.html"_s, 7,
                      u"111111111111"_s);
    f.trigger(f.appl(2));
    f.type(1, QDir::toNativeSeparators(f.sandbox.dir()));
    f.leave(1);
    // The location closes with its separator all the same, or the page's path would run the
    // folder and the name together.
    const QString closed = QDir::toNativeSeparators(f.sandbox.dir()) + sep;
    QCOMPARE(f.Text1(1)->text(), closed);
    QCOMPARE(f.Text1(3)->text(), u"7"_s);
    QCOMPARE(f.Text1(4)->text(), u"111111111111"_s);
    f.trigger(f.appl(4));
    QCOMPARE(cu::test::pages(f.dbPath).at(0).at(2).toString(), closed);
}

void TestPages::muterenOnEmptyTableActsAsNieuw()
{
    LoadedForm1 f;
    f.trigger(f.appl(2));
    QVERIFY(f.form->isNew());
    QCOMPARE(f.Text1(2)->text(), u"http://www."_s);
    QVERIFY(f.Text1(0)->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    // The values v0 to v4 are set directly in the fields. The size v3 is no number, yet the page
    // is still stored as one new row.
    for (int i = 0; i < 5; ++i)
        f.Text1(i)->setText(u"v%1"_s.arg(i));
    f.trigger(f.appl(4));
    QCOMPARE(cu::test::pages(f.dbPath).size(), 1);
}

void TestPages::changeSave()
{
    // The program runs in English while both pages are Dutch. This keeps apart the language of the
    // log line, which follows the program, and that of the page, which follows the option buttons.
    LoadedForm1 f(u"EN"_s);
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s, 1, u"010101010101"_s,
                      u"NL"_s);
    cu::test::addPage(f.dbPath, u"b.html"_s, u"/b/"_s, u"http://x/b.html"_s, 2, u"020202020202"_s,
                      u"NL"_s);
    f.trigger(f.appl(2));
    // Button 2 goes on to the next page, so the save has to hit the second row and leave the first
    // alone.
    QTest::mouseClick(f.Command1(2), Qt::LeftButton);
    QCOMPARE(f.Text1(0)->text(), u"b.html"_s);
    // This URL already contains b.html, so leaving the field adds nothing to it.
    f.type(2, u"http://z/b.html"_s);
    f.leave(2);
    QTest::mouseClick(f.Option2(), Qt::LeftButton);
    f.trigger(f.appl(4));
    const auto rows = cu::test::pages(f.dbPath);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][3].toString(), u"http://x/a.html"_s);
    QCOMPARE(rows[1][3].toString(), u"http://z/b.html"_s);
    QCOMPARE(rows[1][6].toString(), u"EN"_s);
    QCOMPARE(cu::test::logTexts().last(), u"/b/b.html changed"_s);
}

// Ids from the screen that are no whole number make change and delete do nothing. A page table
// made by hand, whose id column takes any value, holds the page shown.
void TestPages::idThatIsNoNumber_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("placeholder") << u"Label2"_s;
    QTest::newRow("empty") << QString();
    // This text starts with a digit but must be refused as a whole. Read as far as it goes it
    // would be 1, and put unquoted into a condition it would match every row.
    QTest::newRow("number with tail") << u"1 OR 1=1"_s;
}

void TestPages::idThatIsNoNumber()
{
    QFETCH(QString, id);
    LoadedForm1 f;
    // The id column is declared without a type, so SQLite keeps the text as it is. An INTEGER
    // PRIMARY KEY would refuse these values and the page could not be set up.
    cu::test::execSql(
        f.dbPath, u"DROP TABLE beschikbare_applicaties;"
                  " CREATE TABLE beschikbare_applicaties (applicatieID, naam TEXT,"
                  " locatie TEXT, URL TEXT, grootte INTEGER, datum TEXT, taal TEXT);"
                  " INSERT INTO beschikbare_applicaties VALUES"
                  " ('%1', 'a.html', '/a/', 'http://x/a.html', 1, '010100000000', 'NL')"_s.arg(id));
    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->text(), u"a.html"_s);
    // The new name differs from the stored one, so a save that went through would show in the
    // table.
    f.Text1(0)->setText(u"changed.html"_s);
    f.trigger(f.appl(4));
    f.trigger(f.appl(5));
    const auto rows = cu::test::pages(f.dbPath);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1].toString(), u"a.html"_s);
    // The typed name is still on the screen: the refused delete did not clear the fields either.
    QCOMPARE(f.Text1(0)->text(), u"changed.html"_s);
}

void TestPages::deletePage_data()
{
    QTest::addColumn<bool>("withRecipients");
    QTest::newRow("with recipients") << true;
    QTest::newRow("without recipients") << false;
}

void TestPages::deletePage()
{
    QFETCH(bool, withRecipients);
    LoadedForm1 f;
    const qint64 a = cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s);
    const qint64 b = cu::test::addPage(f.dbPath, u"b.html"_s, u"/b/"_s, u"http://x/b.html"_s);
    if (withRecipients) {
        cu::test::addRecipient(f.dbPath, a, u"one@example.org"_s);
        cu::test::addRecipient(f.dbPath, a, u"two@example.org"_s);
    }
    // The recipient of the other page must survive in both rows; it shows that recipients are
    // removed by page and not all at once.
    cu::test::addRecipient(f.dbPath, b, u"other@example.org"_s);

    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->text(), u"a.html"_s);
    f.trigger(f.appl(5));

    const auto rows = cu::test::pages(f.dbPath);
    QCOMPARE(rows.size(), 1);
    // Comparing the id, and not just the count, proves that the page on the screen was the one
    // removed.
    QCOMPARE(rows[0][0].toLongLong(), b);
    const auto left = cu::test::recipients(f.dbPath);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0][1].toString(), u"other@example.org"_s);
    QCOMPARE(cu::test::logTexts().last(), u"a.html verwijderd"_s);
    // With recipients the row is rebuilt on the first remaining page; without, it stays empty.
    QCOMPARE(f.Text1(0)->text(), withRecipients ? u"b.html"_s : QString());
    // The old set still holds the deleted page: walking onto it does not fail.
    QTest::mouseClick(f.Command1(0), Qt::LeftButton);
    QCOMPARE(f.Text1(0)->text(), withRecipients ? u"b.html"_s : QString());
    // Button 3 lands on b.html, which is still stored, so the editor is usable again in the row
    // where the fields had stayed empty.
    QTest::mouseClick(f.Command1(3), Qt::LeftButton);
    QCOMPARE(f.Text1(0)->text(), u"b.html"_s);
}

// The page and its recipients go in one transaction: when removing the recipients fails, the
// page stays as well, and the failure is shown.
void TestPages::failedDeleteKeepsPageAndRecipients()
{
    LoadedForm1 f;
    const qint64 a = cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s);
    cu::test::addRecipient(f.dbPath, a, u"one@example.org"_s);
    {
        // A second connection adds the trigger and is closed before the window goes on, so it
        // holds no lock that could cause a different failure.
        sqlite3 *other = nullptr;
        QCOMPARE(
            sqlite3_open_v2(f.dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // RAISE(ABORT) makes the removal of a recipient fail with the message "refused". The
        // recipient added above is needed, because a row trigger does not fire when no row
        // matches.
        QCOMPARE(sqlite3_exec(other,
                              "CREATE TRIGGER refuse BEFORE DELETE ON te_waarschuwen_gebruikers "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(other);
    }

    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->text(), u"a.html"_s);
    f.trigger(f.appl(5));

    QCOMPARE(cu::test::pages(f.dbPath).size(), 1);
    QCOMPARE(cu::test::recipients(f.dbPath).size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    // SQLite's own message ends the text of the box, which ties the failure shown to the trigger
    // and not to some other error.
    QVERIFY(f.sandbox.boxes.boxes[0].text.endsWith(u"refused"_s));
    // The log line about a deletion must not appear when the transaction failed.
    QVERIFY(!cu::test::logTexts().contains(u"a.html verwijderd"_s));
}

void TestPages::deleteWhileEnteringNewPage()
{
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s);
    f.trigger(f.appl(2)); // shows a.html, so its id is in the holder
    f.trigger(f.appl(1));
    for (int i = 0; i < 5; ++i)
        f.Text1(i)->setText(u"v%1"_s.arg(i));
    // The id of a.html was on the screen before Nieuw was chosen. Delete must not act on it now:
    // the stored page stays, and so do the values typed for the new one.
    f.trigger(f.appl(5));
    QCOMPARE(cu::test::pages(f.dbPath).size(), 1);
    QCOMPARE(f.Text1(0)->text(), u"v0"_s);
}

// Another program holds every lock: the window's own statements wait the usual few seconds with
// the window alive, then the failure is shown as every database box is; once the lock is gone the
// editor works again.
void TestPages::lockHeldByAnotherProgram()
{
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s);
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(f.dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first statement
    // that needs one.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The passes and the time are read just before the call, so the differences below cover the
    // wait alone. The call returns after the wait has ended.
    const int passes = f.sandbox.pump.passes();
    const QDateTime start = f.sandbox.clock.exact();
    f.trigger(f.appl(1));
    const qint64 waited = start.msecsTo(f.sandbox.clock.exact());
    // Closing the connection rolls back its open transaction and so releases the lock, which the
    // second half of the test depends on.
    sqlite3_close(other);

    // The upper bound matters as well: two waits of five seconds in a row would give 10000 and
    // fail.
    QVERIFY2(waited >= 5000 && waited < 6000, QByteArray::number(waited).constData());
    // 50 passes in about 5000 ms is one every 100 ms on average, so the window is not frozen while
    // it waits.
    QVERIFY(f.sandbox.pump.passes() - passes >= 50); // the events were handled all along
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    // The 5 is SQLite's result code SQLITE_BUSY, followed by the library's message for it.
    QCOMPARE(f.sandbox.boxes.boxes[0].text, u"5 database is locked"_s);
    QCOMPARE(f.sandbox.boxes.boxes[0].title, cu::lang::teksten().titel);

    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->text(), u"a.html"_s);
    // Still the one box from before: showing the page after the lock was gone raised no new error.
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
}

void TestPages::lockHeldAtLoad_data()
{
    QTest::addColumn<qint64>("releasedAfter"); // ms of virtual time; 0: held all along
    QTest::newRow("released after 30 s") << qint64(30000);
    QTest::newRow("held for more than a minute") << qint64(0);
}

// Another program's lock on the database at start is waited out as the check waits for one,
// the events handled meanwhile; one that outlasts the minute ends the run as such a lock during
// the check does, with status 4, the file and the reason in the log.
void TestPages::lockHeldAtLoad()
{
    QFETCH(qint64, releasedAfter);
    cu::test::Sandbox sandbox;
    const QString dbPath = sandbox.makeDatabase();
    cu::test::storeSetting(u"taal"_s, u"NL"_s);
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM boodschappen", nullptr, nullptr, nullptr),
        SQLITE_OK);
    if (releasedAfter > 0)
        sandbox.pump.after(releasedAfter, [&other] {
            sqlite3_close(other);
            other = nullptr;
        });
    const int passes = sandbox.pump.passes();
    const QDateTime start = sandbox.clock.exact();
    cu::ui::Form1 form;
    form.Form_Load();
    const qint64 waited = start.msecsTo(sandbox.clock.exact());
    sqlite3_close(other);

    QVERIFY(sandbox.pump.passes() - passes >= 500); // the events were handled all along
    if (releasedAfter > 0) {
        QVERIFY2(waited >= releasedAfter && waited < releasedAfter + 1000,
                 QByteArray::number(waited).constData());
        QCOMPARE(sandbox.programEnd.calls, 0);
        QCOMPARE(int(cu::exitStatus()), 0);
        return;
    }
    QVERIFY2(waited >= 60000 && waited < 61000, QByteArray::number(waited).constData());
    QVERIFY(sandbox.programEnd.calls > 0);
    QCOMPARE(int(cu::exitStatus()), 4);
    QVERIFY2(cu::test::logTexts().contains(cu::lang::teksten().txtDatabaseNietGeopend + dbPath +
                                           u": database is locked"_s),
             qPrintable(cu::test::logTexts().join(u'\n')));
}

void TestPages::leaveWithoutSaving_data()
{
    QTest::addColumn<int>("item");   // Nieuw or Muteren
    QTest::addColumn<bool>("byKey"); // Escape, or the menu item Annuleer
    QTest::newRow("Nieuw, Escape") << 1 << true;
    QTest::newRow("Muteren, Annuleer") << 2 << false;
}

void TestPages::leaveWithoutSaving()
{
    QFETCH(int, item);
    QFETCH(bool, byKey);
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s, 1, u"010101010101"_s);
    const auto before = cu::test::pages(f.dbPath);
    f.trigger(f.appl(item));
    f.type(0, u"typed.html"_s);
    // This directory does not exist, so measuring it while entering a new page would bring up a
    // box. That gives the check for no boxes below its meaning.
    f.type(1, u"/nowhere"_s);
    if (byKey)
        QTest::keyClick(f.Text1(1), Qt::Key_Escape);
    else
        f.trigger(f.control<QAction>(u"cancelEdit"_s));
    QCOMPARE(cu::test::pages(f.dbPath), before);
    // Leaving the location on the way out measures nothing.
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    // All five fields are emptied and disabled, which puts the editor out of use until Nieuw or
    // Muteren is chosen again.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(f.Text1(i)->text().isEmpty());
        QVERIFY(!f.Text1(i)->isEnabled());
    }
    QVERIFY(f.SSCommand1()->isHidden());
    // Bewaar after leaving must find nothing to store, neither as a new page nor as a change to
    // the one shown before.
    f.trigger(f.appl(4));
    QCOMPARE(cu::test::pages(f.dbPath), before);
    // Muteren then shows the stored page again.
    f.trigger(f.appl(2));
    QCOMPARE(f.Text1(0)->text(), u"a.html"_s);
}

void TestPages::deleteAsks_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::newRow("Nee keeps it") << u"NL"_s << false << u"Pagina en haar adressen verwijderen?"_s;
    QTest::newRow("Yes deletes it") << u"EN"_s << true << u"Delete the page and its addresses?"_s;
}

void TestPages::deleteAsks()
{
    QFETCH(QString, taal);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    LoadedForm1 f(taal);
    const qint64 page = cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s, 1,
                                          u"010101010101"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);
    f.trigger(f.appl(2));
    // The answer is put in place before the menu item is triggered, because the question is asked
    // and answered within that call.
    f.sandbox.boxes.answers = {yes ? cu::MessageBoxes::Answer::Yes : cu::MessageBoxes::Answer::No};
    f.trigger(f.appl(5));
    QCOMPARE(f.sandbox.boxes.questions.size(), 1);
    QCOMPARE(f.sandbox.boxes.questions[0].text, question);
    QCOMPARE(cu::test::pages(f.dbPath).size(), yes ? 0 : 1);
    QCOMPARE(cu::test::recipients(f.dbPath).size(), yes ? 0 : 1);
    // After Yes no page is left to show, so the fields stay empty. In deletePage() a second page
    // exists, and with recipients the screen moves on to it.
    QCOMPARE(f.Text1(0)->text(), yes ? QString() : u"a.html"_s);
}

void TestPages::nameAndUrlRequired_data()
{
    // The number serves twice: it is the field that is emptied and the field that must have the
    // focus after the refusal.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("box");
    QTest::newRow("no name") << 0 << u"Vul de naam van de pagina in."_s;
    QTest::newRow("no URL") << 2 << u"Vul de URL van de pagina in."_s;
}

// Muteren of a stored page: a field emptied is refused at Bewaren, the page stays as stored.
void TestPages::nameAndUrlRequired()
{
    QFETCH(int, field);
    QFETCH(QString, box);
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/a/"_s, u"http://x/a.html"_s, 1, u"010101010101"_s);
    const auto before = cu::test::pages(f.dbPath);
    f.trigger(f.appl(2));
    // clear() moves no focus by itself, so it is the check made at Bewaar that is tested here, not
    // a rule applied on leaving the field.
    f.Text1(field)->clear();
    f.trigger(f.appl(4));
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes[0].text, box);
    QCOMPARE(QApplication::focusWidget(), f.Text1(field));
    // The whole table is compared, so a save that stored the other fields and skipped the empty
    // one would fail too.
    QCOMPARE(cu::test::pages(f.dbPath), before);
}

QTEST_MAIN(TestPages)
#include "tst_pages.moc"
