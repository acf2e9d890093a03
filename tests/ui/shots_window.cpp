// Pictures of the main window in its states, written only when CU_SCREENSHOT_DIR names a
// directory (run under a real X server for real fonts and frames).
#include "form1fixture.h"
#include "support/dbrows.h"

#include "ui/folderpicker.h"

#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void states();
};

void TestScreenshots::states()
{
    const QString out = qEnvironmentVariable("CU_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("CU_SCREENSHOT_DIR not set");
    QVERIFY(QDir().mkpath(out));
    // The directory setting must be stored before the window loads, so a callback supplies the
    // path from the sandbox; the directory and its files are made afterwards.
    LoadedForm1 f(u"NL"_s, [](const cu::test::Sandbox &s) {
        return QDir::toNativeSeparators(s.path(u"web"_s));
    });
    auto &w = *f.form;
    const QString web = f.sandbox.path(u"web"_s);
    QVERIFY(QDir().mkpath(web + u"/images"_s));
    QVERIFY(cu::test::writeFile(web + u"/index.html"_s, "<html>hello</html>"));
    QVERIFY(cu::test::writeFile(web + u"/contact.html"_s, "<html>contact</html>"));
    cu::test::addPage(f.dbPath, u"index.html"_s, QDir::toNativeSeparators(web) + QDir::separator(),
                      u"http://www.example.org/index.html"_s, 18, u"050297143005"_s);

    // The wait runs the event loop, so pending layout and painting are done before the grab. A
    // failing QVERIFY leaves only the lambda, so the remaining pictures are still tried.
    auto shoot = [&](QWidget *widget, const QString &name) {
        QTest::qWait(200);
        QVERIFY(widget->grab().save(out + u"/"_s + name + u".png"_s));
    };
    shoot(&w, u"start"_s);
    f.trigger(f.appl(1));
    shoot(&w, u"nieuw"_s);
    f.trigger(f.appl(2));
    shoot(&w, u"muteren"_s);
    // Set before the click, because the click does not return while the modal picker is open. The
    // timer fires in the picker's own event loop, takes the picture and closes it with reject(),
    // which lets the click return.
    QTimer::singleShot(300, [&] {
        auto *picker = qobject_cast<cu::ui::frmSchijf *>(QApplication::activeModalWidget());
        QVERIFY(picker);
        shoot(picker, u"picker"_s);
        picker->reject();
    });
    QTest::mouseClick(f.SSCommand1(), Qt::LeftButton);
}

QTEST_MAIN(TestScreenshots)
#include "shots_window.moc"
