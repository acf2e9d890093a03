// The program itself, run unattended as a scheduler would start it: real settings file, real
// database, a real SMTP server on loopback, and its clock sped up by faketime so the grace period
// and the fixed pacing of the mails pass in a few real seconds.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/closedport.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/securepeer.h"
#include "support/smtppeer.h"

#include <sqlite3.h>

#include <csignal>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The Dutch message and signature the mails are compared with.
bool setDutchTexts(sqlite3 *db)
{
    return exec(db, u"UPDATE boodschappen SET tekst = 'De pagina is gewijzigd.' WHERE "
                    "sleutel = 'NL1'"_s) &&
           exec(db, u"UPDATE boodschappen SET tekst = 'Met vriendelijke groet' WHERE "
                    "sleutel = 'NL2'"_s);
}

QString quoted(const QString &text)
{
    return u"'"_s + QString(text).replace(u"'"_s, u"''"_s) + u"'"_s;
}

// The program's surroundings: no display, its settings and home in the test's directory.
QProcessEnvironment programEnvironment(const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, dir + u"/config"_s);
    env.insert(u"HOME"_s, dir);
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:verify_asan_link_order=0"_s);
    return env;
}

// libfaketime itself: preloaded into the program, so that the process to signal is the program's.
QString fakeTimeLibrary()
{
    for (const QString &dir : QDir(u"/usr/lib"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString lib = u"/usr/lib/"_s + dir + u"/faketime/libfaketime.so.1"_s;
        if (QFileInfo::exists(lib))
            return lib;
    }
    return {};
}

// libfaketime removes the shared objects it names by the pid only at a normal exit; the program
// ends by _Exit or a kill, and a later process that gets the same pid would meet them.
void forgetFakeTimeObjects(qint64 pid)
{
    if (pid <= 0)
        return;
    ::shm_unlink(QByteArray("/faketime_shm_" + QByteArray::number(pid)).constData());
    ::sem_unlink(QByteArray("/faketime_sem_" + QByteArray::number(pid)).constData());
}

QString tijdTekst(const QString &path)
{
    return QFileInfo(path).lastModified().toLocalTime().toString(u"ddMMyyHHmmss"_s);
}

// The program in a directory of its own, as a scheduler starts it: a database made by the real
// tool, a settings file, page files in pages/, and an SMTP server on loopback that stores every
// mail it accepts in mails/.
class Installation
{
public:
    // What went wrong, for the test's message.
    QByteArray failure;

    // settings: the lines of the settings file after the server, sender and database.
    bool setUp(const QString &python, const QString &settings)
    {
        if (!tmp.isValid() || !QDir(dir()).mkpath(u"mails"_s) || !QDir(dir()).mkpath(u"pages"_s) ||
            !QDir(dir()).mkpath(u"config/PLUVEK"_s))
            return fail("no test directory");
        sink.start(python, {QStringLiteral(CU_SMTP_SINK), dir() + u"/mails"_s});
        if (!sink.waitForStarted() || !sink.waitForReadyRead(20000))
            return fail("the SMTP server did not start");
        const int port = QString::fromLatin1(sink.readLine()).trimmed().toInt();
        if (port <= 0)
            return fail("the SMTP server gave no port");

        // The program next to its log.
        if (!QFile::copy(QStringLiteral(CU_EXE), exe()))
            return fail("cannot copy the program");
        QProcess tool;
        tool.start(QStringLiteral(CU_DB_TOOL), {u"create"_s, dir()});
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
            return fail(tool.readAllStandardError());
        QFile ini(dir() + u"/config/PLUVEK/controleerurl.ini"_s);
        if (!ini.open(QIODevice::WriteOnly))
            return fail("cannot write the settings");
        ini.write(QStringLiteral("[applicatie]\nmailserver=127.0.0.1:%1\ndomain=example.org\n"
                                 "afzender=webmaster@example.org\ndatabase=%2/\n")
                      .arg(port)
                      .arg(dir())
                      .toUtf8() +
                  settings.toUtf8());
        return true;
    }

    ~Installation()
    {
        if (sink.state() == QProcess::NotRunning)
            return;
        sink.closeWriteChannel();
        if (!sink.waitForFinished(5000))
            sink.kill();
        sink.waitForFinished(2000);
    }

    QString dir() const { return tmp.path(); }
    QString exe() const { return dir() + u"/controleerurl"_s; }
    QString dbPath() const { return dir() + u"/zandvlok.mdb"_s; }
    QString locatie() const { return dir() + u"/pages/"_s; }

    // One unattended run, its time sped up twenty times by libfaketime preloaded (page file
    // times stay real). Not through faketime's wrapper: it keeps a semaphore named after its own
    // pid in /dev/shm, which a later wrapper that gets the same pid cannot create.
    bool run(const QString &fakeLib)
    {
        QProcess program;
        QProcessEnvironment env = programEnvironment(dir());
        env.insert(u"LD_PRELOAD"_s, fakeLib);
        env.insert(u"FAKETIME"_s, u"+0 x20"_s);
        env.insert(u"NO_FAKE_STAT"_s, u"1"_s);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir());
        program.start(exe(), {u"/D"_s});
        if (!program.waitForStarted())
            return fail("the program did not start");
        const qint64 pid = program.processId();
        const bool ended = program.waitForFinished(120000);
        forgetFakeTimeObjects(pid);
        if (!ended)
            return fail("the unattended run did not end");
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return fail(program.readAllStandardError());
        return true;
    }

    // The mails the server stored, in the order it took them.
    QList<QJsonObject> mails() const
    {
        QList<QJsonObject> out;
        for (int i = 1;; ++i) {
            QFile f(dir() + u"/mails/mail%1.json"_s.arg(i));
            if (!f.open(QIODevice::ReadOnly))
                return out;
            out << QJsonDocument::fromJson(f.readAll()).object();
        }
    }

private:
    bool fail(const QByteArray &why)
    {
        failure = why;
        return false;
    }

    QTemporaryDir tmp;
    QProcess sink;
};

