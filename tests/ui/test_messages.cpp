// The message text editor in mode "BS": opening the text of the current language, storing it with
// its line breaks, and returning to the mode before.
#include "form1fixture.h"
#include "support/dbrows.h"

#include <QListWidget>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

namespace
{

// The texts stored under a key, in stored order.
QStringList textsOf(const QString &dbPath, const QString &key)
{
    QStringList out;
    // Matches the key in column 1 and collects the text in column 2.
    for (const auto &row : cu::test::rows(dbPath, u"boodschappen"_s))
        if (row[1].toString() == key)
            out << row[2].toString();
    return out;
}

// A failed insert marks the test as failed, but QVERIFY returns only from this helper, so the
// caller runs on.
void addText(const QString &dbPath, const QString &key, const QString &text)
{
    QVERIFY(cu::test::addRow(dbPath, u"boodschappen"_s, 1, {key, text}, 0) > 0);
}

} // namespace

// Each test loads its own window on its own database, so texts stored by one do not reach the
// next.
class TestMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensTheTextOfTheLanguage_data();
    void opensTheTextOfTheLanguage();
    void storesLinesAndRestoresTheMode();
    void twoRowsUnderOneKey();
    void keyWithoutARow();
};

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
    // Language and item number form the key: "EN" and 2 give "EN2".
    const QString key = taal + QString::number(item);
    // A decoy with the same number under another prefix, added last: a lookup by number alone, or
    // one that takes the last row, would show it.
    addText(f.dbPath, u"XX"_s + QString::number(item), u"not this one"_s);
    const QStringList stored = textsOf(f.dbPath, key);
    QCOMPARE(stored.size(), 1);

    f.trigger(w.bood[item]);
    QCOMPARE(w.modus, u"BS"_s);
    QCOMPARE(w.vorigeModus, u"APPL"_s);
    QCOMPARE(int(w.berichtNr), item);
    QVERIFY(!w.txtBoodschap->isHidden());
    QVERIFY(w.txtBoodschap->hasFocus());
    // The database keeps CR LF while toPlainText() gives LF, so the expected text is converted on
    // a copy.
    QCOMPARE(w.txtBoodschap->toPlainText(), QString(stored[0]).replace(u"\r\n"_s, u"\n"_s));
    QCOMPARE(w.txtBoodschap->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(w.txtBoodschap->geometry().size(), w.centralWidget()->size());
    QVERIFY(w.dummy[1]->isEnabled());
    // Only the first top-level menu stays usable while the editor is open.
    for (int i = 2; i <= 4; ++i)
        QVERIFY(!w.dummy[i]->isEnabled());
}

void TestMessages::storesLinesAndRestoresTheMode()
{
    LoadedForm1 f;
    auto &w = *f.form;
    const qint64 page = cu::test::addPage(f.dbPath, u"a.html"_s, u"/web/"_s, u"http://x/a.html"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);
    f.trigger(w.appl[7]);
    w.List1->setCurrentRow(0);
    // Called directly, since the row was chosen from code and not by a click.
    w.List1_Click();
    QCOMPARE(w.Text1[3]->text(), u"a@example.org"_s);

    f.trigger(w.bood[2]);
    // Opening from the recipient screen makes the remembered mode differ from the "APPL" of a
    // fresh window, so the return to "MAIL" below shows that it is really restored.
    QCOMPARE(w.vorigeModus, u"MAIL"_s);
    // With everything selected, the first key typed replaces the stored text.
    w.txtBoodschap->selectAll();
    QTest::keyClicks(w.txtBoodschap, u"Met vriendelijke groet,"_s);
    QTest::keyClick(w.txtBoodschap, Qt::Key_Return);
    QTest::keyClicks(w.txtBoodschap, u"De webmaster"_s);
    f.trigger(w.appl[4]);

    // The Return key's line break must reach the database as CR LF.
    QCOMPARE(textsOf(f.dbPath, u"NL2"_s),
             QStringList{u"Met vriendelijke groet,\r\nDe webmaster"_s});
    QVERIFY(w.txtBoodschap->isHidden());
    QVERIFY(w.txtBoodschap->toPlainText().isEmpty());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(w.dummy[i]->isEnabled());
    QCOMPARE(w.modus, u"MAIL"_s);
    QVERIFY(!w.List1->isHidden());
    // The recipient chosen before must still be in its field after the detour through the editor.
    QCOMPARE(w.Text1[3]->text(), u"a@example.org"_s);

    // Opened again, the stored text shows as two lines.
    f.trigger(w.bood[2]);
    // Two blocks mean that CR LF was read as one line break, without an empty line between.
    QCOMPARE(w.txtBoodschap->document()->blockCount(), 2);
    QCOMPARE(w.txtBoodschap->toPlainText(), u"Met vriendelijke groet,\nDe webmaster"_s);
}

// The later row is shown, the earlier one stored into; no row is added.
void TestMessages::twoRowsUnderOneKey()
{
    LoadedForm1 f;
    auto &w = *f.form;
    const QString earlier = textsOf(f.dbPath, u"NL1"_s).value(0);
    addText(f.dbPath, u"NL1"_s, u"later row"_s);

    f.trigger(w.bood[1]);
    QCOMPARE(w.txtBoodschap->toPlainText(), u"later row"_s);
    w.txtBoodschap->setPlainText(u"edited"_s);
    f.trigger(w.appl[4]);
    // Stored order matters here: the first row takes the edit, the second keeps its text, and a
    // third entry would mean that a row was added.
    QCOMPARE(textsOf(f.dbPath, u"NL1"_s), (QStringList{u"edited"_s, u"later row"_s}));
    // Had the first row read "edited" from the start, the comparison above would prove nothing.
    QVERIFY(earlier != u"edited"_s);
}

// A language code without rows: an empty editor, and Bewaar stores nothing and says nothing.
void TestMessages::keyWithoutARow()
{
    LoadedForm1 f(u"DE"_s);
    auto &w = *f.form;
    // The whole table is compared, so a change to a row of another key would show as well.
    const auto before = cu::test::rows(f.dbPath, u"boodschappen"_s);

    f.trigger(w.bood[1]);
    QVERIFY(w.txtBoodschap->toPlainText().isEmpty());
    // Typing gives the editor something to lose; an untouched empty text would not show that
    // storing is skipped.
    QTest::keyClicks(w.txtBoodschap, u"typed"_s);
    f.trigger(w.appl[4]);
    QCOMPARE(cu::test::rows(f.dbPath, u"boodschappen"_s), before);
    QVERIFY(w.txtBoodschap->isHidden());
    QCOMPARE(w.modus, u"APPL"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
