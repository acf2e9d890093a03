// How a page is compared, from the window: the page's rule in Beheer, "Vergelijking…" (refused
// as typed, shown before saving, stored), and the defaults in the settings dialog.
#include "form1fixture.h"
#include "support/dbrows.h"
#include "support/settingsfile.h"

#include "settings/instellingen.h"
#include "ui/compareruledialog.h"
#include "ui/form2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;
using cu::ui::CompareRuleDialog;

class TestCompare final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageRule();
    void defaultsInTheSettings();
    void staysOpenWhileShowing();
};

void TestCompare::pageRule()
{
    LoadedForm1 f;
    QDir(f.sandbox.dir()).mkpath(u"site"_s);
    QFile page(f.sandbox.path(u"site/p.html"_s));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>T</title></head><body><nav>menu</nav>"
               "<article><h1>Kop</h1><p>Bijgewerkt 3 minuten geleden</p><p>Zin.</p></article>"
               "</body></html>");
    page.close();
    const qint64 id =
        cu::test::addPage(f.dbPath, u"p.html"_s, f.sandbox.path(u"site/"_s), u"http://x/p.html"_s);

    // No page at hand: nothing to give a rule to.
    f.trigger(f.control<QAction>(u"compareRule"_s));
    QCOMPARE(f.sandbox.boxes.boxes.size(), 1);
    QVERIFY(!f.form->findChild<CompareRuleDialog *>());

    f.trigger(f.appl(2)); // Muteren: the page at hand
    f.trigger(f.control<QAction>(u"compareRule"_s));
    auto *d = f.form->findChild<CompareRuleDialog *>();
    QVERIFY(d);
    d->wijze->setCurrentIndex(d->wijze->findData(u"tekst"_s));

    // Refused as typed, with the reason; the save refused too.
    d->deel->setText(u"article + p"_s);
    QVERIFY(d->deelReason->isVisibleTo(d));
    QCOMPARE(d->deelReason->text(), u"de combinator \"+\" wordt niet ondersteund op positie 9"_s);
    QVERIFY(!d->save());
    d->deel->setText(u"article"_s);
    QVERIFY(!d->deelReason->isVisibleTo(d));
    d->negeer->setPlainText(u"geleden$\n(open"_s);
    QVERIFY(d->negeerReason->isVisibleTo(d));
    QCOMPARE(d->negeerReason->text(),
             u"patroon \"(open\" is geen geldige reguliere expressie op positie 6 (PCRE2: missing "
             "closing parenthesis)"_s);
    d->negeer->setPlainText(u"geleden$"_s);
    QVERIFY(!d->negeerReason->isVisibleTo(d));

    // Shown before saving: nothing stored yet.
    d->showButton->click();
    QCOMPARE(d->shown->toPlainText(), u"Kop\nZin."_s);
    QVERIFY(cu::test::rows(f.dbPath, u"applicatie_vergelijk"_s).isEmpty());
    d->deel->setText(u"#weg"_s);
    d->showButton->click();
    QCOMPARE(d->shown->toPlainText(), u"deel niet gevonden: #weg"_s);

    d->deel->setText(u"article"_s);
    QVERIFY(d->save());
    const auto stored = cu::test::rows(f.dbPath, u"applicatie_vergelijk"_s);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0), (cu::test::Row{id, u"tekst"_s, u"article"_s, u"geleden$"_s}));
    // All back to the defaults removes the row.
    d->wijze->setCurrentIndex(0);
    d->deel->clear();
    d->negeer->clear();
    QVERIFY(d->save());
    QVERIFY(cu::test::rows(f.dbPath, u"applicatie_vergelijk"_s).isEmpty());
}

void TestCompare::defaultsInTheSettings()
{
    LoadedForm1 f;
    f.trigger(f.instel(1));
    cu::ui::Form2 *d = f.form2();
    QVERIFY(d);
    auto *text = d->findChild<QRadioButton *>(u"compareText"_s);
    auto *lines = d->findChild<QPlainTextEdit *>(u"ignoreLines"_s);
    auto *reason = d->findChild<QLabel *>(u"ignoreReason"_s);
    QVERIFY(text && lines && reason);
    QVERIFY(d->findChild<QLabel *>(u"comparisonNote"_s)->text().contains(u"inhoud"_s));
    text->setChecked(true);
    lines->setPlainText(u"[a-"_s);
    QVERIFY(reason->isVisibleTo(d));
    d->beheer_Click(1);
    QVERIFY(d->isVisible()); // refused, the dialog stays
    QVERIFY(f.sandbox.boxes.boxes.last().text.startsWith(u"patroon \"[a-\""_s));
    QCOMPARE(cu::settings::instellingen().vergelijk, u"bron"_s);
    lines->setPlainText(u"^Bijgewerkt\n\\d+ bezoekers"_s);
    d->beheer_Click(1);
    QCOMPARE(cu::settings::instellingen().vergelijk, u"tekst"_s);
    QCOMPARE(cu::test::storedSetting(u"vergelijk"_s), u"tekst"_s);
    QCOMPARE(cu::test::storedSetting(u"negeer"_s), u"^Bijgewerkt\n\\d+ bezoekers"_s);
}

// Closing the rule's window while Tonen waits for a silent server leaves it open until the wait
// ends: it is not deleted under the wait.
void TestCompare::staysOpenWhileShowing()
{
    LoadedForm1 f;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    cu::test::addPage(f.dbPath, u"p.html"_s, u"http://127.0.0.1:%1/"_s.arg(silent.serverPort()),
                      u"http://x/p.html"_s);
    f.trigger(f.appl(2));
    f.trigger(f.control<QAction>(u"compareRule"_s));
    QPointer<CompareRuleDialog> d = f.form->findChild<CompareRuleDialog *>();
    QVERIFY(d);
    int tries = 0;
    f.sandbox.pump.onPass = [&](int) {
        if (d && d->isVisible()) {
            ++tries;
            d->close();
            d->reject();
        }
    };
    d->show_();
    f.sandbox.pump.onPass = nullptr;
    QVERIFY(tries > 0);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QVERIFY(!d->shown->toPlainText().isEmpty()); // the reason the page could not be read
    QVERIFY(d->showButton->isEnabled());
    d->reject();
    QTRY_VERIFY(!d);
}

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
