// The command line of the "/D" rule is the program's arguments, not the path it was started from.
#include "app/paths.h"

#include <QCoreApplication>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leavesOutTheProgramPath() { QCOMPARE(cu::commandLine(), QStringLiteral("-x y")); }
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
