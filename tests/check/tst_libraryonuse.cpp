// libcurl, OpenSSL and libxml2 are loaded by their first use, not by the start of the program: a
// start that fetches, digests and parses nothing (the window's, to its first paint) does not pay
// for loading them and the libraries they need.
#include "check/content.h"
#include "check/remotefetch.h"
#include "check/textrule.h"
#include "lang/teksten.h"
#include "support/closedport.h"

#include <QTest>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{

bool loaded(const QByteArray &library)
{
    void *handle = dlopen(library.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// A page on a port that refuses the connection at once.
void fetch()
{
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port());
    RemoteFetcher f({}, {});
    f.enqueue({1, QUrl(u"http://127.0.0.1:%1/"_s.arg(closed.port())), {}, {}, 0});
    const auto r = f.take(1);
    QVERIFY(r);
    QVERIFY2(!r->reason.isEmpty(), "a refused connection has its reason");
}

void digest()
{
    const auto made = sha256Of("abc");
    QVERIFY(made);
    QCOMPARE(made->toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

void parse()
{
    const TextRule rule({}, {});
    const auto text = rule.text("<html><body><p>Hallo</p></body></html>");
    QVERIFY(text);
    QCOMPARE(*text, "Hallo");
}

enum class Use { Parse, Digest, Fetch };

} // namespace

Q_DECLARE_METATYPE(Use)

class TestLibraryOnUse final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { cu::lang::setReasonLanguage(u"EN"_s); }
    void loadedByTheFirstUse_data();
    void loadedByTheFirstUse();
};

// In this order: libcurl needs OpenSSL too, and loads it.
void TestLibraryOnUse::loadedByTheFirstUse_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<Use>("use");
    QTest::newRow("libxml2 by a page's text") << "libxml2.so.2"_ba << Use::Parse;
    QTest::newRow("libcrypto by a digest") << "libcrypto.so.3"_ba << Use::Digest;
    QTest::newRow("libcurl by a fetch") << "libcurl.so.4"_ba << Use::Fetch;
}

void TestLibraryOnUse::loadedByTheFirstUse()
{
    QFETCH(QByteArray, library);
    QFETCH(Use, use);
    QVERIFY2(!loaded(library), "loaded before its first use");
    switch (use) {
    case Use::Parse:
        parse();
        break;
    case Use::Digest:
        digest();
        break;
    case Use::Fetch:
        fetch();
        break;
    }
    if (QTest::currentTestFailed())
        return;
    QVERIFY(loaded(library));
}

QTEST_APPLESS_MAIN(TestLibraryOnUse)
#include "tst_libraryonuse.moc"
