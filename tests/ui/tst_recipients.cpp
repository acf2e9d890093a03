// Recipient editing in mode "MAIL": the page list, choosing a page, walking, adding, changing and
// deleting addresses, checked against the database file and the log.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "lang/teksten.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;
using cu::lang::teksten;
using cu::test::LoadedForm1;
using Mode = cu::ui::Form1::Mode;

namespace
{

// Drives a loaded Form1 the way a user would, through menu actions, list clicks and key presses,
// and compares the result with the database rows, message boxes and log lines. Pages and
// recipients are first written straight to the database; appl(7) then opens the recipient screen
// and clickLine picks a page. From there appl(1) starts a new address, appl(2) edits the shown
// one, appl(4) saves and appl(5) deletes. The stored outcome is read back through addressesOf, so
// a test sees what was really written and not only what the window shows.
qint64 addPage(const LoadedForm1 &f, const QString &naam, const QString &url)
{
    return cu::test::addPage(f.dbPath, naam, u"/web/"_s, url);
}

// Addresses stored for a page, in stored order.
QStringList addressesOf(const LoadedForm1 &f, qint64 page)
{
    // Column 0 of a row is matched as the page id and column 1 is taken as the address. The order
    // of the rows is kept, so comparing the result also checks the order of storage. A page
    // without recipients and an id that does not exist both give an empty list.
    QStringList out;
    for (const auto &row : cu::test::recipients(f.dbPath))
        if (row[0].toLongLong() == page)
            out << row[1].toString();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. The class has no members: a test builds its own
// LoadedForm1 and leaves no window or page for the next.
class TestRecipients : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageListAndChoice();
    void addChangeDelete();
    void deletingTheLastAddress();
    void notAPageLine_data();
    void notAPageLine();
    void urlWithABracket();
    void pageIdsAreFullWidth();
    void walkingBeforeAPageIsChosen();
    void staleRecipientOfAnotherPage_data();
    void staleRecipientOfAnotherPage();
    void leaveWithoutSaving_data();
    void leaveWithoutSaving();
    void secondSaveAddsNoCopy();
    void navigationAfterANewPage();
    void notAnAddress_data();
    void notAnAddress();
    void deleteAsks_data();
    void deleteAsks();
    void languageSwitchKeepsAddressLabel();
};

void TestRecipients::pageListAndChoice()
{
    LoadedForm1 f;
    const qint64 a = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    const qint64 b = addPage(f, u"b.html"_s, u"http://www.example.org/b.html"_s);
    // A page without a URL still has to get a line in the list, or it could not be chosen.
    const qint64 c = cu::test::addPage(f.dbPath, u"c.html"_s, u"/web/"_s, QString());
    cu::test::addRecipient(f.dbPath, a, u"other@example.org"_s);
    cu::test::addRecipient(f.dbPath, b, u"first@example.org"_s);
    cu::test::addRecipient(f.dbPath, b, u"second@example.org"_s);

    f.trigger(f.appl(7));
    QCOMPARE(f.form->mode(), Mode::Mail);
    QVERIFY(!f.List1()->isHidden());
    QCOMPARE(f.List1()->count(), 3);
    QCOMPARE(f.List1()->item(0)->text(), u"http://www.example.org/a.html [%1]"_s.arg(a));
    QCOMPARE(f.List1()->item(1)->text(), u"http://www.example.org/b.html [%1]"_s.arg(b));
    QCOMPARE(f.List1()->item(2)->text(), u" [%1]"_s.arg(c));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!f.Text1(i)->isHidden());
        QVERIFY(f.Text1(i)->text().isEmpty());
        // Fields 0 to 2 describe the page and are read-only here; only field 3, the address, can
        // be edited.
        QCOMPARE(f.Text1(i)->isEnabled(), i == 3);
    }
    QVERIFY(f.Text1(4)->isHidden());
    QVERIFY(f.Label1(4)->isHidden());
    QVERIFY(f.SSCommand1()->isHidden());
    QCOMPARE(f.Label1(3)->text(), teksten().txtMailnaam);
    // The recipient screen hides the action that opened it and offers appl(8), which leads back to
    // the pages.
    QVERIFY(f.appl(7)->isVisible() == false && f.appl(8)->isVisible());

    f.clickLine(1);
    // With no page chosen, value_or gives -1, which differs from the real id, so the comparison
    // fails with a clear message.
    QCOMPARE(f.form->pageId().value_or(-1), b);
    QCOMPARE(f.Text1(0)->text(), u"b.html"_s);
    QCOMPARE(f.Text1(1)->text(), u"/web/"_s);
    QCOMPARE(f.Text1(2)->text(), u"http://www.example.org/b.html"_s);
    // The cursor stands at the start so that a long URL shows its beginning in the field, not its
    // end.
    QCOMPARE(f.Text1(2)->cursorPosition(), 0);
    QCOMPARE(f.Text1(3)->text(), u"first@example.org"_s);
    // Button 2 goes to the next address and button 1 to the previous one. A step past the last
    // address stays where it is and raises no box: second, second again, then back to first.
    QTest::mouseClick(f.Command1(2), Qt::LeftButton);
    QCOMPARE(f.Text1(3)->text(), u"second@example.org"_s);
    QTest::mouseClick(f.Command1(2), Qt::LeftButton);
    QCOMPARE(f.Text1(3)->text(), u"second@example.org"_s);
    QTest::mouseClick(f.Command1(1), Qt::LeftButton);
    QCOMPARE(f.Text1(3)->text(), u"first@example.org"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestRecipients::addChangeDelete()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"first@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);

    f.trigger(f.appl(1));
    QVERIFY(f.form->isNew());
    QVERIFY(f.Text1(3)->text().isEmpty());
    QVERIFY(f.Text1(3)->hasFocus());
    QTest::keyClicks(f.Text1(3), u"added@example.org"_s);
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, page), (QStringList{u"first@example.org"_s, u"added@example.org"_s}));
    QCOMPARE(f.Text1(3)->text(), u"first@example.org"_s);

    f.trigger(f.appl(2));
    QVERIFY(!f.form->isNew());
    // The whole address is selected when editing starts, so the typed keys replace it. Without the
    // selection they would be mixed into the old text.
    QCOMPARE(f.Text1(3)->selectedText(), u"first@example.org"_s);
    QTest::keyClicks(f.Text1(3), u"changed@example.org"_s);
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, page), (QStringList{u"changed@example.org"_s, u"added@example.org"_s}));

    // Deleting takes the address on display and then shows the one that remains.
    f.trigger(f.appl(5));
    QCOMPARE(addressesOf(f, page), QStringList{u"added@example.org"_s});
    QCOMPARE(f.Text1(3)->text(), u"added@example.org"_s);

    const QStringList log = cu::test::logTexts();
    // Only the last three lines are compared, so whatever was logged earlier does not matter. The
    // delete line names the changed address, since that was the text stored by then.
    QCOMPARE(log.mid(log.size() - 3), (QStringList{u"added@example.org"_s + u" toegevoegd"_s,
                                                   u"changed@example.org"_s + u" gewijzigd"_s,
                                                   u"changed@example.org"_s + u" verwijderd"_s}));
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

