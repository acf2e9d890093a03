// Fetching pages in a program without a QCoreApplication (a tool, a library's caller): the wait
// for an answer sleeps until one comes, it does not spin.

#include "app/runtime.h"
#include "check/remotefetch.h"
#include "lang/teksten.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{

// The program's own pump does nothing without an application: this one does the same, counting.
struct CountingPump final : cu::EventPump {
    void processPending(std::chrono::milliseconds) override { ++passes; }
    int passes = 0;
};

} // namespace

class TestFetchWithoutApp final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The reasons in English, as the test gives them.
    void initTestCase() { cu::lang::setReasonLanguage(u"EN"_s); }
    void waitSleeps();
};

void TestFetchWithoutApp::waitSleeps()
{
    QVERIFY(!QCoreApplication::instance());
    for (const char *name : {"http_proxy", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // A server that takes the connection (the kernel does, into its backlog) and says nothing.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), size) == 0);
    QVERIFY(::listen(listener, 4) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0);

    CountingPump pump;
    cu::setPump(&pump);
    {
        RemoteFetcher::Limits limits;
        limits.timeout = std::chrono::seconds(1);
        RemoteFetcher f({}, limits);
        f.enqueue({1, QUrl(u"http://127.0.0.1:%1/"_s.arg(ntohs(address.sin_port))), {}, {}, 0});
        const auto r = f.take(1);
        QVERIFY(r);
        QCOMPARE(r->reason, u"no answer for 1 s"_s);
    }
    cu::setPump(nullptr);
    ::close(listener);
    // One to two seconds of real time, a pass at most every quarter of a second.
    QVERIFY2(pump.passes < 50, qPrintable(QString::number(pump.passes)));
}

QTEST_APPLESS_MAIN(TestFetchWithoutApp)
#include "tst_fetchwithoutapp.moc"
