// The queue of undelivered warnings in a real database file.
#include "db/queue.h"
#include "dbfixture.h"

#include <QTest>

using namespace cu;
using namespace Qt::StringLiterals;

class TestQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A file made before the queue existed gets its table at open; its rows stay.
    void olderFileGetsTheQueue()
    {
        test::TempDatabase t;
        const qint64 page = t.addPage(u"kept.html"_s);
        t.addRecipient(page, u"jan@example.org"_s);
        t.db.reset();
        sqlite3 *older = nullptr;
        QCOMPARE(sqlite3_open(t.path.toUtf8().constData(), &older), SQLITE_OK);
        QCOMPARE(sqlite3_exec(older, "DROP TABLE wachtrij", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(older);

        auto opened = db::Database::open(t.path);
        QVERIFY(opened.has_value());
        db::WarningQueue queue(**opened);
        QCOMPARE(queue.lastId().value_or(-1), 0);
        QCOMPARE(t.other("SELECT naam FROM beschikbare_applicaties").toString(), u"kept.html"_s);
        QCOMPARE(t.other("SELECT mailnaam FROM te_waarschuwen_gebruikers").toString(),
                 u"jan@example.org"_s);
    }

    // Entries come back oldest first attempt first, whole, with their attempts counted; ids
    // limit them to those an earlier run left.
    void entriesRoundTrip()
    {
        test::TempDatabase t;
        db::WarningQueue queue(*t.db);
        // Whole seconds: that is what the queue keeps.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        const QString tekst = u"regel één\r\n.\r\nregel 'twee'"_s;
        const qint64 newer =
            *queue.add({0, u"b@example.org"_s, u"onderwerp"_s, tekst, 7, now, 0, QString()});
        const qint64 older = *queue.add(
            {0, u"a@example.org"_s, u"subject"_s, u"x"_s, 8, now.addDays(-1), 0, QString()});
        QVERIFY(queue.noteAttempt(older, u"451 later"_s).has_value());
        QVERIFY(queue.noteAttempt(older, u"no connection: refused"_s).has_value());

        auto all = queue.entries();
        QVERIFY(all.has_value());
        QCOMPARE(all->size(), std::size_t(2));
        QCOMPARE((*all)[0].id, older);
        QCOMPARE((*all)[0].pogingen, 2);
        QCOMPARE((*all)[0].reden, u"no connection: refused"_s);
        QCOMPARE((*all)[0].eerstePoging, now.addDays(-1));
        QCOMPARE((*all)[1].tekst, tekst);
        QCOMPARE((*all)[1].applicatieID, 7);
        QCOMPARE(queue.entries(newer)->size(), std::size_t(1));
        QCOMPARE(queue.entries(newer)->front().id, newer);
        QCOMPARE(*queue.lastId(), qMax(older, newer));

        QVERIFY(queue.remove(older).has_value());
        QCOMPARE(queue.entries()->size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