// A quoted-printable body as the bytes it stands for.
QByteArray fromQuotedPrintable(QByteArray text)
{
    text.replace("=\r\n", "");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            out += QByteArray::fromHex(text.mid(i + 1, 2));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Sets one value of an installation's settings file, as a person editing it would.
bool setSetting(const Installation &inst, const QString &key, const QString &value)
{
    QFile ini(inst.dir() + u"/config/PLUVEK/controleerurl.ini"_s);
    if (!ini.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(ini.readAll()).split(u'\n');
    ini.close();
    lines.removeIf([&](const QString &l) { return l.startsWith(key + u'='); });
    lines.insert(1, key + u'=' + value);
    return cu::test::writeFile(ini.fileName(), lines.join(u'\n').toUtf8());
}

QString settingOf(const Installation &inst, const QString &key)
{
    QFile ini(inst.dir() + u"/config/PLUVEK/controleerurl.ini"_s);
    if (!ini.open(QIODevice::ReadOnly))
        return {};
    for (const QString &l : QString::fromUtf8(ini.readAll()).split(u'\n'))
        if (l.startsWith(key + u'='))
            return l.mid(key.size() + 1).trimmed();
    return {};
}

// One watched page stored with a length it does not have, so the next run warns its recipient.
bool addChangedPage(const Installation &inst, const QString &recipient)
{
    if (!cu::test::writeFile(inst.locatie() + u"index.html"_s, "<html>index</html>"))
        return false;
    sqlite3 *db = nullptr;
    sqlite3_open(inst.dbPath().toUtf8().constData(), &db);
    const bool added =
        exec(db, u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, datum, taal) "
                 "VALUES ('index.html', %1, 'http://www.example.org/', 3, '', 'NL')"_s.arg(
                     quoted(inst.locatie()))) &&
        exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) VALUES (%1, %2)"_s
                     .arg(sqlite3_last_insert_rowid(db))
                     .arg(quoted(recipient)));
    sqlite3_close(db);
    return added;
}

// The attempts of each queued warning, oldest first.
QList<int> queuedAttempts(const Installation &inst)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(inst.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pogingen FROM wachtrij ORDER BY id", -1, &st, nullptr);
    QList<int> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out << sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The log's texts, without time stamps.
QStringList logOf(const Installation &inst)
{
    QFile f(inst.dir() + u"/controleerurl.LOG"_s);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            out << QString::fromUtf8(text.mid(text.indexOf('\t') + 1));
    }
    return out;
}

// The program of an installation, with its clock sped up twenty times through libfaketime
// preloaded (page file times stay real). Waiting handles this process's events, so a scripted
// peer in the test answers meanwhile.
class Program
{
public:
    QProcess process;

    void start(const Installation &inst, const QString &fakeLib, const QStringList &args,
               const QProcessEnvironment &extra = {}, const QStringList &unset = {})
    {
        QProcessEnvironment env = programEnvironment(inst.dir());
        for (const QString &name : unset)
            env.remove(name);
        env.insert(u"LD_PRELOAD"_s, fakeLib);
        env.insert(u"FAKETIME"_s, u"+0 x20"_s);
        env.insert(u"NO_FAKE_STAT"_s, u"1"_s);
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(inst.dir());
        process.start(inst.exe(), args);
        pid_ = process.processId();
    }

    ~Program() { forgetFakeTimeObjects(pid_); }

    // Handles events until the condition holds or the real time is over.
    static bool waitFor(const std::function<bool()> &condition, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        }
        return true;
    }
    bool waitForEnd(int ms)
    {
        return waitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }
    // Handles events until the condition holds while the program runs; a program that ended
    // first (a crash at start, say) fails at once, its stderr in `why`.
    bool waitWhileRunning(const std::function<bool()> &condition, int ms, QByteArray *why)
    {
        const bool held =
            waitFor([&] { return condition() || process.state() == QProcess::NotRunning; }, ms);
        if (held && process.state() != QProcess::NotRunning)
            return true;
        if (condition())
            return true;
        *why += held ? "the program ended first: " + process.readAllStandardError()
                     : QByteArray("the time was over");
        return false;
    }

private:
    qint64 pid_ = 0;
};

// One quiet run (/S /D) to its end: its exit status, -1 when it did not start or end in time,
// -2 when it crashed.
int quietRun(const Installation &inst, const QString &fakeLib)
{
    Program p;
    p.start(inst, fakeLib, {u"/S"_s, u"/D"_s});
    if (!p.process.waitForStarted() || !p.process.waitForFinished(120000))
        return -1;
    const int status = p.process.exitStatus() == QProcess::NormalExit ? p.process.exitCode() : -2;
    if (status != 0) // for the message of a test that meant another status
        qInfo("quiet run ended with %d: %s", status, p.process.readAllStandardError().constData());
    return status;
}

