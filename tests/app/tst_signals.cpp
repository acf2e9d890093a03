// Stop signals reach the program through its event loop, never inside the handler.
#include "app/signals.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>

class TestSignals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handedToTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void handedToTheEventLoop()
    {
        QFETCH(int, number);
        int calls = 0;
        cu::handleStopSignals([&calls] { ++calls; });
        QCOMPARE(std::raise(number), 0);
        QCOMPARE(calls, 0); // the handler itself did nothing but note it
        QTRY_COMPARE(calls, 1);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
