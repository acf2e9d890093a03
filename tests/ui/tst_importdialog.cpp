// Beheer, "Map toevoegen…": the list of what would be added and skipped, with its count, before
// anything is stored; the addresses every page added gets; the log; both languages.

#include "db/stores.h"
#include "form1fixture.h"
#include "support/dbrows.h"
#include "ui/importdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTcpServer>
#include <QTextBrowser>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace
{

QStringList lines(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QStringList columns;
        for (int c = 0; c < list->columnCount(); ++c)
            columns << item->text(c);
        out << columns.join(u" | "_s);
    }
    return out;
}

} // namespace

// Each test builds its own LoadedForm1, with its own sandbox and database, so none depends on what
// another stored. Buttons are clicked where the button itself matters; elsewhere preview() and
// store() are called directly.
class TestImportDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previewThenAdd();
    void menuItemInBothLanguages_data();
    void menuItemInBothLanguages();
    void unreadableSource();
    void refusedEntriesListed();
    void staysOpenWhileFetching();
};

void TestImportDialog::previewThenAdd()
{
    cu::test::LoadedForm1 w;
    cu::test::storeSetting(u"http"_s, u"https://www.example.org"_s);
    const QString site = w.sandbox.path(u"site"_s);
    // The lang attribute decides the expected language: a.html must come out as EN, while b.html
    // and c.htm have none and are expected as NL.
    QVERIFY(cu::test::writeFile(site + u"/a.html"_s, "<html lang=\"en\">"));
    QVERIFY(cu::test::writeFile(site + u"/b.html"_s, "<p>b</p>"));
    QVERIFY(cu::test::writeFile(site + u"/sub/c.htm"_s, "<p>c</p>"));
    // Same folder and name as the file b.html but another address: the page must still count as
    // already there, so the match does not depend on the address.
    cu::test::addPage(w.dbPath, u"b.html"_s, site + u'/', u"https://mine/b.html"_s);
    // The window's load has already run, so the setting stored above is also put in the settings
    // in memory.
    cu::settings::instellingen().httpAdres = u"https://www.example.org"_s;

    w.trigger(w.control<QAction>(u"addFolder"_s));
    auto *dialog = w.form->findChild<cu::ui::ImportDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    dialog->source->setText(site);
    // Without subfolders sub/c.htm stays out of the first look: a.html to add, b.html to skip.
    dialog->subfolders->setChecked(false);
    QTest::mouseClick(dialog->previewButton, Qt::LeftButton);
    QCOMPARE(lines(dialog->list),
             (QStringList{
                 u"toevoegen | %1/a.html | https://www.example.org/a.html | EN | "_s.arg(site),
                 u"overslaan | %1/b.html | https://www.example.org/b.html | NL | staat er al"_s.arg(
                     site)}));
    QCOMPARE(dialog->count->text(), u"1 toevoegen, 0 bijwerken, 1 overslaan, 0 geweigerd"_s);
    // Still only the page put there by the test: a preview writes nothing.
    QCOMPARE(cu::test::pages(w.dbPath).size(), 1);

    // A change of what is read asks for a new look first.
    dialog->subfolders->setChecked(true);
    // The old list no longer matches the choice, so it is emptied and adding is off until the next
    // preview.
    QVERIFY(!dialog->addButton->isEnabled());
    QVERIFY(lines(dialog->list).isEmpty());
    dialog->preview();
    QCOMPARE(dialog->count->text(), u"2 toevoegen, 0 bijwerken, 1 overslaan, 0 geweigerd"_s);
    QVERIFY(dialog->addButton->isEnabled());

    // Every page added gets an address: none, or one that is no address, stores nothing.
    QTest::mouseClick(dialog->addButton, Qt::LeftButton);
    QCOMPARE(w.sandbox.boxes.boxes.last().text,
             u"Vul minstens één adres in voor de pagina's die erbij komen."_s);
    // One good and one bad address, parted by a space. The message names only the bad one, and the
    // good one does not let the pages through.
    dialog->addresses->setText(u"web@example.org nobody@"_s);
    dialog->store();
    QCOMPARE(w.sandbox.boxes.boxes.last().text,
             u"Dit is geen e-mailadres (naam@domein, zonder spaties): nobody@"_s);
    QCOMPARE(cu::test::pages(w.dbPath).size(), 1);

    dialog->addresses->setText(u"web@example.org, beheer@example.org"_s);
    QTest::mouseClick(dialog->addButton, Qt::LeftButton);
    QCOMPARE(dialog->count->text(), u"2 pagina's toegevoegd."_s);
    // Off again after storing, so the same list cannot be added a second time.
    QVERIFY(!dialog->addButton->isEnabled());
    const auto pages = cu::test::pages(w.dbPath);
    QCOMPARE(pages.size(), 3);
    // Fields 1 to 3 are name, location and address; field 6, checked below, is the language.
    // Locations are stored with their closing slash.
    QCOMPARE(pages[1].mid(1, 3), (QVariantList{u"a.html"_s, QString(site + u'/'),
                                               u"https://www.example.org/a.html"_s}));
    QCOMPARE(pages[1].at(6).toString(), u"EN"_s);
    QCOMPARE(pages[2].at(2).toString(), QString(site + u"/sub/"_s));
    QCOMPARE(pages[2].at(6).toString(), u"NL"_s);
    // Two pages added times two addresses makes 4; b.html was put in without a recipient and gets
    // none.
    QCOMPARE(cu::test::recipients(w.dbPath).size(), 4);
    QCOMPARE(cu::test::recipients(w.dbPath).at(0).at(1).toString(), u"web@example.org"_s);
    QVERIFY(cu::test::logTexts().contains(site + u"/sub/c.htm toegevoegd"_s));

    // The recipient screen lists the pages added when the dialog closes.
    w.trigger(w.appl(7));
    // Counted with the recipient screen already open, so the extra line can only come from the
    // list being filled again.
    const int before = w.List1()->count();
    dialog->source->setText(site);
    QVERIFY(cu::test::writeFile(site + u"/d.html"_s, "<p>d</p>"));
    // The subfolder choice and the addresses are still those of the first round. The three pages
    // already stored are skipped, which leaves only d.html to add.
    dialog->preview();
    dialog->store();
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QCOMPARE(w.List1()->count(), before + 1);
}

