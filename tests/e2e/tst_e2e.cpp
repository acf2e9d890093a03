// The program itself, run unattended as a scheduler would start it: real settings file, real
// database, a real SMTP server on loopback, and its clock sped up by faketime so the grace period
// and the fixed pacing of the mails pass in a few real seconds.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace
{

// A python with aiosmtpd, preferring the system's own.
QString pythonWithAiosmtpd()
{
    for (const QString &candidate : {u"/usr/bin/python3"_s, u"python3"_s}) {
        QProcess p;
        p.start(candidate, {u"-c"_s, u"import aiosmtpd"_s});
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return {};
}

bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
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

QString tijdTekst(const QString &path)
{
    return QFileInfo(path).lastModified().toLocalTime().toString(u"ddMMyyHHmmss"_s);
}

} // namespace

class TestEndToEnd final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unattendedRunWarnsEveryRecipient();
    void missingDatabaseEndsWithStatusOne();
};

// Without a database the run ends at its load, through the error message: status 1.
void TestEndToEnd::missingDatabaseEndsWithStatusOne()
{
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
    program.start(exe, {});
    QVERIFY(program.waitForStarted());
    QVERIFY2(program.waitForFinished(60000), "the run did not end");
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 1, errors.constData());
    QVERIFY2(errors.contains(" in module OpenFileDatabase"), errors.constData());
}

void TestEndToEnd::unattendedRunWarnsEveryRecipient()
{
    const QString faketime = QStandardPaths::findExecutable(u"faketime"_s);
    const QString python = pythonWithAiosmtpd();
    if (faketime.isEmpty() || python.isEmpty())
        QSKIP("faketime or python3-aiosmtpd is not installed");

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    QVERIFY(QDir(dir).mkpath(u"mails"_s));
    QVERIFY(QDir(dir).mkpath(u"pages"_s));
    QVERIFY(QDir(dir).mkpath(u"config/PLUVEK"_s));

    // The SMTP server.
    QProcess sink;
    sink.start(python, {QStringLiteral(CU_SMTP_SINK), dir + u"/mails"_s});
    QVERIFY(sink.waitForStarted());
    QVERIFY(sink.waitForReadyRead(20000));
    const int port = QString::fromLatin1(sink.readLine()).trimmed().toInt();
    QVERIFY(port > 0);
    const auto stopSink = qScopeGuard([&] {
        sink.closeWriteChannel();
        if (!sink.waitForFinished(5000))
            sink.kill();
        sink.waitForFinished(2000);
    });

    // The program next to its log, with its settings and a database made by the real tool.
    const QString exe = dir + u"/controleerurl"_s;
    QVERIFY(QFile::copy(QStringLiteral(CU_EXE), exe));
    const QString dbPath = dir + u"/zandvlok.mdb"_s;
    {
        QProcess tool;
        tool.start(QStringLiteral(CU_DB_TOOL), {u"create"_s, dir});
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }
    {
        QFile ini(dir + u"/config/PLUVEK/controleerurl.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[applicatie]\nmailserver=127.0.0.1:%1\ndomain=example.org\n"
                                 "afzender=webmaster@example.org\ndatabase=%2/\ncontrole=0\n"
                                 "taal=NL\n")
                      .arg(port)
                      .arg(dir)
                      .toUtf8());
    }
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
        QVERIFY(exec(db, u"UPDATE boodschappen SET tekst = 'De pagina is gewijzigd.' WHERE "
                         "sleutel = 'NL1'"_s));
        QVERIFY(exec(db, u"UPDATE boodschappen SET tekst = 'Met vriendelijke groet' WHERE "
                         "sleutel = 'NL2'"_s));
        sqlite3_close(db);
    }

    // 10 s of grace, three turns of 15 s and 10 s more: 65 s of program time.
    QProcess program;
    QProcessEnvironment env = programEnvironment(dir);
    env.insert(u"NO_FAKE_STAT"_s, u"1"_s); // page file times stay real
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir);
    program.start(faketime, {u"-f"_s, u"+0 x20"_s, exe, u"/D"_s});
    QVERIFY(program.waitForStarted());
    QVERIFY2(program.waitForFinished(120000), "the unattended run did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());

    // The three mails as the server stored them.
    const QString body = u"De pagina is gewijzigd.\r\nhttp://www.example.org/changed.html\r\n\r\n"
                         "Met vriendelijke groet\r\n----->PLUVEK Voduruzavo\r\n"
                         "https://www.pluvek.example/"_s;
    QStringList seen;
    const QStringList files = QDir(dir + u"/mails"_s).entryList({u"*.json"_s}, QDir::Files);
    QCOMPARE(files.size(), 3);
    for (const QString &name : files) {
        QFile f(dir + u"/mails/"_s + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject mail = QJsonDocument::fromJson(f.readAll()).object();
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

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
