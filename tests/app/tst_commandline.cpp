// The command line of the "/D" rule is the program's arguments, not the path it was started from.
#include "app/paths.h"

#include <QCoreApplication>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leavesOutTheProgramPath() { QCOMPARE(cu::commandLine(), QStringLiteral("-x y")); }

    // "/S" counts only as a whole argument, in any case.
    void quietOnlyByAWholeArgument_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("alone") << QStringLiteral("/S") << true;
        QTest::newRow("lower case, among others") << QStringLiteral("/D /s x") << true;
        QTest::newRow("inside an argument") << QStringLiteral("x/sy") << false;
        QTest::newRow("a longer word") << QStringLiteral("/Stil") << false;
        QTest::newRow("none") << QString() << false;
    }
    void quietOnlyByAWholeArgument()
    {
        QFETCH(QString, line);
        cu::setCommandLine(line);
        QTEST(cu::quietRun(), "quiet");
    }
};

int main(int argc, char *argv[])
{
    // Started from a directory whose name begins with a d.
    char program[] = "/srv/data/controleerurl";
    char x[] = "-x";
    char y[] = "y";
    char *args[] = {program, x, y, nullptr};
    int count = 3;
    QCoreApplication app(count, args);
    TestCommandLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandline.moc"
