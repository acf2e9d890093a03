// Where the log and the default database live: beside a writable executable, else in the user's
// data directory.
#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace
{
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions kAll = kOwnerOnly | QFile::ReadGroup | QFile::WriteGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                QFile::ExeOther;
} // namespace

class TestPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void filesDir_data();
    void filesDir();
    void existingDataDirKeepsItsMode();
    void openDataDirMadePrivate_data();
    void openDataDirMadePrivate();

private:
    std::optional<QTemporaryDir> tmp; // a new one for each row
};

void TestPaths::init()
{
    tmp.emplace();
    qputenv("HOME", QFile::encodeName(tmp->filePath(u"home"_s)));
    qunsetenv("XDG_DATA_HOME");
    cu::nameProgram(u"controleerurl"_s);
}

void TestPaths::cleanup()
{
    cu::setExecutable(QString(), QString());
    tmp.reset();
}

void TestPaths::filesDir_data()
{
    QTest::addColumn<QString>("exeDir"); // relative to the temporary directory, or absolute
    QTest::addColumn<bool>("readOnly");  // the directory loses its write bits
    QTest::addColumn<bool>("portable");

    QTest::newRow("own folder") << u"bin"_s << false << true;
    QTest::newRow("not there") << u"gone"_s << false << true;
    QTest::newRow("no write bits") << u"bin"_s << true << false;
    QTest::newRow("system programs") << u"/usr/bin"_s << false << false;
    QTest::newRow("link into /usr") << u"usrlink"_s << false << false;
}

void TestPaths::filesDir()
{
    QFETCH(QString, exeDir);
    QFETCH(bool, readOnly);
    QFETCH(bool, portable);

    QVERIFY(QDir(tmp->path()).mkpath(u"bin"_s));
    QFile::link(u"/usr/bin"_s, tmp->filePath(u"usrlink"_s));
    const QString dir = QDir::isAbsolutePath(exeDir) ? exeDir : tmp->filePath(exeDir);
    if (readOnly)
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther));
    cu::setExecutable(dir, u"controleerurl"_s);

    const QString data = tmp->filePath(u"home/.local/share/PLUVEK/controleerurl"_s);
    QCOMPARE(cu::filesDir(), portable ? dir : data);
    QCOMPARE(QFileInfo(data).isDir(), !portable);
    // The folder picker of an installed program starts at home, not in /usr/bin.
    QCOMPARE(cu::defaultDocumentDir(), portable ? dir : tmp->filePath(u"home"_s));
    // Made for the user alone, with the parents it needed; the umask cannot widen that.
    if (!portable)
        for (const QString &made : {data, tmp->filePath(u"home/.local/share"_s)})
            QCOMPARE(QFileInfo(made).permissions() & kAll, kOwnerOnly);
}

void TestPaths::existingDataDirKeepsItsMode()
{
    const QString data = tmp->filePath(u"home/.local/share/PLUVEK/controleerurl"_s);
    QVERIFY(QDir().mkpath(data));
    const QFile::Permissions open =
        kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(data, open));
    cu::setExecutable(u"/usr/bin"_s, u"controleerurl"_s);
    QCOMPARE(cu::filesDir(), data);
    QCOMPARE(QFileInfo(data).permissions() & kAll, open);
}

// What an earlier package left open to others (0755, files 0644) is made the user's alone, once;
// a directory beside the executable, or one the user linked elsewhere, is left as it is.
void TestPaths::openDataDirMadePrivate_data()
{
    QTest::addColumn<QString>("exeDir"); // empty: /usr/bin, an installed program
    QTest::addColumn<bool>("linked");    // the data directory is a link to one the user chose
    QTest::addColumn<bool>("madePrivate");

    QTest::newRow("installed") << QString() << false << true;
    QTest::newRow("portable") << u"bin"_s << false << false;
    QTest::newRow("linked elsewhere") << QString() << true << false;
}

void TestPaths::openDataDirMadePrivate()
{
    QFETCH(QString, exeDir);
    QFETCH(bool, linked);
    QFETCH(bool, madePrivate);

    const QFile::Permissions openDir =
        kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions openFile =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString data = tmp->filePath(u"home/.local/share/PLUVEK/controleerurl"_s);
    const QString chosen = tmp->filePath(u"chosen"_s);
    QVERIFY(QDir().mkpath(linked ? chosen : data));
    if (linked) {
        QVERIFY(QDir().mkpath(QFileInfo(data).path()));
        QVERIFY(QFile::link(chosen, data));
    }
    const QString dir = linked ? chosen : data;
    QVERIFY(QDir().mkpath(tmp->filePath(u"bin"_s)));
    const QStringList files{u"zandvlok.mdb"_s, u"controleerurl.LOG"_s, u"zandvlok.mdb.lock"_s};
    for (const QString &name : files + QStringList{u"other.txt"_s}) {
        QFile f(QDir(dir).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setPermissions(openFile));
    }
    QVERIFY(QFile::setPermissions(dir, openDir));
    cu::setExecutable(exeDir.isEmpty() ? u"/usr/bin"_s : tmp->filePath(exeDir), u"controleerurl"_s);

    QCOMPARE(cu::makeOwnDataPrivate(files), madePrivate ? data : QString());
    const QFile::Permissions fileMode =
        madePrivate ? QFile::ReadOwner | QFile::WriteOwner : openFile;
    QCOMPARE(QFileInfo(dir).permissions() & kAll, madePrivate ? kOwnerOnly : openDir);
    for (const QString &name : files)
        QCOMPARE(QFileInfo(QDir(dir).filePath(name)).permissions() & kAll, fileMode);
    // Only the files it was given; and once private, nothing more to say.
    QCOMPARE(QFileInfo(QDir(dir).filePath(u"other.txt"_s)).permissions() & kAll, openFile);
    QCOMPARE(cu::makeOwnDataPrivate(files), QString());
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
