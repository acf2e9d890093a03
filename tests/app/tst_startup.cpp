// The start-up sequence, the grace period and the shutdown of the real main window.
#include "db/database.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

using namespace cu;
using cu::test::Sandbox;

namespace
{

// One watched page whose stored size and time are null: the check never warns for it, but stores
// the file's size and time, which shows whether the check ran.
void addUnmeasuredPage(const QString &dbPath, const QString &dir)
{
    QVERIFY(test::writeFile(dir + QStringLiteral("/index.html"), "<html></html>"));
    QVERIFY(test::addPage(dbPath, QStringLiteral("index.html"), dir + QStringLiteral("/"),
                          QStringLiteral("http://www.example.org/index.html"), QVariant(),
                          QVariant()) > 0);
}

QVariant storedDatum(const QString &dbPath)
{
    const QList<test::Row> rows = test::pages(dbPath);
    return rows.isEmpty() ? QStringLiteral("no page") : rows.first().at(5);
}

struct Run {
    Sandbox sandbox;
    QString dbPath = sandbox.makeDatabase();
    ui::Form1 form;

    Run() { addUnmeasuredPage(dbPath, sandbox.dir()); }

    // What main() does, then the event loop until the program ended or thirty virtual seconds,
    // well past the grace period, went by.
    void start()
    {
        form.Form_Load();
        if (!programEnded()) {
            form.show();
            form.startupComplete();
        }
        const QDateTime until = sandbox.clock.exact().addSecs(30);
        while (!programEnded() && sandbox.clock.exact() < until)
            processPending();
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unattendedRunChecksAndEnds()
    {
        Run run;
        run.start();
        QCOMPARE(run.sandbox.programEnd.calls, 1);
        QCOMPARE(run.sandbox.programEnd.lastStatus, 0);
        QVERIFY(!storedDatum(run.dbPath).isNull());
        QCOMPARE(test::logTexts(), (QStringList{QStringLiteral("applicatie gestart"),
                                                QStringLiteral("applicatie gestopt")}));
        QCOMPARE(run.form.windowTitle(), QStringLiteral("Controleer URL"));
        // The grace period took ten virtual seconds, not ten real ones.
        QVERIFY(run.sandbox.pump.passes() >= 199);
        // The settings were written at the end: the nine values and the six newer ones.
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PLUVEK"),
                      QStringLiteral("controleerurl"));
        ini.beginGroup(QStringLiteral("applicatie"));
        QCOMPARE(ini.childKeys().size(), 15);
        QCOMPARE(ini.value(QStringLiteral("datum")).toString(), QStringLiteral("22-12-26"));
    }