void TestRecipients::deletingTheLastAddress()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"only@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    // The form is put in change mode first, so the check on isNew below proves that deleting the
    // last address switches it over to adding.
    f.trigger(f.appl(2));

    f.trigger(f.appl(5));
    QVERIFY(addressesOf(f, page).isEmpty());
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes[0].text, u"Nog geen mailnamen ingevoerd"_s);
    QCOMPARE(f.sandbox.boxes.boxes[0].title, teksten().titel);
    QVERIFY(f.Text1(3)->text().isEmpty());
    // With nothing left to change, the form must count as new. The address typed next is then
    // inserted by a plain save, without choosing appl(1) first.
    QVERIFY(f.form->isNew());

    f.type(3, u"next@example.org"_s);
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, page), QStringList{u"next@example.org"_s});
    QCOMPARE(f.Text1(3)->text(), u"next@example.org"_s);
}

// Lines of List1 that choose no page: the chosen page, its fields and its recipients stay.
void TestRecipients::notAPageLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("progress line") << u"verzonden naar someone@example.org"_s;
    QTest::newRow("id no number") << u"http://www.example.org/a.html [abc]"_s;
    QTest::newRow("id with a fraction") << u"http://www.example.org/a.html [1.5]"_s;
    QTest::newRow("id with a sign") << u"http://www.example.org/a.html [+1]"_s;
    QTest::newRow("id with a blank") << u"http://www.example.org/a.html [ 1]"_s;
    QTest::newRow("empty id") << u"http://www.example.org/a.html []"_s;
    QTest::newRow("no closing bracket") << u"http://www.example.org/a.html [1"_s;
    QTest::newRow("unknown page") << u"http://www.example.org/x.html [999999]"_s;
    // Id 1 exists, but the text before the brackets is not that page's URL, so a valid id alone
    // must not choose a page.
    QTest::newRow("another page's id") << u"Fout bij verbinden [1]"_s;
    // Twenty digits, above the largest signed 64-bit value 9223372036854775807, so the conversion
    // has to fail and not wrap to some other id.
    QTest::newRow("id beyond 64 bits") << u"x [99999999999999999999]"_s;
    // This text is identical to the line of the first page, so comparing text is not enough to
    // tell an added line from a page's own line.
    QTest::newRow("the text of another page's line") << u"http://www.example.org/a.html [1]"_s;
}

