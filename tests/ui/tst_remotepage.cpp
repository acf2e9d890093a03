// Entering a page whose location is a web address: leaving the location fetches the page from a
// real nginx once, to fill in its size and time, or says why it cannot be fetched.
#include "form1fixture.h"
#include "support/dbrows.h"
#include "support/webserver.h"

#include "lang/teksten.h"

#include <QTcpServer>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

class TestRemotePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void leavingTheLocationFetches_data();
    void leavingTheLocationFetches();
    void closingDuringTheFetchEndsIt();
    void leavingTheEditorDuringTheFetch();

private:
    QTemporaryDir dir_;
    cu::test::WebServer web_;
};

void TestRemotePage::initTestCase()
{
    QString error;
    QVERIFY2(web_.start(dir_.filePath(u"web"_s), {}, &error), qPrintable(error));
    QVERIFY(web_.put(u"/site/index.html"_s, "<p>welkom</p>\n",
                     QDateTime(QDate(2026, 12, 1), QTime(8, 30, 15))));
}

void TestRemotePage::leavingTheLocationFetches_data()
{
    QTest::addColumn<QString>("naam");
    QTest::addColumn<QString>("box"); // the second line of the box; empty: none
    QTest::newRow("there") << u"index.html"_s << QString();
    QTest::newRow("404") << u"weg.html"_s << u"weg.html: 404 Not Found"_s;
}

void TestRemotePage::leavingTheLocationFetches()
{
    QFETCH(QString, naam);
    QFETCH(QString, box);
    LoadedForm1 f;
    f.sandbox.pump.setRealWait(std::chrono::milliseconds(1));
    f.trigger(f.appl(1));
    f.type(0, naam);
    // Typed without the closing slash, and with a password that no box may show.
    const QString location = web_.url(u"/site"_s).replace(u"//"_s, u"//beheer:geheim@"_s);
    f.type(1, location);
    QTest::keyClick(f.Text1(1), Qt::Key_Tab);
    QCOMPARE(f.Text1(1)->text(), location + u"/"_s);
    if (box.isEmpty()) {
        QVERIFY(f.sandbox.boxes.boxes.isEmpty());
        QCOMPARE(f.Text1(3)->text(), u"14"_s);
        QCOMPARE(f.Text1(4)->text(), u"011226083015"_s);
    } else {
        QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
        QCOMPARE(f.sandbox.boxes.boxes[0].text,
                 cu::lang::teksten().txtLocatieFout + u"\n"_s +
                     web_.url(u"/site/"_s).replace(u"//"_s, u"//beheer@"_s) + box);
        QCOMPARE(QApplication::focusWidget(), f.Text1(1));
    }
    QTRY_COMPARE(web_.accessLog().filter(u" /site/"_s + naam + u" "_s).size(), 1);
}

// A server that takes the connection and never answers: closing the window ends the program
// there, the fetch abandoned, and no box comes after.
void TestRemotePage::closingDuringTheFetchEndsIt()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LoadedForm1 f;
    f.sandbox.pump.setRealWait(std::chrono::milliseconds(1));
    f.trigger(f.appl(1));
    f.type(0, u"index.html"_s);
    f.type(1, u"http://127.0.0.1:%1/"_s.arg(silent.serverPort()));
    f.sandbox.pump.onPass = [&](int) {
        if (silent.hasPendingConnections() && f.form->isVisible())
            f.form->close();
    };
    QTest::keyClick(f.Text1(1), Qt::Key_Tab);
    QCOMPARE(f.sandbox.programEnd.calls, 1);
    QVERIFY(!f.form->isVisible());
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
    QVERIFY(f.Text1(3)->text().isEmpty());
}

// Annuleer and Muteren while the server stays silent: when the fetch gives up, the page now shown
// keeps its size and time, and no box sends the user back to a page that is gone.
void TestRemotePage::leavingTheEditorDuringTheFetch()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LoadedForm1 f;
    cu::test::addPage(f.dbPath, u"p.html"_s, u"/web/"_s, u"http://x/p.html"_s, 7,
                      u"111111111111"_s);
    f.sandbox.pump.setRealWait(std::chrono::milliseconds(1));
    f.trigger(f.appl(1));
    f.type(0, u"index.html"_s);
    f.type(1, u"http://127.0.0.1:%1/"_s.arg(silent.serverPort()));
    f.sandbox.pump.onPass = [&](int) {
        if (silent.hasPendingConnections() && f.form->isNew()) {
            f.trigger(f.control<QAction>(u"cancelEdit"_s));
            f.trigger(f.appl(2));
        }
    };
    QTest::keyClick(f.Text1(1), Qt::Key_Tab);
    f.sandbox.pump.onPass = nullptr;
    QCOMPARE(f.Text1(0)->text(), u"p.html"_s);
    QCOMPARE(f.Text1(3)->text(), u"7"_s);
    QCOMPARE(f.Text1(4)->text(), u"111111111111"_s);
    QVERIFY(f.sandbox.boxes.boxes.isEmpty());
}

QTEST_MAIN(TestRemotePage)
#include "tst_remotepage.moc"
