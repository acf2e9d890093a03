// The run's exit status: the highest noted wins, whatever the order.
#include "app/runtime.h"

#include <QDateTime>
#include <QTest>

using cu::ExitStatus;

class TestRuntime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void highestStatusNotedWins_data()
    {
        QTest::addColumn<QList<int>>("noted");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing") << QList<int>{} << 0;
        QTest::newRow("a stop signal") << QList<int>{3} << 3;
        QTest::newRow("4 before 3") << QList<int>{4, 3} << 4;
        QTest::newRow("3 before 2") << QList<int>{3, 2} << 3;
        QTest::newRow("2 before 3") << QList<int>{2, 3} << 3;
        QTest::newRow("1 after 2") << QList<int>{2, 1, 0} << 2;
    }
    // Naming the zone changes no local time, at the turns of daylight saving time either, and a
    // TZ set by the user is left as it is.
    void timeZoneReadOnceGivesTheSameTimes()
    {
        if (qEnvironmentVariableIsSet("TZ"))
            QSKIP("TZ is set: there is nothing to name");
        QList<QString> before;
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (qint64 hours = 0; hours < 366 * 24; hours += 7)
            before << start.addSecs(hours * 3600).toLocalTime().toString(Qt::ISODate);
        cu::readTimeZoneOnce();
        const QByteArray named = qgetenv("TZ");
        QList<QString> after;
        for (qint64 hours = 0; hours < 366 * 24; hours += 7)
            after << start.addSecs(hours * 3600).toLocalTime().toString(Qt::ISODate);
        QCOMPARE(after, before);
        cu::readTimeZoneOnce();
        QCOMPARE(qgetenv("TZ"), named);
    }

    void highestStatusNotedWins()
    {
        QFETCH(QList<int>, noted);
        QFETCH(int, status);
        cu::resetProgramEnded();
        for (int each : noted)
            cu::noteExitStatus(ExitStatus(each));
        QCOMPARE(int(cu::exitStatus()), status);
        cu::resetProgramEnded();
        QCOMPARE(cu::exitStatus(), ExitStatus::Normal);
    }
};

QTEST_GUILESS_MAIN(TestRuntime)
#include "tst_runtime.moc"
