// The run's exit status: the highest noted wins, whatever the order.
#include "app/runtime.h"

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