void TestImportDialog::menuItemInBothLanguages_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("preview");
    QTest::newRow("NL") << u"NL"_s << u"Map &toevoegen…"_s << u"B&ekijken"_s;
    QTest::newRow("EN") << u"EN"_s << u"Add &folder…"_s << u"&Preview"_s;
}

void TestImportDialog::menuItemInBothLanguages()
{
    QFETCH(QString, taal);
    QFETCH(QString, item);
    QFETCH(QString, preview);
    cu::test::LoadedForm1 w(taal);
    QAction *addFolder = w.control<QAction>(u"addFolder"_s);
    QCOMPARE(addFolder->text(), item);
    QVERIFY(w.dummyMenu(1)->actions().contains(addFolder));
    w.trigger(addFolder);
    auto *dialog = w.form->findChild<cu::ui::ImportDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->previewButton->text(), preview);
    // Each column shows its whole header in the language's words (the last one stretches).
    const QHeaderView *header = dialog->list->header();
    // Stops one short of the last column: with five columns, 0 to 3 are measured.
    for (int column = 0; column + 1 < header->count(); ++column)
        QVERIFY2(dialog->list->columnWidth(column) >= header->sectionSizeHint(column),
                 qPrintable(dialog->list->headerItem()->text(column)));
    QVERIFY(!w.form->autoCheck());
    // Asked again, the same dialog comes to the front.
    w.trigger(addFolder);
    // findChildren also finds hidden dialogs, so a second one made and not shown would be counted
    // too.
    QCOMPARE(w.form->findChildren<cu::ui::ImportDialog *>().size(), 1);
    // Help tells of it, with the command line's way.
    dialog->reject();
    w.trigger(w.support(1));
    const QString help = w.form->findChild<QTextBrowser *>(u"helpText"_s)->toPlainText();
    // The menu text carries an & for its shortcut key, which the help text does not show.
    QVERIFY2(help.contains(QString(item).remove(u'&')), qPrintable(help));
    QVERIFY(help.contains(u"controleerurl-db import"_s));
}

