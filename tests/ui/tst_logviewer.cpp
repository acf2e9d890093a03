// The log viewer over the main window: leaving it, finding in it, long lines.
#include "form1fixture.h"

#include "log/log.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolTip>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

namespace
{

// Opens the viewer on a log of the given lines.
void openOn(LoadedForm1 &f, const QStringList &lines)
{
    for (const QString &line : lines)
        cu::log::SchrijfLog(line);
    f.trigger(f.instel(6));
    QVERIFY(!f.List2()->isHidden());
    f.List2()->setFocus(Qt::OtherFocusReason);
}

QLineEdit *findField(const LoadedForm1 &f)
{
    return f.control<QLineEdit>(u"logFind"_s);
}

} // namespace

class TestLogViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leaving_data();
    void leaving();
    void find();
    void findSaysNotFound_data();
    void findSaysNotFound();
    void longLineInTooltip();
};

void TestLogViewer::leaving_data()
{
    QTest::addColumn<bool>("byKey"); // Escape, or the double-click
    QTest::newRow("Escape") << true;
    QTest::newRow("double-click") << false;
}

void TestLogViewer::leaving()
{
    QFETCH(bool, byKey);
    LoadedForm1 f;
    openOn(f, {u"one"_s});
    QVERIFY(!f.dummy(1)->isEnabled());
    if (byKey) {
        QTest::keyClick(f.List2(), Qt::Key_Escape);
    } else {
        QListWidgetItem *item = f.List2()->item(f.List2()->count() - 1);
        const QPoint at = f.List2()->visualItemRect(item).center();
        // A double-click is a press and release followed by a second press as a double-click.
        QTest::mouseClick(f.List2()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(f.List2()->viewport(), Qt::LeftButton, {}, at);
    }
    QVERIFY(f.List2()->isHidden());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(f.dummy(i)->isEnabled());
}

// Ctrl+F, then Enter for the next line holding the text and Shift+Enter for the one before,
// around the end; Escape closes the field, a second one the viewer.
void TestLogViewer::find()
{
    LoadedForm1 f;
    openOn(f, {u"bericht naar a@example.org"_s, u"other"_s, u"BERICHT naar b@example.org"_s});
    const int first = f.List2()->count() - 3;
    QTest::keyClick(f.List2(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit *field = findField(f);
    QVERIFY(!field->isHidden());
    QVERIFY(field->hasFocus());
    QVERIFY(field->isClearButtonEnabled()); // given when the field is first shown
    // The list gives the field room below it, inside the client area.
    QVERIFY(f.List2()->geometry().bottom() < field->geometry().top());
    QTest::keyClicks(field, u"bericht naar"_s);
    f.List2()->setCurrentRow(first);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.List2()->currentRow(), first + 2);
    QVERIFY(f.List2()->currentItem()->isSelected());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.List2()->currentRow(), first); // around the end
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.List2()->currentRow(), first + 2);
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.List2()->currentRow(), first);

    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(field->isHidden());
    QVERIFY(!f.List2()->isHidden());
    QTest::keyClick(f.List2(), Qt::Key_Escape);
    QVERIFY(f.List2()->isHidden());
}

void TestLogViewer::findSaysNotFound_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("said");
    QTest::newRow("NL") << u"NL"_s << u"niet gevonden"_s;
    QTest::newRow("EN") << u"EN"_s << u"not found"_s;
}

// A text no line holds is said beside the field, the selection left where it was, until the
// text changes.
void TestLogViewer::findSaysNotFound()
{
    QFETCH(QString, taal);
    QFETCH(QString, said);
    LoadedForm1 f(taal);
    openOn(f, {u"one"_s, u"two"_s});
    QTest::keyClick(f.List2(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit *field = findField(f);
    auto *note = f.control<QLabel>(u"logNotFound"_s);
    QTest::keyClicks(field, u"three"_s);
    f.List2()->setCurrentRow(0);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.List2()->currentRow(), 0);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), said);
    QVERIFY(!note->geometry().intersects(field->geometry()));
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(!note->isVisible());
    QTest::keyClicks(field, u"o"_s); // "threo": not there either
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(note->isVisible());
    field->clear();
    QTest::keyClicks(field, u"two"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!note->isVisible());
    QVERIFY(f.List2()->currentItem()->text().endsWith(u"\ttwo"_s));
}

void TestLogViewer::longLineInTooltip()
{
    LoadedForm1 f;
    const QString longLine = u"niet afgeleverd aan a@example.org: "_s + QString(300, u'x');
    openOn(f, {u"short"_s, longLine});
    auto tipOf = [&](int fromEnd) {
        QListWidget *list = f.List2();
        QListWidgetItem *item = list->item(list->count() - fromEnd);
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOf(2), QString());
    QVERIFY(tipOf(1).endsWith(longLine));
}

QTEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