void TestRecipients::notAPageLine()
{
    QFETCH(QString, line);
    LoadedForm1 f;
    const qint64 first = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    // The data rows spell out "[1]", so they only mean what their names say when the first page
    // really has id 1.
    QCOMPARE(first, 1);
    const qint64 chosen = addPage(f, u"b.html"_s, u"http://www.example.org/b.html"_s);
    cu::test::addRecipient(f.dbPath, chosen, u"b@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(1);
    f.form->progressList().addLine(line);

    f.clickLine(2);
    QCOMPARE(f.form->pageId().value_or(-1), chosen);
    QCOMPARE(f.Text1(0)->text(), u"b.html"_s);
    QCOMPARE(f.Text1(3)->text(), u"b@example.org"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    // The window still works on the chosen page.
    f.trigger(f.appl(1));
    QTest::keyClicks(f.Text1(3), u"more@example.org"_s);
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, chosen), (QStringList{u"b@example.org"_s, u"more@example.org"_s}));
    // Several of the lines name page 1, so an address landing there would show that the click had
    // changed the page after all.
    QVERIFY(addressesOf(f, first).isEmpty());
}

void TestRecipients::urlWithABracket()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a[1].html"_s, u"http://www.example.org/a[1].html"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    QCOMPARE(f.form->pageId().value_or(-1), page);
    QCOMPARE(f.Text1(3)->text(), u"a@example.org"_s);
}

// Ids beyond 16 bits choose, show and store their own page, not one 65536 lower.
void TestRecipients::pageIdsAreFullWidth()
{
    LoadedForm1 f;
    const qint64 low = addPage(f, u"low.html"_s, u"http://www.example.org/low.html"_s);
    // 65536 is 2 to the 16th. If low is 1, high is 65537, and cutting that to 16 bits gives 1
    // again, so a narrowed id would silently pick the low page.
    const qint64 high = low + 65536;
    // addPage takes no id, so the row is written directly with the id given. The comparison
    // confirms that the database kept it.
    QCOMPARE(
        cu::test::addRow(f.dbPath, u"beschikbare_applicaties"_s, 0,
                         {high, u"high.html"_s, u"/web/"_s, u"http://www.example.org/high.html"_s,
                          1, u"010100000000"_s, u"NL"_s}),
        high);
    cu::test::addRecipient(f.dbPath, low, u"low@example.org"_s);
    cu::test::addRecipient(f.dbPath, high, u"high@example.org"_s);

    f.trigger(f.appl(7));
    QCOMPARE(f.List1()->item(1)->text(), u"http://www.example.org/high.html [%1]"_s.arg(high));
    f.clickLine(1);
    QCOMPARE(f.Text1(0)->text(), u"high.html"_s);
    QCOMPARE(f.Text1(3)->text(), u"high@example.org"_s);
    f.trigger(f.appl(1));
    QTest::keyClicks(f.Text1(3), u"new@example.org"_s);
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, high), (QStringList{u"high@example.org"_s, u"new@example.org"_s}));
    // The low page must not have gained the new address, which is where a save with a narrowed id
    // would put it.
    QCOMPARE(addressesOf(f, low), QStringList{u"low@example.org"_s});
}

