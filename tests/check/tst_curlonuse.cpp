// libcurl is loaded by the first fetch of a page on a web server, not by the start of the
// program: a start that fetches nothing does not pay for loading it and the libraries it needs.
#include "check/remotefetch.h"
#include "lang/teksten.h"

#include <QTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{
bool curlLoaded()
{
    void *handle = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
} // namespace

class TestCurlOnUse final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { cu::lang::setReasonLanguage(u"EN"_s); }
    void loadedByTheFirstFetch();
};

void TestCurlOnUse::loadedByTheFirstFetch()
{
    QVERIFY(!curlLoaded());
    // A port nobody listens on: the connection is refused at once.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(s >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QVERIFY(::bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0);
    QVERIFY(::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0);
    ::close(s);
    {
        RemoteFetcher f({}, {});
        f.enqueue({1, QUrl(u"http://127.0.0.1:%1/"_s.arg(ntohs(address.sin_port))), {}, {}, 0});
        const auto r = f.take(1);
        QVERIFY(r);
        QVERIFY2(!r->reason.isEmpty(), "a refused connection has its reason");
    }
    QVERIFY(curlLoaded());
}

QTEST_APPLESS_MAIN(TestCurlOnUse)
#include "tst_curlonuse.moc"
