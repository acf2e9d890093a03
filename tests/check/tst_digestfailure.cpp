// A digest that libcrypto fails to make: this program stands in for two of its functions (for the
// program's own stand-ins, which load libcrypto at its first use), so that the text's digest fails
// while the file's is made as usual.

#include "check/contentcomparison.h"
#include "db/database.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/comparedpages.h"
#include "support/dbrows.h"
#include "support/fixtures.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <openssl/evp.h>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{

bool failTexts = false;

template <typename Function> Function real(const char *name)
{
    static void *const libcrypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<Function>(dlsym(libcrypto, name));
}
bool lastWasMarkup = true;

} // namespace

// The page files hold markup; a compared text never begins with '<'.
extern "C" int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt)
{
    using Update = int (*)(EVP_MD_CTX *, const void *, size_t);
    static const auto real = ::real<Update>("EVP_DigestUpdate");
    lastWasMarkup = cnt > 0 && static_cast<const char *>(d)[0] == '<';
    return real(ctx, d, cnt);
}

extern "C" int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s)
{
    using Final = int (*)(EVP_MD_CTX *, unsigned char *, unsigned int *);
    static const auto real = ::real<Final>("EVP_DigestFinal_ex");
    const int made = real(ctx, md, s);
    return failTexts && !lastWasMarkup ? 0 : made;
}

class TestDigestFailure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textWithoutDigestIsNoChange();
};

// The markup changed, the text did not. A text digest taken as empty would differ from the
// stored one and warn of a change nobody made; the page fails this run instead.
void TestDigestFailure::textWithoutDigestIsNoChange()
{
    cu::lang::setReasonLanguage(u"EN"_s);
    cu::test::Sandbox s;
    const cu::test::ComparedBy comparedBy(u"tekst"_s);
    const QString dbPath = s.makeDatabase();
    const QString path = s.path(u"p.html"_s);
    QVERIFY(cu::test::writeFile(path, "<p class=\"a\">vast</p>"));
    const qint64 id = cu::test::addPage(dbPath, u"p.html"_s, s.dir() + u'/');
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    QVERIFY(cu::test::lookedAtAndKept(**db, false, {{id, path}}));
    QVERIFY(cu::test::writeFile(path, "<p class=\"b\">vast</p>"));
    failTexts = true;
    const auto reset = qScopeGuard([] { failTexts = false; });
    ContentComparison second(**db, false);
    const auto look = second.look(id, path);
    QVERIFY2(!look, look ? (look->changed ? "taken as changed" : "taken as the same") : "");
    QCOMPARE(look.error().reason, cu::lang::reden(cu::lang::Reden::DigestNiet));
}

QTEST_GUILESS_MAIN(TestDigestFailure)
#include "tst_digestfailure.moc"
