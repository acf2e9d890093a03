// The message text editor in mode "BS": opening the text of the current language, storing it with
// its line breaks, and returning to the mode before.
#include "form1fixture.h"
#include "support/dbrows.h"

#include <QListWidget>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;
using Mode = cu::ui::Form1::Mode;

namespace
{

// The texts stored under a key, in stored order.
QStringList textsOf(const QString &dbPath, const QString &key)
{
    // Column 1 is compared with the key and column 2 is collected, so the list has one entry per
    // row under that key, duplicates included, and is empty when the key has no row.
    QStringList out;
    for (const auto &row : cu::test::rows(dbPath, u"boodschappen"_s))
        if (row[1].toString() == key)
            out << row[2].toString();
    return out;
}

// QVERIFY returns from the function it stands in. If it fails here, the helper ends and the test
// is marked failed, but the calling test function runs on.
void addText(const QString &dbPath, const QString &key, const QString &text)
{
    QVERIFY(cu::test::addRow(dbPath, u"boodschappen"_s, 1, {key, text}) > 0);
}

} // namespace

// Every test slot builds its own LoadedForm1, so nothing carries over from one test to the next.
// Qt Test pairs a slot with the "_data" slot of the same name, which must therefore be renamed
// along with it.
class TestMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensTheTextOfTheLanguage_data();
    void opensTheTextOfTheLanguage();
    void storesLinesAndRestoresTheMode();
    void twoRowsUnderOneKey();
    void keyWithoutARow();
    void screenItemsWaitForTheEditor_data();
    void screenItemsWaitForTheEditor();
    void leaveWithoutSaving_data();
    void leaveWithoutSaving();
    void textOfTheOtherLanguage_data();
    void textOfTheOtherLanguage();
};

// The key looked up is the language followed by the item number, so the four rows cover NL1, NL2,
// EN1 and EN2.
void TestMessages::opensTheTextOfTheLanguage_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<int>("item");
    QTest::newRow("NL Bericht") << u"NL"_s << 1;
    QTest::newRow("NL Ondertekening") << u"NL"_s << 2;
    QTest::newRow("EN Bericht") << u"EN"_s << 1;
    QTest::newRow("EN Ondertekening") << u"EN"_s << 2;
}