// The signals that stop a run, as the column signal: the service's stop and a kill.
void stopSignalRows()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

} // namespace

class TestEndToEnd final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unattendedRunWarnsEveryRecipient();
    void oneMessagePerRecipient();
    void missingDatabaseEndsWithStatusOne_data();
    void missingDatabaseEndsWithStatusOne();
    void changeInTheWarning_data();
    void changeInTheWarning();
    void queuedWarningIsDeliveredOnceTheServerIsBack();
    void runWhileAnotherChecks();
    void stoppedDuringARetry_data();
    void stoppedDuringARetry();
    void stoppedInThePauseAfterAMail_data();
    void stoppedInThePauseAfterAMail();
    void quietRunUnderXvfb();
    void helpAndVersionWithoutADisplay();
    void unattendedRunOnADisplayThatIsGone_data();
    void unattendedRunOnADisplayThatIsGone();
    void submissionThroughStartTlsWithAuth();

private:
    // What the runs with a mail server need, looked for once: libfaketime, a python with aiosmtpd.
    QString fakeLib_;
    QString python_;
};

void TestEndToEnd::initTestCase()
{
    fakeLib_ = fakeTimeLibrary();
    python_ = cu::test::pythonWithAiosmtpd();
}

void TestEndToEnd::missingDatabaseEndsWithStatusOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("offscreen") << QStringList();
    QTest::newRow("quiet") << QStringList{u"/S"_s};
}

// Without a database the run ends at its load, through the error message: status 1. A quiet run
// also names the file it tried and the command that makes one.
void TestEndToEnd::missingDatabaseEndsWithStatusOne()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    QVERIFY(QDir(dir).mkpath(u"config/PLUVEK"_s));
    const QString exe = dir + u"/controleerurl"_s;
    QVERIFY(QFile::copy(QStringLiteral(CU_EXE), exe));
    {
        QFile ini(dir + u"/config/PLUVEK/controleerurl.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[applicatie]\ndatabase=%1/\ntaal=NL\n").arg(dir).toUtf8());
    }
    QProcess program;
    program.setProcessEnvironment(programEnvironment(dir));
    program.setWorkingDirectory(dir);
    program.start(exe, arguments);
    QVERIFY(program.waitForStarted());
    QVERIFY2(program.waitForFinished(60000), "the run did not end");
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 1, errors.constData());
    QVERIFY2(errors.contains(" in module OpenFileDatabase"), errors.constData());
    const QByteArray named = "database niet geopend: " + QFile::encodeName(dir) +
                             "/zandvlok.mdb: unable to open database file; een lege maakt u met: ";
    QVERIFY2(errors.contains(named) == !arguments.isEmpty(), errors.constData());
}

void TestEndToEnd::unattendedRunWarnsEveryRecipient()
{
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");

    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\n"_s), inst.failure.constData());
    const QString dir = inst.dir();
    const QString dbPath = inst.dbPath();
    const QString locatie = dir + u"/pages/"_s;
    for (const QString &naam : {u"changed.html"_s, u"same.html"_s}) {
        QFile f(locatie + naam);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html>" + naam.toUtf8() + "</html>");
    }
    const QStringList recipients{u"een@example.org"_s, u"twee@example.org"_s,
                                 u"drie@example.org"_s};
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
        const auto page = [&](const QString &naam, qint64 grootte) {
            return exec(db, u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, "
                            "datum, taal) VALUES (%1, %2, %3, %4, %5, 'NL')"_s
                                .arg(quoted(naam), quoted(locatie),
                                     quoted(u"http://www.example.org/"_s + naam))
                                .arg(grootte)
                                .arg(quoted(tijdTekst(locatie + naam))));
        };
        QVERIFY(page(u"changed.html"_s, 3)); // a length the file does not have
        const qint64 changedId = sqlite3_last_insert_rowid(db);
        QVERIFY(page(u"same.html"_s, QFileInfo(locatie + u"same.html"_s).size()));
        for (const QString &r : recipients)
            QVERIFY(exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) "
                             "VALUES (%1, %2)"_s.arg(changedId)
                                 .arg(quoted(r))));
        QVERIFY(setDutchTexts(db));
        sqlite3_close(db);
    }

    // 10 s of grace, three turns of 15 s and 10 s more: 65 s of program time.
    QVERIFY2(inst.run(fakeLib_), inst.failure.constData());

    // The three mails as the server stored them.
    const QString body = u"De pagina is gewijzigd.\r\nhttp://www.example.org/changed.html\r\n\r\n"
                         "Met vriendelijke groet\r\n----->PLUVEK Voduruzavo\r\n"
                         "https://www.pluvek.example/"_s;
    QStringList seen;
    const QList<QJsonObject> mails = inst.mails();
    QCOMPARE(mails.size(), 3);
    for (const QJsonObject &mail : mails) {
        QCOMPARE(mail[u"from"_s].toString(), u"webmaster@example.org"_s);
        const QString to = mail[u"to"_s].toVariant().toStringList().value(0);
        seen << to;
        const QString data = mail[u"data"_s].toString();
        const qsizetype split = data.indexOf(u"\r\n\r\n"_s);
        QVERIFY(split > 0);
        const QStringList header = data.left(split).split(u"\r\n"_s);
        QVERIFY2(header.value(0).startsWith(u"DATE: "_s), qPrintable(data));
        QCOMPARE(header.value(1), u"FROM: webmaster@example.org"_s);
        QCOMPARE(header.value(2), u"TO: "_s + to);
        QCOMPARE(header.value(3), u"SUBJECT: wijziging inhoud HTML-pagina"_s);
        QVERIFY(header.value(4).startsWith(u"Message-ID: <"_s));
        QString received = data.mid(split + 4);
        if (received.endsWith(u"\r\n"_s))
            received.chop(2); // the line end in front of the end mark
        QCOMPARE(received, body);
    }
    seen.sort();
    QStringList expectedTo = recipients;
    expectedTo.sort();
    QCOMPARE(seen, expectedTo);

    // The log next to the program, in order.
    QFile logFile(dir + u"/controleerurl.LOG"_s);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    QStringList log;
    for (const QByteArray &line : logFile.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            log << QString::fromUtf8(text.mid(text.indexOf('\t') + 1));
    }
    QStringList expectedLog{u"applicatie gestart"_s, locatie + u"changed.html gewijzigd"_s};
    for (const QString &r : recipients)
        expectedLog << u"bericht naar "_s + r;
    expectedLog << u"applicatie gestopt"_s;
    QCOMPARE(log, expectedLog);

    // Both rows hold the files' current length and time.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT naam, grootte, datum FROM beschikbare_applicaties", -1, &st,
                       nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString naam =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        QCOMPARE(sqlite3_column_int64(st, 1), QFileInfo(locatie + naam).size());
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2))),
                 tijdTekst(locatie + naam));
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    QCOMPARE(rows, 2);
}

