// Every control a user can reach in every screen of the program has a name a screen reader can
// say, in the window's language: its own text, its caption's (a buddy label) or one given to it.
#include "form1fixture.h"
#include "support/dbrows.h"

#include "ui/folderpicker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

namespace
{

QString nameOf(QWidget *w)
{
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(w);
    return reader ? reader->text(QAccessible::Name) : QString();
}

// The controls of a window the keyboard or the mouse reaches, as they are shown now.
QList<QWidget *> controlsOf(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisible())
            continue;
        // Qt on X11 reads a combo box by its value (the drive), whatever name it is given.
        if (qobject_cast<QComboBox *>(w))
            continue;
        if (w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(w))
            controls << w;
    }
    return controls;
}

// Each control has a name with a letter in it (not "..." or "<="), not the title of the frame
// around it, and no other control of the window has the same.
void verifyNames(QWidget *window, const QString &screen)
{
    QVERIFY2(window && window->isVisible(), qPrintable(screen));
    const QList<QWidget *> controls = controlsOf(window);
    QVERIFY2(!controls.isEmpty(), qPrintable(screen));
    QMap<QString, QString> named; // name -> object name
    for (QWidget *w : controls) {
        const QString name = nameOf(w);
        const QString where = screen + u": "_s + w->objectName() + u" \""_s + name + u'"';
        QVERIFY2(name.contains(QRegularExpression(u"\\p{L}"_s)), qPrintable(where));
        for (QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
            if (auto *frame = qobject_cast<QGroupBox *>(up))
                QVERIFY2(name != QString(frame->title()).remove(u'&'), qPrintable(where));
        }
        QVERIFY2(!named.contains(name), qPrintable(where + u" as "_s + named.value(name)));
        named.insert(name, w->objectName());
    }
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyControlNamed_data();
    void everyControlNamed();
};

void TestAccessibility::everyControlNamed_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("first"); // the navigation button "<=" is read as
    QTest::newRow("NL") << u"NL"_s << u"Eerste"_s;
    QTest::newRow("EN") << u"EN"_s << u"First"_s;
}

void TestAccessibility::everyControlNamed()
{
    QFETCH(QString, taal);
    QFETCH(QString, first);
    LoadedForm1 f(taal, [](const cu::test::Sandbox &s) { return s.dir(); });
    const qint64 page = cu::test::addPage(f.dbPath, u"p.html"_s, f.sandbox.dir() + u"/"_s);
    cu::test::addRecipient(f.dbPath, page, u"a@example.org"_s);

    f.trigger(f.appl(1));
    verifyNames(f.form.get(), u"new page"_s);
    // The folder picker, while it is open.
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto *picker = qobject_cast<cu::ui::frmSchijf *>(QApplication::activeModalWidget());
        QVERIFY(picker);
        verifyNames(picker, u"folder picker"_s);
        picked = true;
        picker->reject();
    });
    QTest::mouseClick(f.SSCommand1(), Qt::LeftButton);
    QVERIFY(picked);
    f.trigger(f.appl(2));
    QCOMPARE(nameOf(f.Command1(0)), first);
    verifyNames(f.form.get(), u"changing a page"_s);
    f.trigger(f.appl(7));
    verifyNames(f.form.get(), u"recipients, no page chosen"_s);
    f.clickLine(0);
    f.trigger(f.appl(2));
    verifyNames(f.form.get(), u"recipients of a page"_s);
    f.trigger(f.appl(8));
    f.trigger(f.bood(1));
    verifyNames(f.form.get(), u"message editor"_s);
    f.trigger(f.appl(4));
    f.trigger(f.instel(6));
    QTest::keyClick(f.List2(), Qt::Key_F, Qt::ControlModifier);
    verifyNames(f.form.get(), u"log viewer"_s);
    QTest::keyClick(f.control<QLineEdit>(u"logFind"_s), Qt::Key_Escape);
    QTest::keyClick(f.List2(), Qt::Key_Escape);
    f.trigger(f.instel(1));
    verifyNames(f.form2(), u"settings"_s);
    f.form2()->close();
    f.trigger(f.support(1));
    verifyNames(f.form->findChild<QDialog *>(u"helpWindow"_s), u"help"_s);
    f.form->findChild<QDialog *>(u"helpWindow"_s)->close();
    f.trigger(f.control<QAction>(u"addFolder"_s));
    verifyNames(f.form->findChild<QDialog *>(u"importDialog"_s), u"adding a folder"_s);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
