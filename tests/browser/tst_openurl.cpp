// OpenURL over a scripted browser link: texts handed to the browser, the retry rules and the
// fatal message.
#include "browser/browserlink.h"
#include "browser/openurl.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

using namespace cu;
using namespace cu::browser;

namespace
{

const QString kFatal = QStringLiteral("Fatal error while communicating to browser");

// Answers each call with the next scripted error number (0 or none left: success).
class ScriptedLink final : public BrowserLink
{
public:
    // A key that is not put in here reads as an empty string, which is how a test has no browser
    // registered.
    QMap<QString, QString> values;
    // Used up from the front, one entry a call: {5} fails the first call with 5 and lets the
    // second succeed. Conversations and requests have a script each, although OpenURL counts their
    // failures together.
    QList<int> conversationErrors;
    QList<int> requestErrors;
    int conversations = 0;
    int requests = 0;
    int starts = 0;
    // Overwritten by each call, so after a retry these hold the texts of the last attempt.
    QString topic, item, started;

    QString classValue(const QString &key) override { return values.value(key); }
    std::expected<void, int> startConversation(const QString &t, const QString &i) override
    {
        ++conversations;
        topic = t;
        item = i;
        return next(conversationErrors);
    }
    std::expected<void, int> request() override
    {
        ++requests;
        return next(requestErrors);
    }
    std::expected<void, int> startProgram(const QString &commandLine) override
    {
        // Counted before the command is looked at, so a refused start shows up in the count as
        // well.
        ++starts;
        started = commandLine;
        if (commandLine.isEmpty())
            return std::unexpected(53);
        return {};
    }

private:
    static std::expected<void, int> next(QList<int> &errors)
    {
        const int e = errors.isEmpty() ? 0 : errors.takeFirst();
        if (e)
            return std::unexpected(e);
        return {};
    }
};

// Tests that want failure to the end ask for 20 errors, more than OpenURL's seven tries, because a
// script that runs out means success.
QList<int> repeated(int error, int times)
{
    return QList<int>(times, error);
}

// A desktop opener of the test's own, alone on PATH: it notes its arguments, then runs the body.
class FakeOpener
{
public:
    // The old PATH is saved in the initialiser list, before the body replaces it. The script
    // writes its arguments to a file beside itself, found through $0, without a trailing newline
    // so that the text compares exactly. With only this directory on PATH, the body can use shell
    // built-ins or absolute paths, as the rows with kill and /bin/sleep do.
    FakeOpener(const test::Sandbox &sandbox, const QByteArray &body)
        : dir_(sandbox.path(QStringLiteral("bin"))), path_(qgetenv("PATH"))
    {
        QVERIFY(QDir().mkpath(dir_));
        QFile script(dir_ + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$*\" > \"${0%/*}/argument\"\n" + body + "\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(dir_));
    }
    // Puts PATH back at the end of each data row, so the next opener saves the real one and not
    // the directory of this sandbox.
    ~FakeOpener() { qputenv("PATH", path_); }
    // Empty as long as the script has not written its file, so a caller has to poll for the text.
    QString argument() const
    {
        QFile f(dir_ + QStringLiteral("/argument"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString dir_;
    QByteArray path_;
};

} // namespace

// Two kinds of test: with ScriptedLink the calls OpenURL makes are counted and no process starts;
// with SystemBrowserLink the real link runs, against commands that cannot start or a FakeOpener on
// PATH.
class TestOpenUrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsHandedToTheBrowser()
    {
        test::Sandbox sandbox;
        ScriptedLink link;
        link.values[QString::fromUtf16(kCommandKey)] = QStringLiteral("browser --new");
        link.values[QString::fromUtf16(kApplicationKey)] = QStringLiteral("browser");
        link.values[QString::fromUtf16(kTopicKey)] = QStringLiteral("OpenPage");
        // One unanswered conversation is needed here: without it OpenURL would not start the
        // program, and the command text would go unseen.
        link.conversationErrors = {kNoApplicationAnswered};

        OpenURL(QStringLiteral("https://www.pluvek.example/"), link);

        // The application name is registered in lower case and arrives in capitals, joined to the
        // topic by a bar.
        QCOMPARE(link.topic, QStringLiteral("BROWSER|OpenPage"));
        QCOMPARE(link.item, QStringLiteral("https://www.pluvek.example/,,-1"));
        QCOMPARE(link.started, QStringLiteral("browser --new"));
        QVERIFY(sandbox.boxes.boxes.isEmpty());
    }

    void retries_data()
    {
        QTest::addColumn<QList<int>>("conversationErrors");
        QTest::addColumn<QList<int>>("requestErrors");
        QTest::addColumn<int>("conversations");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("fatal");

        const int no = kNoApplicationAnswered;
        QTest::newRow("running browser answers")
            << QList<int>{} << QList<int>{} << 1 << 1 << 0 << false;
        QTest::newRow("started once, then answers")
            << QList<int>{no} << QList<int>{} << 2 << 1 << 1 << false;
        QTest::newRow("answers on the seventh try")
            << repeated(no, 6) << QList<int>{} << 7 << 1 << 1 << false;
        QTest::newRow("never answers: seven tries")
            << repeated(no, 20) << QList<int>{} << 7 << 0 << 1 << true;
        QTest::newRow("other failure at once")
            << QList<int>{5} << QList<int>{} << 1 << 0 << 0 << true;
        QTest::newRow("other failure after the start")
            << QList<int>{no, 5} << QList<int>{} << 2 << 0 << 1 << true;
        QTest::newRow("request refused") << QList<int>{} << QList<int>{7} << 1 << 1 << 0 << true;
        // The counter is shared: the request gets what the conversation left over.
        QTest::newRow("request goes on counting")
            << QList<int>{no, no} << repeated(no, 20) << 3 << 5 << 1 << true;
    }
    // The rows pin down one limit of seven failed attempts over both phases. In the last row two
    // conversations fail, the third succeeds and five requests fail: 2 + 5 = 7, hence 3
    // conversations and 5 requests. The program is started after the first unanswered conversation
    // and not again, so starts stays at 1 however many tries follow. Any error other than
    // kNoApplicationAnswered ends it at once.
    void retries()
    {
        QFETCH(QList<int>, conversationErrors);
        QFETCH(QList<int>, requestErrors);
        test::Sandbox sandbox;
        ScriptedLink link;
        // ScriptedLink refuses an empty command, so one is registered here to let the retries go
        // on after the start.
        link.values[QString::fromUtf16(kCommandKey)] = QStringLiteral("browser");
        link.conversationErrors = conversationErrors;
        link.requestErrors = requestErrors;

        OpenURL(QStringLiteral("https://www.pluvek.example/"), link);

        QTEST(link.conversations, "conversations");
        QTEST(link.requests, "requests");
        QTEST(link.starts, "starts");
        QFETCH(bool, fatal);
        // Compared before the box is read: a failed QCOMPARE leaves the test, so index 0 is used
        // only when there is a box.
        QCOMPARE(sandbox.boxes.boxes.size(), fatal ? 1 : 0);
        if (fatal) {
            QCOMPARE(sandbox.boxes.boxes[0].text, kFatal);
            QCOMPARE(sandbox.boxes.boxes[0].title, QString());
        }
    }

    // Nothing registered: the topic is "|" and the empty command cannot be started.
    void noBrowserRegistered()
    {
        test::Sandbox sandbox;
        ScriptedLink link;
        link.conversationErrors = repeated(kNoApplicationAnswered, 20);
        OpenURL(QStringLiteral("https://www.pluvek.example/"), link);
        QCOMPARE(link.topic, QStringLiteral("|"));
        QCOMPARE(link.starts, 1);
        // The refused start ends it: with 20 errors scripted, going on would have made seven
        // conversations.
        QCOMPARE(link.conversations, 1);
        QCOMPARE(sandbox.boxes.boxes.size(), 1);
        QCOMPARE(sandbox.boxes.boxes[0].text, kFatal);
    }

    // The system link refuses command lines it cannot start instead of failing.
    void systemLinkStartFailures_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("empty") << QString();
        QTest::newRow("only the document placeholder") << QStringLiteral("%1");
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/dir/browser --new");
        QTest::newRow("unbalanced quote") << QStringLiteral("\"");
    }
    void systemLinkStartFailures()
    {
        QFETCH(QString, commandLine);
        SystemBrowserLink link;
        const auto started = link.startProgram(commandLine);
        QVERIFY(!started);
        // kNoApplicationAnswered is the code that makes OpenURL try again, so a failed start must
        // carry another one.
        QVERIFY(started.error() != kNoApplicationAnswered);
    }

    // The opener's verdict: a non-zero exit (no browser found) is the fatal message at once; one
    // still running after a few seconds holds a browser in the foreground and counts as done.
    void systemLinkOpenerVerdict_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("opened") << QByteArray("exit 0") << false;
        QTest::newRow("no method available") << QByteArray("exit 3") << true;
        // Ends by a signal instead of an exit code, which has to count as a failure too.
        QTest::newRow("killed") << QByteArray("kill -9 $$") << true;
        // With exec the sleep takes the place of the shell, so the process that was started is
        // itself the one still running.
        QTest::newRow("browser in the foreground") << QByteArray("exec /bin/sleep 30") << false;
    }
    void systemLinkOpenerVerdict()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fatal);
        test::Sandbox sandbox;
        // The opener is a real process while the pump's clock is virtual: without some real time
        // in each pass, the five virtual seconds could be over before the script had ended.
        sandbox.pump.setRealWait(std::chrono::milliseconds(1));
        FakeOpener opener(sandbox, body);
        // The pump counts on from its earlier passes, so the bound below is on the difference.
        const int passes = sandbox.pump.passes();
        SystemBrowserLink link;
        OpenURL(QStringLiteral("https://www.pluvek.example/p?x=1&y=2"), link);
        // Polled, because the script writes the file from its own process. The ? and & in the
        // address show that it arrives whole, not cut up by a shell.
        QTRY_COMPARE(opener.argument(), QStringLiteral("https://www.pluvek.example/p?x=1&y=2"));
        QCOMPARE(sandbox.boxes.boxes.size(), fatal ? 1 : 0);
        if (fatal)
            QCOMPARE(sandbox.boxes.boxes[0].text, kFatal);
        // The wait is bounded: five virtual seconds are a hundred passes.
        QVERIFY(sandbox.pump.passes() - passes <= 101);
    }

    // An address the desktop cannot take is a plain failure, not a reason to start a browser.
    void systemLinkRefusesARelativeAddress()
    {
        SystemBrowserLink link;
        const auto opened =
            link.startConversation(QStringLiteral("|"), QStringLiteral("no url,,-1"));
        QVERIFY(!opened);
        QVERIFY(opened.error() != kNoApplicationAnswered);
    }
};

QTEST_GUILESS_MAIN(TestOpenUrl)
#include "tst_openurl.moc"