void TestMessages::opensTheTextOfTheLanguage()
{
    QFETCH(QString, taal);
    QFETCH(int, item);
    LoadedForm1 f(taal);
    auto &w = *f.form;
    const QString key = taal + QString::number(item);
    // A row with the same number under another language, for example XX1 beside NL1. It would show
    // up in the editor if the text were chosen by number alone.
    addText(f.dbPath, u"XX"_s + QString::number(item), u"not this one"_s);
    const QStringList stored = textsOf(f.dbPath, key);
    // Exactly one row is needed here: with two rows under the key the editor shows the later one,
    // and stored[0] below would be the wrong text to expect.
    QCOMPARE(stored.size(), 1);

    f.trigger(f.bood(item));
    QCOMPARE(f.form->mode(), Mode::Bs);
    QCOMPARE(f.form->previousMode(), Mode::Appl);
    QCOMPARE(f.form->messageNumber(), item);
    QVERIFY(!f.txtBoodschap()->isHidden());
    QVERIFY(f.txtBoodschap()->hasFocus());
    // Line breaks are stored as CR LF, while toPlainText() gives a bare LF, so the stored text is
    // converted before comparing.
    QCOMPARE(f.txtBoodschap()->toPlainText(), QString(stored[0]).replace(u"\r\n"_s, u"\n"_s));
    QCOMPARE(f.txtBoodschap()->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(f.txtBoodschap()->geometry().size(), w.centralWidget()->size());
    // Of these four, the first alone stays enabled while a text is open. The tests that save or
    // leave check that all four are enabled afterwards.
    QVERIFY(f.dummy(1)->isEnabled());
    for (int i = 2; i <= 4; ++i)
        QVERIFY(!f.dummy(i)->isEnabled());
}

void TestMessages::storesLinesAndRestoresTheMode()
{
    LoadedForm1 f;
    // Starting from the recipients screen makes the mode to return to Mail. From the start screen
    // it would be Appl, and a fixed return to Appl would go unnoticed.
    const qint64 page = cu::test::addPage(f.dbPath, u"a.html"_s, u"/web/"_s, u"http://x/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);
    f.trigger(f.appl(7));
    f.clickLine(0);
    QCOMPARE(f.Text1(3)->text(), u"a@example.org"_s);

    f.trigger(f.bood(2));
    QCOMPARE(f.form->previousMode(), Mode::Mail);
    // With everything selected, the first typed character replaces the stored text. Without this
    // the new lines would be mixed into the old message.
    f.txtBoodschap()->selectAll();
    QTest::keyClicks(f.txtBoodschap(), u"Met vriendelijke groet,"_s);
    QTest::keyClick(f.txtBoodschap(), Qt::Key_Return);
    QTest::keyClicks(f.txtBoodschap(), u"De webmaster"_s);
    f.trigger(f.appl(4));

    // The Return key must arrive in the table as CR LF. The list of one entry also shows that the
    // existing row was changed and none added.
    QCOMPARE(textsOf(f.dbPath, u"NL2"_s),
             QStringList{u"Met vriendelijke groet,\r\nDe webmaster"_s});
    QVERIFY(f.txtBoodschap()->isHidden());
    QVERIFY(f.txtBoodschap()->toPlainText().isEmpty());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.dummy(i)->isEnabled());
    QCOMPARE(f.form->mode(), Mode::Mail);
    QVERIFY(!f.List1()->isHidden());
    // The address clicked before editing is still in its field, so returning to the recipients
    // screen keeps the choice made there.
    QCOMPARE(f.Text1(3)->text(), u"a@example.org"_s);

    // Opened again, the stored text shows as two lines.
    f.trigger(f.bood(2));
    // The stored CR LF has to be read as one break. Counted as two, it would give three blocks
    // with an empty one in the middle.
    QCOMPARE(f.txtBoodschap()->document()->blockCount(), 2);
    QCOMPARE(f.txtBoodschap()->toPlainText(), u"Met vriendelijke groet,\nDe webmaster"_s);
}

// The later row is shown, the earlier one stored into; no row is added.
void TestMessages::twoRowsUnderOneKey()
{
    LoadedForm1 f;
    // Read before the second row is added. The last check uses it to prove that "edited" really is
    // a change to this row and not what it held already.
    const QString earlier = textsOf(f.dbPath, u"NL1"_s).value(0);
    addText(f.dbPath, u"NL1"_s, u"later row"_s);

    f.trigger(f.bood(1));
    QCOMPARE(f.txtBoodschap()->toPlainText(), u"later row"_s);
    f.txtBoodschap()->setPlainText(u"edited"_s);
    f.trigger(f.appl(4));
    QCOMPARE(textsOf(f.dbPath, u"NL1"_s), (QStringList{u"edited"_s, u"later row"_s}));
    QVERIFY(earlier != u"edited"_s);
}

// A language code without rows: an empty editor, and Bewaar stores nothing and says nothing.
void TestMessages::keyWithoutARow()
{
    LoadedForm1 f(u"DE"_s);
    // The whole table is kept for comparison, not just the texts under DE1, so a row added under
    // any other key would be noticed too.
    const auto before = cu::test::rows(f.dbPath, u"boodschappen"_s);

    f.trigger(f.bood(1));
    QVERIFY(f.txtBoodschap()->toPlainText().isEmpty());
    QTest::keyClicks(f.txtBoodschap(), u"typed"_s);
    f.trigger(f.appl(4));
    QCOMPARE(cu::test::rows(f.dbPath, u"boodschappen"_s), before);
    QVERIFY(f.txtBoodschap()->isHidden());
    QCOMPARE(f.form->mode(), Mode::Appl);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

// Each row picks the item that would leave the screen lying under the editor: 7 from the pages, 8
// from the recipients.
void TestMessages::screenItemsWaitForTheEditor_data()
{
    QTest::addColumn<bool>("fromRecipients");
    QTest::addColumn<int>("item");
    QTest::newRow("Waarschuwen over pages") << false << 7;
    QTest::newRow("Pagina over recipients") << true << 8;
}

// Waarschuwen or Pagina chosen while a text is being edited changes nothing: Bewaar still stores
// the text and brings back the screen from before.
void TestMessages::screenItemsWaitForTheEditor()
{
    QFETCH(bool, fromRecipients);
    QFETCH(int, item);
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"a.html"_s, u"/web/"_s, u"http://x/a.html"_s);
    if (fromRecipients)
        f.trigger(f.appl(7));
    // Taken after the optional switch to the recipients, because this is the mode that Bewaar must
    // bring back.
    const Mode before = f.form->mode();

    f.trigger(f.bood(1));
    f.txtBoodschap()->setPlainText(u"edited"_s);
    f.trigger(f.appl(item));
    QCOMPARE(f.form->mode(), Mode::Bs);
    QVERIFY(!f.txtBoodschap()->isHidden());
    QCOMPARE(f.txtBoodschap()->toPlainText(), u"edited"_s);

    f.trigger(f.appl(4));
    QCOMPARE(textsOf(f.dbPath, u"NL1"_s), QStringList{u"edited"_s});
    QVERIFY(f.txtBoodschap()->isHidden());
    QCOMPARE(f.form->mode(), before);
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.dummy(i)->isEnabled());
}

