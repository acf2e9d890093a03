// The real program's start on an X server whose window manager drops the first map request of
// every window, as one that is starting itself can: the splash still comes on the screen, before
// the main window, and the main window is painted well within the grace period.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void splashAndWindowThoughFirstMapDropped();

private:
    QTemporaryDir dir_;
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
};

void TestStart::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Xvfb picks a free display and names it on stdout once it takes connections.
    xvfb_.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                            u"-nolisten"_s, u"tcp"_s});
    QVERIFY2(xvfb_.waitForStarted(), "Xvfb did not start");
    while (!xvfb_.canReadLine())
        QVERIFY2(xvfb_.waitForReadyRead(10000), "Xvfb named no display");
    display_ = u":"_s + QString::fromLatin1(xvfb_.readLine().trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display_);
    wm_.setProcessEnvironment(env);
    wm_.start(QStringLiteral(CU_DROP_FIRST_MAP), {});
    QVERIFY2(wm_.waitForStarted(), "the window manager did not start");
    while (!wm_.canReadLine())
        QVERIFY2(wm_.waitForReadyRead(10000), "the window manager did not start");
    QCOMPARE(wm_.readLine(), "ready\n");
}

void TestStart::cleanupTestCase()
{
    for (QProcess *p : {&wm_, &xvfb_}) {
        p->terminate();
        p->waitForFinished(5000);
    }
}

void TestStart::splashAndWindowThoughFirstMapDropped()
{
    const QString dir = dir_.path();
    QProcess tool;
    tool.start(QStringLiteral(CU_DB_TOOL), {u"create"_s, dir + u"/"_s});
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QDir(dir).mkpath(u"config/PLUVEK"_s));
    {
        QFile ini(dir + u"/config/PLUVEK/controleerurl.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[applicatie]\ndatabase=%1/\ntaal=NL\n").arg(dir).toUtf8());
    }
    const QString exe = dir + u"/controleerurl"_s;
    QVERIFY(QFile::copy(QStringLiteral(CU_EXE), exe));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, display_);
    env.insert(u"HOME"_s, dir);
    env.insert(u"XDG_CONFIG_HOME"_s, dir + u"/config"_s);
    env.insert(u"CU_FIRST_PAINT_EXIT"_s, u"1"_s); // the program ends at the main window's paint
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:verify_asan_link_order=0"_s);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir);
    program.start(exe, {});
    QVERIFY(program.waitForStarted());
    // Within the ten seconds of grace: a main window never mapped is painted only by the check.
    const bool ended = program.waitForFinished(8000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(ended, "the main window was not painted within 8 seconds");
    QVERIFY2(errors.contains("first paint"), errors.constData());

    // The window manager names each window it maps: the splash (no title, its fixed size),
    // then the main window under its title.
    QByteArrayList mapped;
    while (wm_.waitForReadyRead(200) || wm_.canReadLine())
        while (wm_.canReadLine())
            mapped.append(wm_.readLine().trimmed());
    QCOMPARE(mapped.size(), 2);
    QVERIFY2(mapped[0].startsWith("mapped ") && mapped[0].endsWith(" 158x151"),
             mapped[0].constData());
    QVERIFY2(mapped[1].startsWith("mapped Controleer URL "), mapped[1].constData());
}

QTEST_GUILESS_MAIN(TestStart)
#include "tst_start.moc"