// With bundel=1 and three changed pages, a recipient of all three gets one mail listing them in
// order and a recipient of one the usual mail, through a real SMTP server.
void TestEndToEnd::oneMessagePerRecipient()
{
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\nbundel=1\n"_s), inst.failure.constData());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(inst.dbPath().toUtf8().constData(), &db), SQLITE_OK);
    for (const QString &naam : {u"a.html"_s, u"b.html"_s, u"c.html"_s}) {
        QVERIFY(cu::test::writeFile(inst.locatie() + naam, "<html>new</html>"));
        QVERIFY(exec(db, u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, "
                         "datum, taal) VALUES (%1, %2, %3, 3, '', 'EN')"_s.arg(
                             quoted(naam), quoted(inst.locatie()),
                             quoted(u"http://www.example.org/"_s + naam))));
        const qint64 id = sqlite3_last_insert_rowid(db);
        QVERIFY(exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) "
                         "VALUES (%1, 'jan@example.org')"_s.arg(id)));
        if (naam == u"b.html"_s)
            QVERIFY(exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) "
                             "VALUES (%1, 'piet@example.org')"_s.arg(id)));
    }
    QVERIFY(exec(db, u"UPDATE boodschappen SET tekst = 'The page has changed.' WHERE "
                     "sleutel = 'EN1'"_s));
    QVERIFY(exec(db, u"UPDATE boodschappen SET tekst = 'Kind regards' WHERE sleutel = 'EN2'"_s));
    sqlite3_close(db);

    QVERIFY2(inst.run(fakeLib_), inst.failure.constData());

    const QString footer =
        u"Kind regards\r\n----->PLUVEK Voduruzavo\r\nhttps://www.pluvek.example/"_s;
    QMap<QString, QString> bodies;
    for (const QJsonObject &mail : inst.mails()) {
        const QString data = mail[u"data"_s].toString();
        QString received = data.mid(data.indexOf(u"\r\n\r\n"_s) + 4);
        if (received.endsWith(u"\r\n"_s))
            received.chop(2);
        const QString to = mail[u"to"_s].toVariant().toStringList().join(u',');
        QVERIFY2(!bodies.contains(to), qPrintable(to));
        bodies[to] = received;
    }
    QCOMPARE(bodies.keys(), (QStringList{u"jan@example.org"_s, u"piet@example.org"_s}));
    QCOMPARE(bodies[u"jan@example.org"_s],
             u"The page has changed.\r\nhttp://www.example.org/a.html\r\n\r\n"
             "http://www.example.org/b.html\r\n\r\nhttp://www.example.org/c.html\r\n\r\n"_s +
                 footer);
    QCOMPARE(bodies[u"piet@example.org"_s],
             u"The page has changed.\r\nhttp://www.example.org/b.html\r\n\r\n"_s + footer);
    const QStringList log = logOf(inst);
    QCOMPARE(log.count(u"bericht naar jan@example.org"_s), 1);
    QCOMPARE(log.count(u"bericht naar piet@example.org"_s), 1);
}

void TestEndToEnd::changeInTheWarning_data()
{
    QTest::addColumn<bool>("verschil");
    QTest::newRow("change shown") << true;
    QTest::newRow("change not shown") << false;
}