// After Muteren in page editing the buttons are enabled, but the page set is not walked as
// recipients: no page shows up as an address.
void TestRecipients::walkingBeforeAPageIsChosen()
{
    LoadedForm1 f;
    addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    addPage(f, u"b.html"_s, u"http://www.example.org/b.html"_s);
    f.trigger(f.appl(2));
    f.trigger(f.appl(7));
    // Clicks on a disabled button do nothing, so without this check the clicks below could pass
    // without testing anything.
    QVERIFY(f.Command1(2)->isEnabled());
    for (int button : {2, 3, 0})
        QTest::mouseClick(f.Command1(button), Qt::LeftButton);
    QVERIFY(f.Text1(3)->text().isEmpty());
    QVERIFY(!f.form->recipientId());
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

// Muteren on a page without recipients: txtMailID still names another page's recipient, which
// neither Bewaar nor Verwijder may touch.
void TestRecipients::staleRecipientOfAnotherPage_data()
{
    QTest::addColumn<int>("item");
    // The numbers are menu items: 4 saves and 5 deletes.
    QTest::newRow("Bewaar") << 4;
    QTest::newRow("Verwijder") << 5;
}

void TestRecipients::staleRecipientOfAnotherPage()
{
    QFETCH(int, item);
    LoadedForm1 f;
    const qint64 a = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    const qint64 b = addPage(f, u"b.html"_s, u"http://www.example.org/b.html"_s);
    cu::test::addRecipient(f.dbPath, a, u"a@example.org"_s);
    f.trigger(f.appl(7));
    // Showing page a loads its recipient. Moving on to page b, which has none, raises the one box
    // counted below and leaves the earlier recipient's id behind.
    f.clickLine(0);
    f.clickLine(1);
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    // Counted after the setup, so the comparison at the end concerns only the save or delete under
    // test.
    const int logLines = cu::test::logTexts().size();

    f.trigger(f.appl(2));
    f.type(3, u"intruder@example.org"_s);
    f.trigger(f.appl(item));
    QCOMPARE(addressesOf(f, a), QStringList{u"a@example.org"_s});
    QVERIFY(addressesOf(f, b).isEmpty());
    QCOMPARE(cu::test::logTexts().size(), logLines);
}

void TestRecipients::leaveWithoutSaving_data()
{
    QTest::addColumn<int>("item"); // Nieuw or Muteren
    QTest::newRow("Nieuw") << 1;
    QTest::newRow("Muteren") << 2;
}

// Escape restores the address shown before the edit; nothing is stored.
void TestRecipients::leaveWithoutSaving()
{
    QFETCH(int, item);
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"first@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    f.trigger(f.appl(item));
    // For Nieuw the keys go into an empty field; for Muteren they replace the selected address.
    // Escape has to undo both.
    QTest::keyClicks(f.Text1(3), u"typed@example.org"_s);
    QTest::keyClick(f.Text1(3), Qt::Key_Escape);
    QCOMPARE(f.Text1(3)->text(), u"first@example.org"_s);
    QVERIFY(!f.form->isNew());
    // Saving after Escape shows that the edit has really ended: a form still in it could add a
    // second row or overwrite the first one.
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, page), QStringList{u"first@example.org"_s});
    QCOMPARE(f.form->mode(), Mode::Mail);
}

void TestRecipients::secondSaveAddsNoCopy()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    f.trigger(f.appl(1));
    QTest::keyClicks(f.Text1(3), u"new@example.org"_s);
    f.trigger(f.appl(4));
    // The first save must end the new state. If isNew stayed set, this second save would insert
    // the same address again.
    f.trigger(f.appl(4));
    QCOMPARE(addressesOf(f, page), QStringList{u"new@example.org"_s});
}

void TestRecipients::deleteAsks_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    // Each row pairs a language with an answer, so the two rows cover both question texts and both
    // outcomes, though not every combination.
    QTest::newRow("Nee keeps it") << u"NL"_s << false << u"Adres verwijderen?"_s;
    QTest::newRow("Yes deletes it") << u"EN"_s << true << u"Delete the address?"_s;
}

void TestRecipients::deleteAsks()
{
    QFETCH(QString, taal);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    LoadedForm1 f(taal);
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);
    cu::test::addRecipient(f.dbPath, page, u"b@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    // The answer must be ready before the action is triggered, because the question is asked and
    // answered while trigger runs.
    f.sandbox.boxes.answers = {yes ? cu::MessageBoxes::Answer::Yes : cu::MessageBoxes::Answer::No};
    f.trigger(f.appl(5));
    QCOMPARE(f.sandbox.boxes.questions.size(), 1);
    QCOMPARE(f.sandbox.boxes.questions[0].text, question);
    QCOMPARE(f.sandbox.boxes.questions[0].title, teksten().titel);
    QCOMPARE(addressesOf(f, page), yes ? QStringList{u"b@example.org"_s}
                                       : (QStringList{u"a@example.org"_s, u"b@example.org"_s}));
    QCOMPARE(f.Text1(3)->text(), yes ? u"b@example.org"_s : u"a@example.org"_s);
}