    // A line of the settings that cannot be read costs that line only: the log names it, a copy
    // of the file is kept beside it, and the end of the run writes every other value back.
    void unreadableSettingsAreKeptAndLogged()
    {
        Run run;
        run.sandbox.clock.set(QDateTime(QDate(2026, 12, 22), QTime(6, 5, 4)));
        const QString ini = run.sandbox.path(QStringLiteral("config/PLUVEK/controleerurl.ini"));
        QDir().mkpath(QFileInfo(ini).absolutePath());
        const QByteArray database = QFile::encodeName(run.sandbox.dir()) + '/';
        QVERIFY(test::writeFile(ini, "[applicatie]\ndatabase=" + database +
                                         "\ntaal=EN\ndomain=caf\xe9.example\n"));
        run.start();
        const QString kept = ini + QStringLiteral(".damaged-20261222-060504");
        QCOMPARE(test::logTexts(),
                 (QStringList{QStringLiteral("application started"),
                              QStringLiteral("settings partly unreadable, a copy kept as ") + kept +
                                  QStringLiteral(": line 4 (domain) is not UTF-8 text"),
                              QStringLiteral("application ended")}));
        QCOMPARE(run.sandbox.programEnd.lastStatus, 0); // the database was found
        QVERIFY(QFile::exists(kept));
        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("applicatie/taal")).toString(), QStringLiteral("EN"));
        QCOMPARE(written.value(QStringLiteral("applicatie/database")).toString(),
                 QString::fromUtf8(database));
        QCOMPARE(written.value(QStringLiteral("applicatie/domain")).toString(),
                 QStringLiteral(CU_DEFAULT_DOMAIN));
    }

    // Values the program cannot use as they stand are named once in the log, at the start, and
    // what was used instead is written back at the end.
    void refusedSettingsAreLoggedOnce()
    {
        Run run;
        const QString ini = run.sandbox.path(QStringLiteral("config/PLUVEK/controleerurl.ini"));
        QDir().mkpath(QFileInfo(ini).absolutePath());
        const QByteArray database = QFile::encodeName(run.sandbox.dir()) + '/';
        QVERIFY(test::writeFile(ini, "[applicatie]\ndatabase=" + database +
                                         "\ncontrole=7\nwachtrij=yes\nverschil=ja\n"));
        run.start();
        QCOMPARE(test::logTexts(),
                 (QStringList{QStringLiteral("applicatie gestart"),
                              QStringLiteral("instelling geweigerd: verschil=ja: not 1, true, "
                                             "yes, on, 0, false, no or off; read as 0"),
                              QStringLiteral("instelling geweigerd: controle=7: not -1, 0 or 1; "
                                             "checked by time (-1)"),
                              QStringLiteral("applicatie gestopt")}));
        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("applicatie/controle")).toString(),
                 QStringLiteral("-1"));
        QCOMPARE(written.value(QStringLiteral("applicatie/wachtrij")).toString(),
                 QStringLiteral("1"));
    }

    // Settings that are not a file are left alone, and the log does not claim they were kept.
    void settingsThatAreNotAFileAreLeftAlone()
    {
        Run run;
        const QString ini = run.sandbox.path(QStringLiteral("config/PLUVEK/controleerurl.ini"));
        QVERIFY(QDir().mkpath(ini));
        run.start();
        QCOMPARE(test::logTexts(), (QStringList{QStringLiteral("applicatie gestart"),
                                                QStringLiteral("instellingen onleesbaar: ") + ini +
                                                    QStringLiteral(": geen gewoon bestand"),
                                                QStringLiteral("applicatie gestopt")}));
        QVERIFY(QFileInfo(ini).isDir());
    }

    // A store that cannot be written at the end is logged; the run still ends as it would.
    void unwritableSettingsAtTheEndAreLogged()
    {
        Run run;
        // The settings' directory is a file: no write succeeds, not even as root.
        const QString dir = run.sandbox.path(QStringLiteral("config/PLUVEK"));
        QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(test::writeFile(dir, "not a directory"));
        run.start();
        QCOMPARE(run.sandbox.programEnd.calls, 1);
        QCOMPARE(run.sandbox.programEnd.lastStatus, 0);
        QVERIFY(run.sandbox.boxes.boxes.isEmpty());
        const QStringList log = test::logTexts();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.first(), QStringLiteral("applicatie gestart"));
        const QString prefix = QStringLiteral("De instellingen konden niet worden bewaard: ");
        QVERIFY2(log[1].startsWith(prefix) && log[1].size() > prefix.size(), qPrintable(log[1]));
        QCOMPARE(log.last(), QStringLiteral("applicatie gestopt"));
    }

    // Opening a menu during the grace period, even without choosing a command, keeps the
    // program open; choosing Controleer runs the check at once; the close box ends it unchecked.
    void actionDuringGracePeriod_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("checked");
        QTest::newRow("Beheer opened") << QStringLiteral("dummy1") << false << false;
        QTest::newRow("Instelling opened") << QStringLiteral("dummy3") << false << false;
        QTest::newRow("Ondersteuning opened") << QStringLiteral("dummy4") << false << false;
        QTest::newRow("Controleer chosen") << QStringLiteral("dummy2") << true << true;
        QTest::newRow("close box") << QStringLiteral("close") << true << false;
    }
    void actionDuringGracePeriod()
    {
        QFETCH(QString, action);
        QFETCH(bool, ends);
        QFETCH(bool, checked);
        Run run;
        int checkedAtPass = 0;
        run.sandbox.pump.onPass = [&](int pass) {
            if (pass != 40)
                return;
            if (action == QLatin1String("close")) {
                run.form.close();
            } else if (action == QLatin1String("dummy2")) {
                run.form.findChild<QAction *>(action)->trigger();
                checkedAtPass = run.sandbox.pump.passes();
            } else {
                QMenu *menu = run.form.findChild<QMenu *>(action);
                QVERIFY(menu);
                run.form.menuBar()->setActiveAction(menu->menuAction());
                QTRY_VERIFY(menu->isVisible());
                menu->hide();
            }
        };
        run.start();
        QCOMPARE(run.sandbox.programEnd.calls, ends ? 1 : 0);
        QCOMPARE(!storedDatum(run.dbPath).isNull(), checked);
        if (checked) // the check ran inside the grace period's wait, not after it
            QVERIFY(checkedAtPass < 200);
        if (ends)
            QCOMPARE(test::logTexts().last(), QStringLiteral("applicatie gestopt"));
        else
            QVERIFY(run.form.isVisible());
    }

    // A stop signal in the grace period ends the run as Stoppen does, with status 3 unless a
    // database failure noted before it says 4.
    void stopSignalEndsTheRun_data()
    {
        QTest::addColumn<int>("notedBefore");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing before") << int(ExitStatus::Normal) << 3;
        QTest::newRow("undelivered before") << int(ExitStatus::Undelivered) << 3;
        QTest::newRow("database failure before") << int(ExitStatus::DatabaseFailed) << 4;
    }
    void stopSignalEndsTheRun()
    {
        QFETCH(int, notedBefore);
        QFETCH(int, status);
        Run run;
        run.sandbox.pump.after(2000, [&] {
            noteExitStatus(ExitStatus(notedBefore));
            run.form.stopOnSignal();
        });
        run.start();
        QCOMPARE(run.sandbox.programEnd.calls, 1);
        QCOMPARE(run.sandbox.programEnd.lastStatus, status);
        QVERIFY(storedDatum(run.dbPath).isNull()); // ended before the check
        QCOMPARE(test::logTexts(), (QStringList{QStringLiteral("applicatie gestart"),
                                                QStringLiteral("applicatie gestopt")}));
    }

    // A database that cannot be opened ends the run through the message box; the log names the
    // file tried and, when there is none, how to make one.
    void missingDatabaseEndsWithMessage_data()
    {
        QTest::addColumn<QByteArray>("content"); // of the file; none: no file
        QTest::addColumn<QString>("box");        // how the box's text starts
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("hint");
        QTest::newRow("no file") << QByteArray() << QStringLiteral("14 ")
                                 << QStringLiteral("unable to open database file") << true;
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QStringLiteral("26 ")
                                        << QStringLiteral("file is not a database") << false;
    }
    void missingDatabaseEndsWithMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, box);
        QFETCH(QString, reason);
        QFETCH(bool, hint);
        Run run;
        QFile::remove(run.dbPath);
        if (!content.isEmpty())
            QVERIFY(test::writeFile(run.dbPath, content));
        run.start();
        QCOMPARE(run.sandbox.programEnd.calls, 1);
        QCOMPARE(run.sandbox.programEnd.lastStatus, 1);
        QCOMPARE(run.sandbox.boxes.boxes.size(), 1);
        const test::ShownBox shown = run.sandbox.boxes.boxes.first();
        QVERIFY2(shown.text.startsWith(box), qPrintable(shown.text));
        QVERIFY(shown.text.endsWith(QStringLiteral(" in module OpenFileDatabase")));
        QCOMPARE(shown.title, QString());
        const QString dir = settings::instellingen().databasePad;
        QCOMPARE(QDir::cleanPath(dir + QStringLiteral("zandvlok.mdb")), run.dbPath);
        QCOMPARE(test::logTexts(),
                 (QStringList{QStringLiteral("applicatie gestart"),
                              QStringLiteral("database niet geopend: ") + dir +
                                  QStringLiteral("zandvlok.mdb: ") + reason +
                                  (hint ? QStringLiteral("; een lege maakt u met: "
                                                         "controleerurl-db create ") +
                                              dir
                                        : QString()),
                              QStringLiteral("applicatie gestopt")}));
        // The defaults filled in at this start were written.
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PLUVEK"),
                      QStringLiteral("controleerurl"));
        QCOMPARE(ini.value(QStringLiteral("applicatie/taal")).toString(), QStringLiteral("NL"));
    }

    void centreerFormRefusesAnotherReference()
    {
        QWidget w;
        QObject notAWindow;
        const QPoint before = w.pos();
        ui::CentreerForm(&w, &notAWindow);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.pos(), before);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