// Content mode over two runs of the program: the first sees every page for the first time and
// warns nobody; then a text page, a page of 2 MB and a binary file change, one page keeps its
// length and gets its old time back, and one is only touched.
void TestEndToEnd::changeInTheWarning()
{
    QFETCH(bool, verschil);
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");

    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=1\ntaal=NL\nverschil=%1\n"_s.arg(verschil ? 1 : 0)),
             inst.failure.constData());
    const QString locatie = inst.locatie();
    const QByteArray tekstVoor = "<html>\n<body>\n<h1>Openingstijden</h1>\n<p>maandag 9-17</p>\n"
                                 "<p>dinsdag 9-17</p>\n<p>woensdag 9-17</p>\n"
                                 "<p>donderdag 9-17</p>\n</body>\n</html>\n";
    QByteArray groot;
    for (int i = 0; groot.size() < 2 * 1024 * 1024; ++i)
        groot += "<p>regel " + QByteArray::number(i) + "</p>\n";
    const QByteArray binair("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Page {
        QString naam;
        QByteArray inhoud;
        QString ontvanger;
    };
    const QList<Page> pages{{u"tekst.html"_s, tekstVoor, u"tekst@example.org"_s},
                            {u"groot.html"_s, groot, u"groot@example.org"_s},
                            {u"logo.png"_s, binair, u"binair@example.org"_s},
                            {u"prijs.html"_s, "<p>prijs 10</p>\n", u"prijs@example.org"_s},
                            {u"aangeraakt.html"_s, "<p>vast</p>\n", u"vast@example.org"_s}};
    const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(inst.dbPath().toUtf8().constData(), &db), SQLITE_OK);
        for (const Page &p : pages) {
            QVERIFY(cu::test::writeFile(locatie + p.naam, p.inhoud));
            QVERIFY(cu::test::setFileTime(locatie + p.naam, then));
            QVERIFY(exec(db, u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, "
                             "datum, taal) VALUES (%1, %2, %3, 0, '', 'NL')"_s.arg(
                                 quoted(p.naam), quoted(locatie),
                                 quoted(u"http://www.example.org/"_s + p.naam))));
            QVERIFY(exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) "
                             "VALUES (%1, %2)"_s.arg(sqlite3_last_insert_rowid(db))
                                 .arg(quoted(p.ontvanger))));
        }
        QVERIFY(setDutchTexts(db));
        sqlite3_close(db);
    }

    QVERIFY2(inst.run(fakeLib_), inst.failure.constData());
    QCOMPARE(inst.mails().size(), 0);

    QVERIFY(cu::test::writeFile(
        locatie + u"tekst.html"_s,
        QByteArray(tekstVoor)
            .replace("<p>maandag 9-17</p>", ".maandag gesloten")
            .replace("<p>dinsdag 9-17</p>", "<p>dinsdag 10-17, caf\xC3\xA9 \xE2\x82\xAC</p>")));
    QVERIFY(cu::test::writeFile(locatie + u"groot.html"_s, "<p>nieuw</p>\n" + groot));
    QVERIFY(
        cu::test::writeFile(locatie + u"logo.png"_s, QByteArray(binair).replace("IHDR", "IDAT")));
    QVERIFY(cu::test::writeFile(locatie + u"prijs.html"_s, "<p>prijs 12</p>\n"));
    QVERIFY(cu::test::setFileTime(locatie + u"prijs.html"_s, then));
    QVERIFY(cu::test::setFileTime(locatie + u"aangeraakt.html"_s, then.addSecs(600)));
    QVERIFY2(inst.run(fakeLib_), inst.failure.constData());

    // One warning for each page whose content changed, in the order of the pages.
    const auto note = [](const char *why) -> QString {
        return u"De wijziging kan niet getoond worden: "_s + QString::fromLatin1(why) + u"."_s;
    };
    const QList<std::pair<QString, QString>> expected{
        {u"tekst.html"_s, u"@@ -1,8 +1,8 @@\r\n <html>\r\n <body>\r\n <h1>Openingstijden</h1>\r\n"
                          "-<p>maandag 9-17</p>\r\n-<p>dinsdag 9-17</p>\r\n+.maandag gesloten\r\n"
                          "+<p>dinsdag 10-17, caf\u00e9 \u20ac</p>\r\n <p>woensdag 9-17</p>\r\n"
                          " <p>donderdag 9-17</p>\r\n </body>"_s},
        {u"groot.html"_s, note("het bestand is groter dan 1 MB")},
        {u"logo.png"_s, note("het bestand is geen tekst")},
        {u"prijs.html"_s, u"@@ -1 +1 @@\r\n-<p>prijs 10</p>\r\n+<p>prijs 12</p>"_s}};
    const QList<QJsonObject> mails = inst.mails();
    QCOMPARE(mails.size(), expected.size());
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QString &naam = expected[i].first;
        const QString data = mails[i][u"data"_s].toString();
        const qsizetype split = data.indexOf(u"\r\n\r\n"_s);
        QVERIFY(split > 0);
        const QStringList header = data.left(split).split(u"\r\n"_s);
        QByteArray body = data.mid(split + 4).toLatin1();
        if (body.endsWith("\r\n"))
            body.chop(2); // the line end in front of the end mark
        // Only a change with characters outside ASCII makes the mail MIME.
        const bool mime = verschil && naam == u"tekst.html"_s;
        QCOMPARE(header.size(), mime ? 8 : 5);
        if (mime) {
            QCOMPARE(
                header.mid(5),
                (QStringList{u"MIME-Version: 1.0"_s, u"Content-Type: text/plain; charset=UTF-8"_s,
                             u"Content-Transfer-Encoding: quoted-printable"_s}));
            body = fromQuotedPrintable(body);
        }
        QCOMPARE(header.value(2), u"TO: "_s + pages[i].ontvanger);
        const QString shown = verschil ? expected[i].second + u"\r\n\r\n"_s : QString();
        QCOMPARE(QString::fromUtf8(body),
                 u"De pagina is gewijzigd.\r\nhttp://www.example.org/"_s + naam + u"\r\n\r\n"_s +
                     shown +
                     u"Met vriendelijke groet\r\n----->PLUVEK Voduruzavo\r\n"
                     "https://www.pluvek.example/"_s);
    }

    // Every page has its digest; the content of the text pages is kept when it is shown.
    sqlite3 *db = nullptr;
    QCOMPARE(
        sqlite3_open_v2(inst.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(sha256), count(vorige) FROM applicatie_inhoud", -1, &st,
                       nullptr);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(st, 0), 5);
    QCOMPARE(sqlite3_column_int(st, 1), verschil ? 3 : 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The server is down at one run and back at the next: the queued warning reaches it once.
void TestEndToEnd::queuedWarningIsDeliveredOnceTheServerIsBack()
{
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\nwachtrij=1\n"_s), inst.failure.constData());
    QVERIFY(addChangedPage(inst, u"jan@example.org"_s));
    const QString server = settingOf(inst, u"mailserver"_s);
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    QVERIFY(setSetting(inst, u"mailserver"_s, u"127.0.0.1:%1"_s.arg(closed.port())));

    const auto run = [&] { return quietRun(inst, fakeLib_); };
    QCOMPARE(run(), 2);
    QCOMPARE(inst.mails().size(), 0);
    QCOMPARE(queuedAttempts(inst), QList<int>{1});
    const QStringList first = logOf(inst);
    // With /S the box's text is in the log too, before the failure line.
    QVERIFY2(first.size() == 6 && first[3] == u"fout bij het verbinden met de mailserver"_s &&
                 first[4].startsWith(u"niet afgeleverd aan jan@example.org: geen verbinding: "_s),
             qPrintable(first.join(u'|')));

    QVERIFY(setSetting(inst, u"mailserver"_s, server));
    QCOMPARE(run(), 0);
    QCOMPARE(inst.mails().size(), 1);
    QCOMPARE(inst.mails()[0][u"to"_s].toVariant().toStringList(),
             QStringList{u"jan@example.org"_s});
    QCOMPARE(queuedAttempts(inst), QList<int>{});
    QCOMPARE(logOf(inst).mid(first.size()),
             (QStringList{u"applicatie gestart"_s, u"bericht naar jan@example.org"_s,
                          u"applicatie gestopt"_s}));

    QCOMPARE(run(), 0);
    QCOMPARE(inst.mails().size(), 1);
}

// A run started while another checks the same database (here the test holds the lock as that
// run would) checks nothing and mails nobody; the next run, the lock free, warns.
void TestEndToEnd::runWhileAnotherChecks()
{
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\nwachtrij=1\n"_s), inst.failure.constData());
    QVERIFY(addChangedPage(inst, u"jan@example.org"_s));
    const auto run = [&] { return quietRun(inst, fakeLib_); };

    const int holder = ::open(QFile::encodeName(inst.dbPath() + u".lock"_s).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(run(), 0);
    ::close(holder);
    QCOMPARE(inst.mails().size(), 0);
    QCOMPARE(logOf(inst), (QStringList{u"applicatie gestart"_s,
                                       u"controle overgeslagen: een andere controle loopt"_s,
                                       u"applicatie gestopt"_s}));

    QCOMPARE(run(), 0);
    QCOMPARE(inst.mails().size(), 1);
}

void TestEndToEnd::stoppedDuringARetry_data()
{
    stopSignalRows();
}

// A queued warning is being retried, the server has not answered yet, and the run is stopped:
// SIGTERM ends it as Stoppen does (QUIT, settings saved, the stop line, status 3); even a kill
// loses no queued warning.
void TestEndToEnd::stoppedDuringARetry()
{
    QFETCH(int, signal);
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\nwachtrij=1\n"_s), inst.failure.constData());
    cu::test::SmtpPeer peer;
    peer.setBehaviours({cu::test::SmtpPeer::Behaviour::SilentAfterGreeting});
    QVERIFY(setSetting(inst, u"mailserver"_s, peer.address()));
    {
        sqlite3 *db = nullptr;
        sqlite3_open(inst.dbPath().toUtf8().constData(), &db);
        QVERIFY(
            exec(db, u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, "
                     "eerstePoging) VALUES ('jan@example.org', 'onderwerp', 'tekst', 1, %1)"_s.arg(
                         QDateTime::currentSecsSinceEpoch())));
        sqlite3_close(db);
    }

    Program p;
    p.start(inst, fakeLib_, {u"/S"_s, u"/D"_s});
    QVERIFY(p.process.waitForStarted());
    QByteArray why = "the retry did not reach the server: ";
    QVERIFY2(p.waitWhileRunning(
                 [&] { return peer.connections() == 1 && peer.received(0).contains("HELO "); },
                 60000, &why),
             why.constData());
    QCOMPARE(::kill(pid_t(p.process.processId()), signal), 0);
    QVERIFY(p.waitForEnd(60000));

    if (signal == SIGKILL) {
        QCOMPARE(p.process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(queuedAttempts(inst), QList<int>{0});
        return;
    }
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process.exitCode(), 3);
    QVERIFY(Program::waitFor([&] { return peer.received(0).endsWith("QUIT\r\n"); }, 5000));
    QCOMPARE(queuedAttempts(inst), QList<int>{1});
    const QStringList log = logOf(inst);
    QCOMPARE(log.value(log.size() - 1), u"applicatie gestopt"_s);
    QVERIFY2(log.value(log.size() - 2)
                 .startsWith(u"niet afgeleverd aan jan@example.org: gestopt tijdens het wachten"_s),
             qPrintable(log.join(u'|')));
    // The settings were saved at the end: the date of the run is there now.
    QVERIFY(!settingOf(inst, u"datum"_s).isEmpty());
}

void TestEndToEnd::stoppedInThePauseAfterAMail_data()
{
    stopSignalRows();
}

// Default settings, four changed pages: the run is stopped in the pause after the first mail the
// server took (where the service's stop lands). The next run warns the other three, so each page
// reaches the recipient once.
void TestEndToEnd::stoppedInThePauseAfterAMail()
{
    QFETCH(int, signal);
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\n"_s), inst.failure.constData());
    {
        sqlite3 *db = nullptr;
        sqlite3_open(inst.dbPath().toUtf8().constData(), &db);
        for (int i = 1; i <= 4; ++i) {
            const QString naam = u"p%1.html"_s.arg(i);
            QVERIFY(cu::test::writeFile(inst.locatie() + naam, "<html>new</html>"));
            QVERIFY(exec(db, u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, "
                             "datum, taal) VALUES (%1, %2, %3, 3, '', 'NL')"_s.arg(
                                 quoted(naam), quoted(inst.locatie()),
                                 quoted(u"http://www.example.org/"_s + naam))));
            QVERIFY(
                exec(db, u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) "
                         "VALUES (%1, 'jan@example.org')"_s.arg(sqlite3_last_insert_rowid(db))));
        }
        sqlite3_close(db);
    }

    Program p;
    p.start(inst, fakeLib_, {u"/S"_s, u"/D"_s});
    QVERIFY(p.process.waitForStarted());
    // The pause begins once the page the server took is stored: its row has the new size. A
    // fixed delay after the mail arrived could land before that on a busy machine.
    const auto storedPages = [&] {
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        int stored = 0;
        if (sqlite3_open_v2(inst.dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM beschikbare_applicaties WHERE grootte <> 3",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            stored = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return stored;
    };
    QByteArray why = "the first warned page was not stored: ";
    QVERIFY2(p.waitWhileRunning([&] { return storedPages() > 0; }, 60000, &why), why.constData());
    QCOMPARE(inst.mails().size(), 1);
    QCOMPARE(::kill(pid_t(p.process.processId()), signal), 0);
    QVERIFY(p.waitForEnd(60000));
    if (signal == SIGTERM)
        QCOMPARE(p.process.exitCode(), 3);
    QCOMPARE(inst.mails().size(), 1);

    QCOMPARE(quietRun(inst, fakeLib_), 0);
    const QList<QJsonObject> mails = inst.mails();
    QCOMPARE(mails.size(), 4);
    for (int i = 1; i <= 4; ++i) {
        const QString url = u"http://www.example.org/p%1.html\r\n"_s.arg(i);
        QCOMPARE(
            std::ranges::count_if(
                mails, [&](const QJsonObject &m) { return m[u"data"_s].toString().contains(url); }),
            1);
    }
}

// With /S on a real display, a refused connection shows no box: the run goes on, warns nobody and
// ends with status 2 within its own pacing, the box's text in the log and on stderr.
void TestEndToEnd::quietRunUnderXvfb()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (fakeLib_.isEmpty() || python_.isEmpty() || xvfb.isEmpty())
        QSKIP("libfaketime, python3-aiosmtpd or Xvfb is not installed");
    QProcess server;
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                        u"-nolisten"_s, u"tcp"_s});
    QVERIFY(server.waitForStarted());
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
    });
    QVERIFY(Program::waitFor([&] { return server.canReadLine(); }, 20000));
    const QString display = u":"_s + QString::fromLatin1(server.readLine()).trimmed();

    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\n"_s), inst.failure.constData());
    QVERIFY(addChangedPage(inst, u"jan@example.org"_s));
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    QVERIFY(setSetting(inst, u"mailserver"_s, u"127.0.0.1:%1"_s.arg(closed.port())));

    QProcessEnvironment env;
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, display);
    Program p;
    p.start(inst, fakeLib_, {u"/S"_s, u"/D"_s}, env);
    QVERIFY(p.process.waitForStarted());
    // Ten seconds of grace, a pause of fifteen and one of ten: under two real seconds, and well
    // within ten however slow the machine.
    QVERIFY2(p.waitForEnd(20000), "the quiet run did not end");
    const QByteArray errors = p.process.readAllStandardError();
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.process.exitCode() == 2, errors.constData());
    QVERIFY2(errors.contains("fout bij het verbinden met de mailserver"), errors.constData());
    const QStringList log = logOf(inst);
    QVERIFY(log.contains(u"fout bij het verbinden met de mailserver"_s));
    QVERIFY2(log.value(log.size() - 2).startsWith(u"niet afgeleverd aan jan@example.org: "_s),
             qPrintable(log.join(u'|')));
}

