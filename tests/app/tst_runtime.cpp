// The run's exit status (the highest noted wins), the time zone read once, the system clock.
#include "app/runtime.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <ctime>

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
    // TZ set by the user is left as it is. The zone file is one with daylight saving, as the
    // machine's own would be (this one's may well be UTC, where any zone named gives the same).
    void timeZoneReadOnceGivesTheSameTimes_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Europe/Amsterdam") << QByteArray("Europe/Amsterdam");
        QTest::newRow("America/New_York") << QByteArray("America/New_York");
        QTest::newRow("Australia/Sydney (summer at new year)") << QByteArray("Australia/Sydney");
    }
    void timeZoneReadOnceGivesTheSameTimes()
    {
        QFETCH(QByteArray, zone);
        const QByteArray file = "/usr/share/zoneinfo/" + zone;
        if (!QFile::exists(QString::fromLatin1(file)))
            QSKIP("tzdata is not installed");
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray tz = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            if (hadTz)
                qputenv("TZ", tz);
            else
                qunsetenv("TZ");
            tzset();
        });
        const auto localTimes = [] {
            QStringList times;
            const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
            for (qint64 hours = 0; hours < 366 * 24; hours += 7)
                times << start.addSecs(hours * 3600).toLocalTime().toString(Qt::ISODate);
            return times;
        };
        qputenv("TZ", "UTC0");
        tzset();
        const QStringList utc = localTimes();
        // The zone as the C library reads it from the machine's zone file: by its name.
        qputenv("TZ", zone);
        tzset();
        const QStringList before = localTimes();
        QVERIFY(before != utc);

        qunsetenv("TZ");
        cu::readTimeZoneOnce(file);
        const QByteArray named = qgetenv("TZ");
        QVERIFY(!named.isEmpty());
        QCOMPARE(localTimes(), before);
        cu::readTimeZoneOnce(file);
        QCOMPARE(qgetenv("TZ"), named);
        // A zone the user chose stays.
        qputenv("TZ", "UTC0");
        cu::readTimeZoneOnce(file);
        QCOMPARE(qgetenv("TZ"), QByteArray("UTC0"));
        QCOMPARE(localTimes(), utc);
    }

    // The system clock's local time in whole seconds, read again and again across the turn of a
    // second (it keeps the time of the second it last made): never behind the time of day, never
    // ahead of it.
    void systemClockFollowsTheSecond()
    {
        const auto wholeSecond = [] {
            const QDateTime t = QDateTime::currentDateTime();
            return t.addMSecs(-t.time().msec());
        };
        const QDateTime first = wholeSecond();
        int seconds = 0;
        for (QDateTime last = first; seconds < 2;) {
            const QDateTime before = wholeSecond();
            const QDateTime now = cu::clock().now();
            const QDateTime after = wholeSecond();
            QVERIFY2(before <= now && now <= after, qPrintable(now.toString(Qt::ISODate)));
            QCOMPARE(now.timeSpec(), Qt::LocalTime);
            QCOMPARE(now.time().msec(), 0);
            if (now != last)
                ++seconds;
            last = now;
            QThread::msleep(1);
        }
        QVERIFY(first.secsTo(cu::clock().now()) >= 2);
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