void TestMessages::leaveWithoutSaving_data()
{
    QTest::addColumn<bool>("byKey"); // Escape, or the menu item Annuleer
    QTest::newRow("Escape") << true;
    QTest::newRow("Annuleer") << false;
}

void TestMessages::leaveWithoutSaving()
{
    QFETCH(bool, byKey);
    LoadedForm1 f;
    const QStringList before = textsOf(f.dbPath, u"NL1"_s);
    f.trigger(f.bood(1));
    QTest::keyClicks(f.txtBoodschap(), u"typed"_s);
    if (byKey)
        QTest::keyClick(f.txtBoodschap(), Qt::Key_Escape);
    else
        f.trigger(f.control<QAction>(u"cancelEdit"_s));
    QCOMPARE(textsOf(f.dbPath, u"NL1"_s), before);
    QVERIFY(f.txtBoodschap()->isHidden());
    QCOMPARE(f.form->mode(), Mode::Appl);
    // The title loses the part naming the text, which it carries while the editor is open, as in
    // "Controleer URL - Bericht (Engels)".
    QCOMPARE(f.form->windowTitle(), u"Controleer URL"_s);
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.dummy(i)->isEnabled());
    // Opened again, the stored text shows, not what was typed.
    f.trigger(f.bood(1));
    QCOMPARE(f.txtBoodschap()->toPlainText(), QString(before.value(0)).replace(u"\r\n"_s, u"\n"_s));
}

void TestMessages::textOfTheOtherLanguage_data()
{
    QTest::addColumn<QString>("taal");
    // Items 4 and 5 open texts 1 and 2 of the language the program is not running in: item 4 under
    // NL opens EN1, item 5 under EN opens NL2.
    QTest::addColumn<int>("item"); // bood4 or bood5
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("NL program, English message")
        << u"NL"_s << 4 << u"EN1"_s << u"Controleer URL - Bericht (Engels)"_s;
    QTest::newRow("EN program, Dutch signature")
        << u"EN"_s << 5 << u"NL2"_s << u"Check URL - Signature (Dutch)"_s;
}

// The other language's text is edited and stored under its own key; the program's language and
// its own texts stay.
void TestMessages::textOfTheOtherLanguage()
{
    QFETCH(QString, taal);
    QFETCH(int, item);
    QFETCH(QString, key);
    QFETCH(QString, title);
    LoadedForm1 f(taal);
    // Taking 3 off gives the matching text in the program's own language: NL with item 4 has NL1,
    // EN with item 5 has EN2. That text must come through unchanged.
    const QString own = taal + QString::number(item - 3);
    const QStringList ownBefore = textsOf(f.dbPath, own);
    f.trigger(f.bood(item));
    QCOMPARE(f.form->windowTitle(), title);
    QCOMPARE(f.txtBoodschap()->toPlainText(),
             textsOf(f.dbPath, key).value(0).replace(u"\r\n"_s, u"\n"_s));
    f.txtBoodschap()->setPlainText(u"edited"_s);
    f.trigger(f.appl(4));
    QCOMPARE(textsOf(f.dbPath, key), QStringList{u"edited"_s});
    QCOMPARE(textsOf(f.dbPath, own), ownBefore);
    QCOMPARE(cu::settings::instellingen().taal, taal);
    // The own text is opened after the other one, to show that the choice of language did not
    // stick to the editor.
    f.trigger(f.bood(item - 3));
    QVERIFY(f.form->windowTitle().endsWith(taal == u"NL"_s ? u"(Nederlands)"_s : u"(English)"_s));
}

// QTEST_MAIN creates the application object that widgets need and runs the slots. The moc file is
// included because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