void TestEndToEnd::helpAndVersionWithoutADisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    for (const QString &arg : {u"--help"_s, u"--version"_s}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CU_EXE), {arg});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QByteArray out = p.readAllStandardOutput();
        if (arg == u"--help"_s) {
            for (const char *status : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "/S"})
                QVERIFY2(out.contains(status), out.constData());
        } else {
            QVERIFY2(out.startsWith("controleerurl "), out.constData());
        }
    }
}

// A display named but no longer served (DISPLAY=:0 in a crontab after the session ended, a
// compositor that quit) is no display: the run goes offscreen instead of aborting in Qt.
void TestEndToEnd::unattendedRunOnADisplayThatIsGone_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    int free = 4242;
    while (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(free)))
        ++free;
    QTest::newRow("X display") << u"DISPLAY"_s << u":%1"_s.arg(free);
    QTest::newRow("X display with screen") << u"DISPLAY"_s << u"unix:%1.0"_s.arg(free);
    QTest::newRow("Wayland") << u"WAYLAND_DISPLAY"_s << u"wayland-gone"_s;
}

void TestEndToEnd::unattendedRunOnADisplayThatIsGone()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\n"_s), inst.failure.constData());
    QVERIFY(addChangedPage(inst, u"jan@example.org"_s));

    QProcessEnvironment env;
    env.insert(variable, value);
    env.insert(u"XDG_RUNTIME_DIR"_s, inst.dir());
    Program p;
    p.start(inst, fakeLib_, {u"/S"_s}, env,
            {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s});
    QVERIFY(p.process.waitForStarted());
    QVERIFY2(p.waitForEnd(60000), "the run did not end");
    const QByteArray errors = p.process.readAllStandardError();
    QVERIFY2(p.process.exitStatus() == QProcess::NormalExit, errors.constData());
    QVERIFY2(p.process.exitCode() == 0, errors.constData());
    QCOMPARE(inst.mails().size(), 1);
    QCOMPARE(logOf(inst).value(0), u"applicatie gestart"_s);
}

