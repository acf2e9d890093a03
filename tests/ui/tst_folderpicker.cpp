// The folder picker: opened from the folder button, it puts the chosen directory into the main
// window's location field.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "ui/folderpicker.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;
using cu::test::Sandbox;
using cu::ui::frmSchijf;

namespace
{
const QString sep = QDir::separator();

// Clicks the folder button and runs the check on the picker while it is open (modal).
void withOpenPicker(LoadedForm1 &f, const std::function<void(frmSchijf &)> &onOpen)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *picker = qobject_cast<frmSchijf *>(QApplication::activeModalWidget());
        QVERIFY(picker);
        seen = true;
        onOpen(*picker);
        if (picker->isVisible())
            picker->reject();
    });
    // The button takes its icon when it is shown, not when it is made.
    QVERIFY(!f.SSCommand1()->icon().isNull());
    QTest::mouseClick(f.SSCommand1(), Qt::LeftButton);
    QVERIFY(seen);
}
} // namespace

class TestFolderPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pickingAFileTakesItsDirectory();
    void pickFillsName();
    void pickWhileChanging();
    void rootOfDrive();
    void closeBoxChangesNothing();
    void startDirectory_data();
    void startDirectory();
    void driveChangeFollows();
};

void TestFolderPicker::pickingAFileTakesItsDirectory()
{
    const auto web = [](const Sandbox &s) { return QDir::toNativeSeparators(s.path(u"web"_s)); };
    LoadedForm1 f(u"NL"_s, web);
    auto &w = *f.form;
    const QString dir = web(f.sandbox);
    QVERIFY(QDir().mkpath(dir + u"/sub"_s));
    QVERIFY(cu::test::writeFile(dir + u"/index.html"_s, "hello"));
    QVERIFY(cu::test::writeFile(dir + u"/b.html"_s, "b"));
    w.move(cu::ui::tw(3000), cu::ui::tw(1000));
    f.trigger(f.appl(1));
    f.type(0, u"index.html"_s);

    for (int opening = 0; opening < 2; ++opening) {
        withOpenPicker(f, [&](frmSchijf &p) {
            QCOMPARE(p.windowTitle(), u"Harde Schijf"_s);
            QCOMPARE(p.frameGeometry().left(), w.frameGeometry().left() - cu::ui::tw(930));
            QCOMPARE(p.dirPath(), dir);
            QCOMPARE(p.txtBestand->text(), dir + sep + u"*.*"_s);
            QCOMPARE(p.File1->count(), 2);
            QCOMPARE(p.File1->item(0)->text(), u"b.html"_s);
            QVERIFY(!p.Dir1->findItems(u"sub"_s, Qt::MatchEndsWith).isEmpty());
            if (opening == 1) {
                QTest::mouseClick(p.File1->viewport(), Qt::LeftButton, {},
                                  p.File1->visualItemRect(p.File1->item(1)).center());
                QVERIFY(!p.isVisible());
            }
        });
        // The picker follows the main window.
        w.move(w.pos() + QPoint(cu::ui::tw(600), 0));
    }
    QCOMPARE(f.Text1(1)->text(), dir + sep);
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(1));
    QCOMPARE(f.Text1(1)->selectedText(), dir + sep);
    // Leaving the field then measures the file, and adds no second separator.
    f.leave(1);
    QCOMPARE(f.Text1(1)->text(), dir + sep);
    QCOMPARE(f.Text1(3)->text(), u"5"_s);
}

// A new page from the picker alone: the name comes with the file, and going on to the name
// field measures the page without a box.
void TestFolderPicker::pickFillsName()
{
    const auto web = [](const Sandbox &s) { return QDir::toNativeSeparators(s.path(u"web"_s)); };
    LoadedForm1 f(u"NL"_s, web);
    const QString dir = web(f.sandbox);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(cu::test::writeFile(dir + u"/index.html"_s, "hello"));
    f.trigger(f.appl(1));
    withOpenPicker(f, [&](frmSchijf &p) {
        QTest::mouseClick(p.File1->viewport(), Qt::LeftButton, {},
                          p.File1->visualItemRect(p.File1->item(0)).center());
    });
    QCOMPARE(f.Text1(0)->text(), u"index.html"_s);
    QCOMPARE(f.Text1(1)->text(), dir + sep);
    QTRY_COMPARE(QApplication::focusWidget(), f.Text1(1));
    QTest::keyClick(f.Text1(1), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.Text1(0));
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    QCOMPARE(f.Text1(3)->text(), u"5"_s);
}