void TestImportDialog::unreadableSource()
{
    cu::test::LoadedForm1 w;
    w.trigger(w.control<QAction>(u"addFolder"_s));
    auto *dialog = w.form->findChild<cu::ui::ImportDialog *>();
    QVERIFY(cu::test::writeFile(w.sandbox.path(u"t.csv"_s), "name,address\n"));
    dialog->source->setText(w.sandbox.path(u"t.csv"_s));
    dialog->preview();
    // The message gives file and line (1, the header), the columns a table can have, then the
    // three that are missing. The language and recipients columns are not among those, as a table
    // may leave them out.
    QCOMPARE(
        w.sandbox.boxes.boxes.last().text,
        u"De bron is niet te lezen: %1:1: geen tabel met de kolommen "
        "naam,locatie,URL,taal,ontvangers: naam, locatie, URL"_s.arg(w.sandbox.path(u"t.csv"_s)));
    QVERIFY(!dialog->addButton->isEnabled());
    QVERIFY(lines(dialog->list).isEmpty());
}

// Each refused row is listed with its place; with nothing left to add, Toevoegen stays off.
void TestImportDialog::refusedEntriesListed()
{
    cu::test::LoadedForm1 w;
    w.trigger(w.control<QAction>(u"addFolder"_s));
    auto *dialog = w.form->findChild<cu::ui::ImportDialog *>();
    const QString table = w.sandbox.path(u"t.csv"_s);
    QVERIFY(
        cu::test::writeFile(table, "naam,locatie,URL\nc.html,/w/,http://x/c\n,/w/,http://x/d\n"));
    dialog->source->setText(table);
    dialog->preview();
    QCOMPARE(lines(dialog->list),
             (QStringList{u"toevoegen | /w/c.html | http://x/c | NL | "_s,
                          u"geweigerd | %1:3 |  |  | geen naam"_s.arg(table)}));
    QCOMPARE(dialog->count->text(), u"1 toevoegen, 0 bijwerken, 0 overslaan, 1 geweigerd"_s);
    // One refused row does not block the others: adding stays possible while something is left to
    // add.
    QVERIFY(dialog->addButton->isEnabled());

    QVERIFY(cu::test::writeFile(table, "naam,locatie,URL\n,/w/,http://x/d\n"));
    dialog->preview();
    QCOMPARE(lines(dialog->list), QStringList{u"geweigerd | %1:2 |  |  | geen naam"_s.arg(table)});
    QVERIFY(!dialog->addButton->isEnabled());
}

// A sitemap on a server that never answers: the window's events run while it waits, and closing
// the dialog then leaves it open until the fetch has given up.
void TestImportDialog::staysOpenWhileFetching()
{
    cu::test::LoadedForm1 w;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    w.trigger(w.control<QAction>(u"addFolder"_s));
    // A QPointer turns null when the dialog is deleted, so both the hook and the checks below can
    // tell whether it survived.
    QPointer<cu::ui::ImportDialog> dialog = w.form->findChild<cu::ui::ImportDialog *>();
    dialog->source->setText(u"http://127.0.0.1:%1/sitemap.xml"_s.arg(silent.serverPort()));
    int tries = 0;
    // Runs during the wait inside preview() and tries both ways out, the close button and
    // reject(), on each pass that finds the dialog visible.
    w.sandbox.pump.onPass = [&](int) {
        if (dialog && dialog->isVisible()) {
            ++tries;
            QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
            dialog->reject();
        }
    };
    dialog->preview();
    // The hook refers to local variables that are gone before w is, so it must not outlive this
    // call.
    w.sandbox.pump.onPass = nullptr;
    // Without at least one attempt during the wait, the checks that follow would prove nothing.
    QVERIFY(tries > 0);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY2(w.sandbox.boxes.boxes.last().text.startsWith(u"De bron is niet te lezen: "_s),
             qPrintable(w.sandbox.boxes.boxes.last().text));
    QVERIFY(dialog->previewButton->isEnabled());
    dialog->reject();
    // Once the fetch is over, closing works again. The deletion comes later, through the event
    // loop, so it is waited for.
    QTRY_VERIFY(!dialog);
}

QTEST_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
