// Where the log and the default database live: beside a writable executable, else in the user's
// data directory.
#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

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
    void reachPath_data();
    void reachPath();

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

void TestPaths::reachPath_data()
{
    QTest::addColumn<QString>("path");    // in the folder below
    QTest::addColumn<QString>("foreign"); // the link it names, if any
    QTest::addColumn<QString>("reached"); // the file, none where the path leads nowhere
    QTest::newRow("a plain file") << u"f"_s << QString() << u"f"_s;
    QTest::newRow("a link of the file's owner") << u"own"_s << QString() << u"f"_s;
    QTest::newRow("another owner's link") << u"foreign"_s << u"foreign"_s << u"f"_s;
    QTest::newRow("another owner's link behind an own one")
        << u"toForeign"_s << u"foreign"_s << u"f"_s;
    QTest::newRow("out of another owner's folder link again") // as the system, it passes it
        << u"foreignDir/../sub/g"_s << u"foreignDir"_s << u"sub/g"_s;
    QTest::newRow("a file in another owner's folder link")
        << u"foreignDir/g"_s << u"foreignDir"_s << u"sub/g"_s;
    QTest::newRow("the user's own link to another owner's file") // root here
        << u"toTheirs"_s << QString() << u"theirs"_s;
    QTest::newRow("links in a loop") << u"loop1"_s << QString() << QString();
    QTest::newRow("another owner's link to nothing") << u"dangling"_s << QString() << QString();
}

// The walk follows links as the system does and names the first of another owner: also one
// reached through the target of an own link.
void TestPaths::reachPath()
{
    QFETCH(QString, path);
    QFETCH(QString, foreign);
    QFETCH(QString, reached);
    if (::geteuid() != 0)
        QSKIP("a link of another owner is made by root");
    const QDir dir(tmp->path());
    QVERIFY(dir.mkpath(u"sub"_s));
    for (const QString &name : {u"f"_s, u"sub/g"_s, u"theirs"_s}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chown(QFile::encodeName(dir.filePath(u"theirs"_s)).constData(), 65534, 65534) == 0);
    const auto link = [&dir](const QString &name, const QString &to, bool ofAnother) {
        const QString at = dir.filePath(name);
        return QFile::link(to, at) &&
               (!ofAnother || ::lchown(QFile::encodeName(at).constData(), 65534, 65534) == 0);
    };
    QVERIFY(link(u"own"_s, dir.filePath(u"f"_s), false));
    QVERIFY(link(u"foreign"_s, u"f"_s, true));
    QVERIFY(link(u"toForeign"_s, dir.filePath(u"foreign"_s), false));
    QVERIFY(link(u"foreignDir"_s, u"sub"_s, true));
    QVERIFY(link(u"toTheirs"_s, u"theirs"_s, false));
    QVERIFY(link(u"loop1"_s, u"loop2"_s, false));
    QVERIFY(link(u"loop2"_s, u"loop1"_s, false));
    QVERIFY(link(u"dangling"_s, u"missing"_s, true));

    const cu::ReachedPath out = cu::reachPath(dir.filePath(path));
    QCOMPARE(out.foreign ? out.foreign->link : QString(),
             foreign.isEmpty() ? QString() : dir.filePath(foreign));
    std::optional<cu::FileIdentity> expected;
    struct stat st {
    };
    if (!reached.isEmpty()) {
        QVERIFY(::stat(QFile::encodeName(dir.filePath(reached)).constData(), &st) == 0);
        expected = cu::FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
    }
    QCOMPARE(out.file, expected);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
