/*
 * Exercises the log from both ends: a writer that stamps, escapes and appends a line when logging
 * is on or the command line holds /D, and a reader that cuts the file back into entries for a
 * viewer. Both work on the file at logPath(); the writer opens it once and keeps the outcome, so a
 * failed open lasts until the viewer opens the log. Tests that touch the file build a Sandbox
 * first, then set the command line or settings, write, and compare raw bytes or entries. Others
 * cover failure lines on stderr and the filter for platform warnings.
 */
#include "app/paths.h"
#include "log/log.h"
#include "log/logreader.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cu;
using namespace cu::log;
using namespace Qt::StringLiterals;
using cu::test::Sandbox;

namespace
{

QByteArray logBytes()
{
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeLogBytes(const QByteArray &bytes)
{
    QFile f(logPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList readAllEntries()
{
    QStringList out;
    LogReader reader;
    QString entry;
    while (reader.next(entry))
        out << entry;
    return out;
}

// What `write` puts on stderr.
QByteArray stderrOf(const std::function<void()> &write)
{
    QTemporaryFile out;
    if (!out.open())
        return "no temporary file";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(out.handle(), 2);
    write();
    // Flushed before the old descriptor returns, or buffered output of `write` would miss the file
    // and land on the real stderr.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The duplicate shares its offset with `out`, which now stands after the captured text;
    // reading has to start at byte 0.
    out.seek(0);
    return out.readAll();
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesWhenLoggingOnOrSlashD_data()
    {
        QTest::addColumn<bool>("loggen");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("written");
        QTest::newRow("on, no /D") << true << u"controleerurl"_s << true;
        QTest::newRow("off, no /D") << false << u"controleerurl"_s << false;
        QTest::newRow("off, /D") << false << u"controleerurl /D"_s << true;
        // The switch is found in either case and inside a word: x/dy contains /d. The last row has
        // both characters but not the slash directly before the D, so it does not count.
        QTest::newRow("off, /d") << false << u"controleerurl x/dy"_s << true;
        QTest::newRow("on, /d") << true << u"controleerurl /d"_s << true;
        QTest::newRow("off, D alone") << false << u"controleerurl D /"_s << false;
    }
    void writesWhenLoggingOnOrSlashD()
    {
        QFETCH(bool, loggen);
        QFETCH(QString, commandLine);
        QFETCH(bool, written);
        Sandbox s;
        setCommandLine(commandLine);
        settings::instellingen().loggen = loggen;
        SchrijfLog(u"regel"_s);
        QCOMPARE(test::logTexts(), written ? QStringList{u"regel"_s} : QStringList{});
    }

    void ruleCheckedOnEveryCall()
    {
        Sandbox s;
        auto &i = settings::instellingen();
        i.loggen = true;
        SchrijfLog(u"een"_s);
        // The setting is read at each write, not once at the start. A line refused here is
        // dropped, not held back: twee does not turn up when logging is on again.
        i.loggen = false;
        SchrijfLog(u"twee"_s);
        i.loggen = true;
        SchrijfLog(u"drie"_s);
        QCOMPARE(test::logTexts(), (QStringList{u"een"_s, u"drie"_s}));
    }

    void appendsStampedLinesWithCrLf()
    {
        Sandbox s;
        writeLogBytes("earlier line\r\n");
        settings::instellingen().loggen = true;
        SchrijfLog(u"applicatie gestart"_s);
        // 61,000 ms is one minute and one second, which takes the stamp from 14:05:33 to 14:06:34.
        s.clock.advance(61'000);
        const QString text = u"café, a\tb"_s;
        SchrijfLog(text);
        // The tab after the stamp is a real separator, while the one in the text becomes a
        // backslash and a t.
        QCOMPARE(logBytes(), "earlier line\r\n"
                             "22-12-2026 14:05:33\tapplicatie gestart\r\n"
                             "22-12-2026 14:06:34\tcafé, a\\tb\r\n");
        QCOMPARE(logPath(),
                 QDir::toNativeSeparators(s.dir()) + QDir::separator() + u"controleerurl.LOG"_s);
    }

    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        // Written raw, the CR LF would start a second line with a stamp of its own; escaped, the
        // whole name stays inside one entry.
        QTest::newRow("forged line in a page name")
            << u"/www/evil\r\n01-01-2000 00:00:00\tFORGED LINE.html gewijzigd"_s
            << QByteArray("/www/evil\\r\\n01-01-2000 00:00:00\\tFORGED LINE.html gewijzigd");
        QTest::newRow("bare CR, bare LF") << u"a\rb\nc"_s << QByteArray("a\\rb\\nc");
        QTest::newRow("NUL, ESC, DEL") << u"nul"_s + QChar(0) + u"addr\x1b[2J\x7f"_s
                                       << QByteArray("nul\\x00addr\\x1b[2J\\x7f");
        QTest::newRow("NEL and Unicode separators")
            << u"a\u0085b\u2028c\u2029d"_s << QByteArray("a\\x85b\\u2028c\\u2029d");
        QTest::newRow("backslashes and UTF-8 stay")
            << u"C:\\www\\café ☃.html"_s << QByteArray("C:\\www\\café ☃.html");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        Sandbox s;
        settings::instellingen().loggen = true;
        SchrijfLog(text);
        QCOMPARE(logBytes(), "22-12-2026 14:05:33\t" + written + "\r\n");
        // The viewer shows the escaped text as one entry.
        QVERIFY(openForViewer());
        // The reader also cuts at commas, so the rows above contain none; with one, the text would
        // come back as several entries.
        QCOMPARE(readAllEntries(),
                 QStringList{u"22-12-2026 14:05:33\t"_s + QString::fromUtf8(written)});
    }

    void onlyARegularFileIsWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("written");
        QTest::newRow("FIFO") << u"fifo"_s << false;
        QTest::newRow("link to a FIFO") << u"link to fifo"_s << false;
        QTest::newRow("link to a device") << u"link to /dev/null"_s << false;
        QTest::newRow("link to a regular file") << u"link to file"_s << true;
    }
    void onlyARegularFileIsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(bool, written);
        Sandbox s;
        settings::instellingen().loggen = true;
        const QByteArray fifo = QFile::encodeName(s.path(u"fifo"_s));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const QString target = kind == u"fifo"_s           ? QString()
                               : kind == u"link to fifo"_s ? s.path(u"fifo"_s)
                               : kind == u"link to file"_s ? s.path(u"file"_s)
                                                           : u"/dev/null"_s;
        // An empty target means the log path is the FIFO itself, moved into place; otherwise the
        // log is a symbolic link. Nothing in this test creates `file`, so its row also shows that
        // a new log can be made through a link.
        if (target.isEmpty())
            QVERIFY(QFile::rename(s.path(u"fifo"_s), logPath()));
        else
            QVERIFY(QFile::link(target, logPath()));
        // A reader held open keeps whatever reaches the FIFO readable after the writes.
        const int reader =
            ::open(target.isEmpty() ? QFile::encodeName(logPath()).constData() : fifo.constData(),
                   O_RDONLY | O_NONBLOCK);
        // O_NONBLOCK lets the open return at once; a plain read-only open of a FIFO waits until
        // someone opens it for writing.
        QVERIFY(reader >= 0);
        const auto closeReader = qScopeGuard([&] { ::close(reader); });

        // Silent: no warning on stderr either.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        SchrijfLog(u"een"_s);
        SchrijfLog(u"twee"_s);
        QCOMPARE(openForViewer(), written);
        QCOMPARE(readAllEntries().size(), written ? 2 : 0);
        char byte;
        // read gives 0 when no writer has the FIFO open and -1 when one has but sent nothing;
        // either way no byte arrived.
        QVERIFY(::read(reader, &byte, 1) <= 0);
        if (written)
            QCOMPARE(test::logTexts(), (QStringList{u"een"_s, u"twee"_s}));
    }

    void newLogIsPrivateOldOneKeepsItsMode_data()
    {
        QTest::addColumn<int>("before"); // the mode of a log that is there, or -1
        QTest::addColumn<int>("after");
        QTest::newRow("new") << -1 << 0600;
        QTest::newRow("there, 0644") << 0644 << 0644;
    }
    void newLogIsPrivateOldOneKeepsItsMode()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        Sandbox s;
        // Under mask 022 a file created with the usual 0666 would end as 0644, so 0600 in the
        // first row must come from the log code. The mask belongs to the process; the guard
        // restores it even when a check returns early.
        const mode_t mask = ::umask(022);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        const QByteArray path = QFile::encodeName(logPath());
        if (before >= 0) {
            writeLogBytes("earlier line\r\n");
            QCOMPARE(::chmod(path.constData(), mode_t(before)), 0);
        }
        settings::instellingen().loggen = true;
        SchrijfLog(u"een"_s);
        struct stat st;
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), after);
    }

    // A quiet run's failure lines reach stderr, the journal of a timer, also with logging off;
    // escaped there as in the log.
    void failureLineOnStderrInAQuietRun_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("loggen");
        QTest::addColumn<bool>("onStderr");
        QTest::newRow("/S, logging off") << u"/S"_s << false << true;
        QTest::newRow("/s, logging on") << u"/s"_s << true << true;
        QTest::newRow("window run, logging on") << QString() << true << false;
    }
    void failureLineOnStderrInAQuietRun()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, loggen);
        QFETCH(bool, onStderr);
        Sandbox s;
        setCommandLine(commandLine);
        settings::instellingen().loggen = loggen;
        const QByteArray shown = "niet afgeleverd aan jan@example.org:\\nno connection";
        // The stderr line carries no stamp and ends in a bare LF. It depends on the quiet switch,
        // the log entry on `loggen`: the first row gives stderr and no log, the last row the
        // reverse.
        QCOMPARE(stderrOf([] {
                     writeFailure(u"niet afgeleverd aan jan@example.org:\nno connection"_s);
                 }),
                 onStderr ? shown + '\n' : QByteArray());
        QCOMPARE(test::logTexts(), loggen ? QStringList{QString::fromUtf8(shown)} : QStringList{});
    }

    void platformChatterIsDropped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passed");
        QTest::newRow("plugin lacks a feature")
            << u"This plugin does not support propagateSizeHints()"_s << false;
        QTest::newRow("cron's missing runtime directory")
            << u"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-jan'"_s
            << false;
        QTest::newRow("runtime directory of the wrong mode")
            << u"QStandardPaths: wrong permissions on runtime directory /run/user/1000"_s << true;
        QTest::newRow("anything else") << u"the mail server said no"_s << true;
    }
    void platformChatterIsDropped()
    {
        QFETCH(QString, text);
        QFETCH(bool, passed);
        dropPlatformChatter();
        // Both directions are strict: ignoreMessage fails the test if the warning never comes,
        // failOnWarning if it does.
        if (passed)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        else
            QTest::failOnWarning(qPrintable(text));
        qWarning("%s", qPrintable(text));
    }

    void opensOncePerRun()
    {
        Sandbox s;
        settings::instellingen().loggen = true;
        SchrijfLog(u"een"_s);
        // The open file lives on under its old name; nothing creates a second one.
        QVERIFY(QFile::remove(logPath()));
        SchrijfLog(u"twee"_s);
        QVERIFY(!QFile::exists(logPath()));
    }

    void failedOpenIsSilentAndFinalForTheWriter()
    {
        Sandbox s;
        settings::instellingen().loggen = true;
        const QString missing = QDir::toNativeSeparators(s.path(u"not-yet"_s));
        setExecutable(missing, u"controleerurl"_s);
        // The folder does not exist, so this first write fails to open the log, and that result is
        // kept: creating the folder below does not bring the writer back.
        SchrijfLog(u"lost"_s);
        QVERIFY(!openForViewer());
        QVERIFY(readAllEntries().isEmpty());

        QVERIFY(QDir().mkpath(missing));
        SchrijfLog(u"lost too"_s);
        QVERIFY(!QFile::exists(logPath()));

        // The viewer may open it after all; from then on the writer uses it.
        QVERIFY(openForViewer());
        SchrijfLog(u"kept"_s);
        QCOMPARE(test::logTexts(), QStringList{u"kept"_s});
    }

    void cutsEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("plain line") << QByteArray("22-12-2026 14:05:33\tapplicatie gestart\r\n")
                                    << QStringList{u"22-12-2026 14:05:33\tapplicatie gestart"_s};
        // A comma ends an entry just as a line end does, and the space after it is dropped: the
        // first line gives three entries.
        QTest::newRow("commas") << QByteArray("t\tbericht naar a, b,c\r\nnext\r\n")
                                << QStringList{u"t\tbericht naar a"_s, u"b"_s, u"c"_s, u"next"_s};
        // Only spaces are stripped in front; the tab before y and the blank after z stay. The last
        // piece counts without a line end.
        QTest::newRow("leading blanks")
            << QByteArray("   x\r\n  \ty,  z ") << QStringList{u"x"_s, u"\ty"_s, u"z "_s};
        QTest::newRow("CR, LF, CR LF")
            << QByteArray("a\rb\nc\r\nd") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        // The pieces are a, nothing up to the first CR LF, the blank line, nothing before the
        // comma, then b. The closing LF adds no sixth entry.
        QTest::newRow("empty pieces")
            << QByteArray("a,\r\n\r\n,b\n")
            << QStringList{u"a"_s, QString(), QString(), QString(), u"b"_s};
        QTest::newRow("UTF-8") << QByteArray("t\tcafé, ☃\r\n") << QStringList{u"t\tcafé"_s, u"☃"_s};
        QTest::newRow("quotes kept")
            << QByteArray("\"a, b\"\r\n") << QStringList{u"\"a"_s, u"b\""_s};
    }
    void cutsEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        Sandbox s;
        writeLogBytes(content);
        QVERIFY(openForViewer());
        QCOMPARE(readAllEntries(), entries);
    }

    void entriesAcrossReadBlocks()
    {
        Sandbox s;
        // 5-byte lines put a CR as the last byte of a 256 KiB block and its LF in the next one;
        // the long entry spans blocks and splits a UTF-8 sequence.
        QByteArray content = QByteArray("abc\r\n").repeated(60'000);
        const QByteArray longEntry = QByteArray(300'000, 'x') + "é";
        content += longEntry + ",end\r\n";
        writeLogBytes(content);
        QVERIFY(openForViewer());
        const QStringList entries = readAllEntries();
        // The short lines, the long entry and `end`. Taking the split CR LF for two line ends
        // would add an empty entry.
        QCOMPARE(entries.size(), 60'002);
        QCOMPARE(entries.count(u"abc"_s), 60'000);
        QCOMPARE(entries[60'000], QString::fromUtf8(longEntry));
        QCOMPARE(entries[60'001], u"end"_s);
    }

    void viewerCreatesMissingLog()
    {
        Sandbox s;
        // Logging is off to show that the viewer creates the file regardless of the setting.
        settings::instellingen().loggen = false;
        QVERIFY(!QFile::exists(logPath()));
        QVERIFY(openForViewer());
        QVERIFY(QFile::exists(logPath()));
        QCOMPARE(QFileInfo(logPath()).size(), 0);
        QVERIFY(readAllEntries().isEmpty());
    }

    void lineWrittenDuringAndAfterReadingGoesToTheEnd()
    {
        Sandbox s;
        settings::instellingen().loggen = true;
        SchrijfLog(u"een"_s);
        SchrijfLog(u"twee"_s);
        QVERIFY(openForViewer());
        {
            LogReader reader;
            QString entry;
            QVERIFY(reader.next(entry));
            // Written while the reader is between een and twee: it must land after twee instead of
            // at the reading position, and the reader must still find it although it was not there
            // at the start.
            SchrijfLog(u"drie"_s);
            QVERIFY(reader.next(entry));
            QVERIFY(entry.endsWith(u"\ttwee"_s));
            QVERIFY(reader.next(entry));
            QVERIFY(entry.endsWith(u"\tdrie"_s));
            QVERIFY(!reader.next(entry));
        }
        SchrijfLog(u"vier"_s);
        QCOMPARE(test::logTexts(), (QStringList{u"een"_s, u"twee"_s, u"drie"_s, u"vier"_s}));
        QCOMPARE(readAllEntries().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
