/*
 * Runs Wacht on a virtual clock, so a wait of ten seconds does not cost ten real ones. Each test
 * makes its Sandbox before the call, because the sandbox's clock and pump are what the test sets,
 * hooks and reads back. The onPass hook runs in the middle of a wait, where it can move the clock
 * or end the program. The expected counts rest on a pass advancing the clock by 50 ms: ten seconds
 * take about 200 passes.
 */
#include "app/wacht.h"
#include "support/fixtures.h"

#include <QTest>

using namespace cu;
using cu::test::Sandbox;

class TestWacht : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void waitsItsTime_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QTime>("endAtLeast");
        QTest::addColumn<QTime>("endBefore");
        QTest::newRow("afternoon")
            << QTime(14, 0, 0) << 10.0 << QTime(14, 0, 10) << QTime(14, 0, 11);
        QTest::newRow("across midnight")
            << QTime(23, 59, 55) << 10.0 << QTime(0, 0, 5) << QTime(0, 0, 6);
        QTest::newRow("fifteen") << QTime(8, 30, 0) << 15.0 << QTime(8, 30, 15) << QTime(8, 30, 16);
    }
    void waitsItsTime()
    {
        QFETCH(QTime, start);
        QFETCH(double, seconds);
        QFETCH(QTime, endAtLeast);
        QFETCH(QTime, endBefore);
        Sandbox s;
        s.clock.set(QDateTime(QDate(2026, 12, 22), start));
        Wacht(seconds);
        // The date is dropped, so the midnight row must read 0:00:05 although it began at
        // 23:59:55. A wait that returned at once would still read 23:59:55 and fail the upper
        // bound.
        const QTime end = s.clock.exact().time();
        QVERIFY2(end >= endAtLeast && end < endBefore, qPrintable(end.toString()));
        // Events were handled all along, not once at the end.
        QVERIFY(s.pump.passes() >= int(seconds * 1000 / 50) - 1);
    }

    // Each pass may sleep until the end of the wait, and no longer.
    void passesMaySleepUntilTheEnd()
    {
        Sandbox s;
        QList<qint64> allowed;
        s.pump.onPass = [&](int) { allowed << s.pump.lastMaxWait().count(); };
        Wacht(0.5);
        QCOMPARE(allowed, (QList<qint64>{500, 450, 400, 350, 300, 250, 200, 150, 100, 50}));
    }

    void zeroReturnsAtOnce()
    {
        Sandbox s;
        Wacht(0);
        QCOMPARE(s.pump.passes(), 0);
    }

    void clockSetBackEndsAtNextPass()
    {
        Sandbox s;
        s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(12, 0, 0)));
        s.pump.onPass = [&](int pass) {
            if (pass == 5)
                s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(11, 0, 0)));
        };
        Wacht(10);
        // A wait that held on to its end at 12:00:10 would need over an hour of virtual time from
        // 11:00:00, some 72,000 passes more.
        QCOMPARE(s.pump.passes(), 5);
    }

    void programEndStopsTheWait()
    {
        Sandbox s;
        s.pump.onPass = [&](int pass) {
            if (pass == 3)
                endProgram(0);
        };
        Wacht(10);
        QCOMPARE(s.pump.passes(), 3);
        QCOMPARE(s.programEnd.calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestWacht)
#include "tst_wacht.moc"