// A page being changed takes the picked folder with its separator: leaving the field adds none
// then, and the page's path must not run the folder and the name together.
void TestFolderPicker::pickWhileChanging()
{
    const auto web = [](const Sandbox &s) { return QDir::toNativeSeparators(s.path(u"web"_s)); };
    LoadedForm1 f(u"NL"_s, web);
    const QString dir = web(f.sandbox);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(cu::test::writeFile(dir + u"/index.html"_s, "hello"));
    cu::test::addPage(f.dbPath, u"index.html"_s, u"/old/"_s, u"http://www.example.org/"_s);
    f.trigger(f.appl(2));
    withOpenPicker(f, [&](frmSchijf &p) {
        QTest::mouseClick(p.File1->viewport(), Qt::LeftButton, {},
                          p.File1->visualItemRect(p.File1->item(0)).center());
    });
    f.leave(1);
    f.trigger(f.appl(4));
    const auto stored = cu::test::pages(f.dbPath);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][2].toString(), dir + sep);
}

void TestFolderPicker::rootOfDrive()
{
    const QString root = QDir::toNativeSeparators(QDir::rootPath());
    LoadedForm1 f(u"EN"_s, [&](const Sandbox &) { return root; });
    auto &w = *f.form;
    frmSchijf p(w);
    QCOMPARE(p.windowTitle(), u"Hard Disk"_s);
    QCOMPARE(p.dirPath(), root);
    QCOMPARE(p.txtBestand->text(), root + u"*.*"_s);
    QVERIFY(QDir::fromNativeSeparators(root).startsWith(
        QDir::fromNativeSeparators(p.Drive1->currentText()), Qt::CaseInsensitive));
    // The root may hold no file to click on; the click's effect is the same for any file.
    p.File1_Click();
    QCOMPARE(p.txtBestand->text(), root);
    QCOMPARE(f.Text1(1)->text(), root);
}

void TestFolderPicker::closeBoxChangesNothing()
{
    LoadedForm1 f(u"NL"_s, [](const Sandbox &s) { return s.dir(); });
    f.trigger(f.appl(1));
    f.type(1, u"typed"_s);
    withOpenPicker(f, [](frmSchijf &p) { p.close(); });
    QCOMPARE(f.Text1(1)->text(), u"typed"_s);
}

// An HTTP directory that is not there opens the picker in a directory that is.
void TestFolderPicker::startDirectory_data()
{
    QTest::addColumn<QString>("dataPad"); // "%1" is the sandbox directory
    QTest::addColumn<QString>("opens");
    QTest::newRow("existing") << u"%1/web"_s << u"%1/web"_s;
    QTest::newRow("missing below an existing one") << u"%1/web/gone/deeper"_s << u"%1/web"_s;
    QTest::newRow("placeholder") << u"Label2"_s << u"%1"_s; // the sandbox is HOME
    QTest::newRow("empty") << QString() << u"%1"_s;
    QTest::newRow("drive letter that does not exist here") << u"q:\\web"_s << u"%1"_s;
}

void TestFolderPicker::startDirectory()
{
    QFETCH(QString, dataPad);
    QFETCH(QString, opens);
    LoadedForm1 f(u"NL"_s, [&](const Sandbox &s) {
        return QDir::toNativeSeparators(dataPad.contains(u"%1"_s) ? dataPad.arg(s.dir()) : dataPad);
    });
    QVERIFY(QDir().mkpath(f.sandbox.path(u"web"_s)));
    const QString dir = f.sandbox.dir();
    frmSchijf p(*f.form);
    QCOMPARE(p.dirPath(), QDir::toNativeSeparators(opens.arg(dir)));
    QCOMPARE(p.File1->count(), int(QDir(opens.arg(dir)).entryList(QDir::Files).size()));
}

void TestFolderPicker::driveChangeFollows()
{
    LoadedForm1 f(u"NL"_s, [](const Sandbox &s) { return s.dir(); });
    frmSchijf p(*f.form);
    const QStringList drives = frmSchijf::drives();
    QVERIFY(!drives.isEmpty());
    QCOMPARE(p.Drive1->count(), drives.size());
    // Choose the first drive, or another one if it is already chosen.
    const int other = p.Drive1->currentIndex() == 0 && drives.size() > 1 ? 1 : 0;
    if (p.Drive1->currentIndex() == other)
        QSKIP("only one drive");
    p.Drive1->setCurrentIndex(other);
    // The directory list moves to the drive's top directory, the file list follows.
    QCOMPARE(QDir::fromNativeSeparators(p.dirPath()),
             QDir::cleanPath(QDir::fromNativeSeparators(drives[other]) + u"/"_s));
    QCOMPARE(p.File1->count(), int(QDir(drives[other] + u"/"_s).entryList(QDir::Files).size()));
    QVERIFY(p.txtBestand->text().endsWith(u"*.*"_s));
}

QTEST_MAIN(TestFolderPicker)
#include "tst_folderpicker.moc"