void TestRecipients::notAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << u"webmaster@example.org"_s << true;
    // These signs are allowed in a local part without quotes, so a stricter check would turn away
    // valid addresses.
    QTest::newRow("RFC 5321 characters") << u"a.b+c!#$%&'*/=?^_`{|}~-@mail-1.example.org"_s << true;
    QTest::newRow("one label") << u"root@localhost"_s << true;
    QTest::newRow("address literal") << u"root@[192.0.2.1]"_s << true;
    QTest::newRow("no at sign") << u"added.without.at.sign"_s << false;
    QTest::newRow("space") << u"web master@example.org"_s << false;
    // A blank at the end is refused, not trimmed away without a word.
    QTest::newRow("trailing blank") << u"a@example.org "_s << false;
    QTest::newRow("two at signs") << u"a@b@example.org"_s << false;
    QTest::newRow("double dot") << u"a..b@example.org"_s << false;
    QTest::newRow("empty domain label") << u"a@example..org"_s << false;
    QTest::newRow("hyphen ends label") << u"a@example-.org"_s << false;
    QTest::newRow("outside ASCII") << u"jos\u00e9@example.org"_s << false;
    // RFC 5321 allows at most 64 octets before the at sign; 65 is the first length over that
    // limit.
    QTest::newRow("local part of 65") << QString(65, u'a') + u"@example.org"_s << false;
}

// An address is refused at Bewaren with a box in the window's language; nothing is stored and
// the field keeps what was typed.
void TestRecipients::notAnAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    LoadedForm1 f(u"EN"_s);
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    // The recipient already stored would itself fail the check. It must still load and stay
    // untouched, as only the address being saved is judged.
    cu::test::addRecipient(f.dbPath, page, u"stored without at sign"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    f.trigger(f.appl(1));
    // setText puts the string in as a whole, without key events, so the save is given exactly the
    // text of the data row.
    f.Text1(3)->setText(address);
    f.trigger(f.appl(4));
    if (accepted) {
        QVERIFY(f.sandbox.boxes.boxes.isEmpty());
        QCOMPARE(addressesOf(f, page), (QStringList{u"stored without at sign"_s, address}));
        return;
    }
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QCOMPARE(f.sandbox.boxes.boxes[0].text,
             u"This is not an e-mail address (name@domain, without spaces): "_s + address);
    QCOMPARE(addressesOf(f, page), QStringList{u"stored without at sign"_s});
    QCOMPARE(f.Text1(3)->text(), address);
    // The focus returns to the field, so the refused text can be corrected at once.
    QVERIFY(f.Text1(3)->hasFocus());
}

// Reached right after a page was added in page editing, the recipient screen walks the page's
// recipients as soon as it has them.
void TestRecipients::navigationAfterANewPage()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"first@example.org"_s);
    f.trigger(f.appl(1));
    // Starting a new page disables all four walking buttons, and this state is carried along when
    // the recipient screen opens.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!f.Command1(i)->isEnabled());
    f.trigger(f.appl(7));
    f.clickLine(0);
    f.trigger(f.appl(1));
    QTest::keyClicks(f.Text1(3), u"second@example.org"_s);
    f.trigger(f.appl(4));
    // The save has to enable the buttons again; otherwise the clicks on last (3) and first (0)
    // below would have no effect.
    for (int i = 0; i < 4; ++i)
        QVERIFY(f.Command1(i)->isEnabled());
    QTest::mouseClick(f.Command1(3), Qt::LeftButton);
    QCOMPARE(f.Text1(3)->text(), u"second@example.org"_s);
    QTest::mouseClick(f.Command1(0), Qt::LeftButton);
    QCOMPARE(f.Text1(3)->text(), u"first@example.org"_s);
}

// A language switch (a settings save) while the recipients are shown names the address field in
// the new language, not the page's size; back on the pages it is the size again.
void TestRecipients::languageSwitchKeepsAddressLabel()
{
    LoadedForm1 f;
    const qint64 page = addPage(f, u"a.html"_s, u"http://www.example.org/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"one@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    QCOMPARE(f.Text1(3)->text(), u"one@example.org"_s);
    // The setting is changed before ZetTaal relabels the window, so both agree on the language.
    cu::settings::instellingen().taal = u"EN"_s;
    cu::lang::ZetTaal(u"EN"_s, f.form.get());
    // Label 3 serves two screens: the address in recipient mode and the size in page mode.
    // Relabelling must therefore look at the current mode and not only at the language.
    QCOMPARE(f.Label1(3)->text(), u"mailname"_s);
    f.trigger(f.appl(8));
    QCOMPARE(f.Label1(3)->text(), u"size"_s);
}

// QTEST_MAIN supplies main with the application object that widgets need. The moc output is
// included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit.
QTEST_MAIN(TestRecipients)
#include "tst_recipients.moc"