// A submission server as a provider runs it: STARTTLS on its own port, AUTH over TLS only, a
// certificate from a private CA trusted through cabestand; the password in a 0600 file.
void TestEndToEnd::submissionThroughStartTlsWithAuth()
{
    if (fakeLib_.isEmpty() || python_.isEmpty())
        QSKIP("libfaketime or python3-aiosmtpd is not installed");
    Installation inst;
    QVERIFY2(inst.setUp(python_, u"controle=0\ntaal=NL\n"_s), inst.failure.constData());
    QString error;
    QVERIFY(QDir(inst.dir()).mkpath(u"pki"_s));
    const cu::test::TestPki pki = cu::test::TestPki::make(inst.dir() + u"/pki"_s, &error);
    QVERIFY2(pki.isValid(), qPrintable(error));
    const QString password = u"Zeer geheim 7!"_s;
    cu::test::SecureSmtpd server;
    QVERIFY2(server.start(inst.dir() + u"/submission"_s, cu::test::SecureSmtpd::Mode::StartTls,
                          pki.serverCert, pki.serverKey, u"webmaster"_s, password, false, &error),
             qPrintable(error));
    const QString passwordFile = inst.dir() + u"/wachtwoord"_s;
    QVERIFY(cu::test::writeFile(passwordFile, password.toUtf8() + "\n"));
    QVERIFY(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(setSetting(inst, u"mailserver"_s, u"127.0.0.1:%1"_s.arg(server.port())));
    QVERIFY(setSetting(inst, u"beveiliging"_s, u"starttls"_s));
    QVERIFY(setSetting(inst, u"aanmeldnaam"_s, u"webmaster"_s));
    QVERIFY(setSetting(inst, u"wachtwoordbestand"_s, passwordFile));
    QVERIFY(setSetting(inst, u"cabestand"_s, pki.caCert));
    QVERIFY(addChangedPage(inst, u"een@example.org"_s));

    Program program;
    program.start(inst, fakeLib_, {u"/D"_s});
    QVERIFY(program.waitForEnd(120000));
    const QByteArray errors = program.process.readAllStandardError();
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.process.exitCode() == 0, errors.constData());

    const QList<QJsonObject> mails = server.mails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails[0][u"user"_s].toString(), u"webmaster"_s);
    QVERIFY(mails[0][u"data"_s].toString().contains(u"TO: een@example.org"_s));
    QCOMPARE(server.events(),
             (QStringList{u"EHLO example.org plain"_s, u"EHLO example.org tls"_s,
                          u"AUTH PLAIN ok tls"_s, u"MAIL webmaster@example.org tls"_s,
                          u"RCPT een@example.org tls"_s, u"DATA tls"_s}));
    QVERIFY(inst.mails().isEmpty()); // nothing went to the plain server
    QFile ini(inst.dir() + u"/config/PLUVEK/controleerurl.ini"_s);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = errors + logOf(inst).join(u'\n').toUtf8() + ini.readAll();
    QVERIFY(written.contains("aanmeldnaam=webmaster"));
    QVERIFY(!written.contains(password.toUtf8()));
    QVERIFY(!written.contains(password.toUtf8().toBase64()));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
