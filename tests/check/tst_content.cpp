// A page's content: its digest read in blocks from real files, the test whether it is text, and
// the diff a warning shows. The expected hunks are those of GNU diff -U3 on the same lines.

#include "app/runtime.h"
#include "check/charset.h"
#include "check/content.h"
#include "check/contentcomparison.h"
#include "check/pagesource.h"
#include "db/comparestore.h"
#include "db/database.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/comparedpages.h"
#include "support/dbrows.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <vector>
#endif

using namespace Qt::StringLiterals;
using namespace cu::check;

namespace
{

// Gives the same bytes for the same size, so a test can build the expected content again instead
// of keeping it. The i / 251 term moves the letters on by one every 251 bytes, which makes the
// blocks of a file differ: byte 0 is 'a', while byte 65536 is 'j', as (65536 * 7 + 261) % 26 = 9.
// A block read twice or in the wrong order therefore changes the digest.
QByteArray pattern(qsizetype size)
{
    // The bytes may start uninitialised because the loop writes every one of them; size 0 gives an
    // empty array.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Each line holds its own place counted from 0, while a hunk header counts from 1: the line "5" is
// the sixth line of the file. Keep this in mind when checking the expected hunks by hand.
QStringList numbers(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(i);
    return out;
}

// numbers(count) with the lines at the given places replaced by "X".
QStringList replaced(int count, std::initializer_list<int> at)
{
    QStringList out = numbers(count);
    // The places count from 0 and must lie below count, as the index is used without a check of
    // its own.
    for (int i : at)
        out[i] = u"X"_s;
    return out;
}

// Views of the lines, which must outlive them.
QList<QStringView> views(const QStringList &lines)
{
    return {lines.begin(), lines.end()};
}

using Previous = std::expected<QByteArray, cu::lang::ChangeNotShown>;

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot named with _data
// first to get the rows for the test of that name. QVERIFY and QCOMPARE return from the running
// function when they fail, so state shared by the whole process (the stop flag, TZ) has to be put
// back before the assertions that depend on it, or a failure would spill over into later tests.
class TestContent final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The reasons in English, as the rows give them.
    void initTestCase() { cu::lang::setReasonLanguage(u"EN"_s); }
    void readInBlocks_data();
    void readInBlocks();
    void readBeyondTheStatedSize();
    void manyFilesAtOnce();
    void workAheadDoesEachItemOnce();
    void workAheadCallerHelpsWhileWaiting();
    void stopCutsOffALargeFile();
    void digestStoredBeforeStillMatches();
    void digestReadAheadOnce();
    void furtherPagesReadAhead();
    void textReadAheadByAnOldRule();
    void readAheadThroughAForeignLink_data();
    void readAheadThroughAForeignLink();
    void storedTextAfterTheBytesChanged_data();
    void storedTextAfterTheBytesChanged();
    void timeText_data();
    void timeText();
    void timeTextOfEveryPage_data();
    void timeTextOfEveryPage();
    void keptContent_data();
    void keptContent();
    void damagedKeptContent();
    void pageCharset_data();
    void pageCharset();
    void pageText_data();
    void pageText();
    void textLines_data();
    void textLines();
    void unifiedDiff_data();
    void unifiedDiff();
    void shownChange_data();
    void shownChange();
    void diffBeyondItsBudget();
};

// The sizes lie around multiples of 65536, where the end of the file and the end of a block meet.
// 200003 bytes are three whole blocks and 3395 bytes more. The limit is inclusive: 200003 bytes
// are kept under a limit of 200003, 200004 are not.
void TestContent::readInBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("keepLimit");
    QTest::addColumn<bool>("kept");

    // An empty file is kept as present but empty bytes, which differs from the absent bytes of a
    // file over the limit.
    QTest::newRow("empty file") << 0 << 100 << true;
    QTest::newRow("several blocks, kept") << 200003 << 200003 << true;
    QTest::newRow("one byte over the limit") << 200004 << 200003 << false;
    // A limit of 0 drops the bytes of a file that has any, while its digest and length are still
    // expected in full.
    QTest::newRow("nothing asked") << 5000 << 0 << false;
    // Where the read stops at the file's size rather than at a read that returns nothing.
    QTest::newRow("a byte short of a block") << 65535 << 200003 << true;
    QTest::newRow("one whole block") << 65536 << 200003 << true;
    QTest::newRow("two whole blocks") << 131072 << 200003 << true;
}

// Compares the block-wise read with a digest computed over the whole content in one go. Digest,
// length and time must be right in every row, also where the bytes are not kept: going over the
// limit is no error and must not cut the digest short.
void TestContent::readInBlocks()
{
    QFETCH(int, size);
    QFETCH(int, keepLimit);
    QFETCH(bool, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.html"_s);
    const QByteArray bytes = pattern(size);
    QVERIFY(cu::test::writeFile(path, bytes));

    const auto read = readPageContent(path, keepLimit);
    QVERIFY(read);
    QCOMPARE(read->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QCOMPARE(read->length, qint64(size));
    // The time is kept in whole seconds since the epoch, so the file's own time is brought to that
    // unit before comparing.
    QCOMPARE(read->modified, QFileInfo(path).lastModified().toSecsSinceEpoch());
    QCOMPARE(read->bytes.has_value(), kept);
    if (kept)
        QCOMPARE(*read->bytes, bytes);
}

void TestContent::readBeyondTheStatedSize()
{
    // A file whose size says less than it holds is read to its end, as a file that grows while
    // it is read; this one says 0 and holds the test's own command line.
    const QString path = u"/proc/self/cmdline"_s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("no /proc here");
    // Qt's own readAll gives the expected content. The command line stays the same while the test
    // runs, so reading it a second time through readPageContent must give the same bytes.
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.isEmpty());

    const auto read = readPageContent(path, kKeepLimit);
    QVERIFY(read);
    QCOMPARE(read->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QVERIFY(read->bytes);
    QCOMPARE(*read->bytes, bytes);
}

void TestContent::workAheadDoesEachItemOnce()
{
    // Helpers and the caller race for the items: each is done at most once, and done when
    // needed.
    constexpr qsizetype kItems = 5000;
    // Declared before the worker and so destroyed after it: the helpers write to these counters
    // through a reference until the WorkAhead object is gone.
    std::vector<std::atomic<int>> done(kItems);
    {
        cu::check::WorkAhead work(kItems, [&](qsizetype i) { done[size_t(i)].fetch_add(1); });
        // Only every seventh item is asked for, 0 up to 4998. The others may be done ahead by a
        // helper or not at all, which is why the last check allows 0 as well as 1 for them.
        for (qsizetype i = 0; i < kItems; i += 7) {
            work.need(i);
            // Checked straight after need returns: by then the item must be finished, whoever did
            // it, and not merely begun. A count of 2 would mean that the caller and a helper both
            // took it.
            QCOMPARE(done[size_t(i)].load(), 1);
        }
    }
    // Stands after the inner scope, because the counters are only final once the WorkAhead object
    // has been destroyed and no helper can add to them any more.
    QVERIFY(std::ranges::all_of(done, [](const std::atomic<int> &n) { return n.load() <= 1; }));
}

void TestContent::workAheadCallerHelpsWhileWaiting()
{
    // With a single thread there may be no helper to hold item 0 while the caller does the rest,
    // so the situation tested here could not arise.
    if (QThread::idealThreadCount() < 2)
        QSKIP("needs a helper thread beside the caller");
    // Two workers: the one helper takes item 0, which waits for all the others. The caller that
    // needs item 0 must do them meanwhile, not wait beside an idle queue.
    constexpr qsizetype kItems = 128;
    std::atomic<qsizetype> others{0};
    std::atomic<bool> waitedInVain{false};
    {
        cu::check::WorkAhead work(kItems, [&](qsizetype i) {
            if (i != 0) {
                others.fetch_add(1);
                return;
            }
            // Item 0 ends only when the 127 other items are done. The wait is limited to 3
            // seconds, so that a caller which does not help makes the test fail instead of hanging
            // it.
            QElapsedTimer waited;
            waited.start();
            while (others.load() < kItems - 1 && waited.elapsed() < 3000)
                QThread::msleep(1);
            // Recorded here and checked on the main thread later, since the test macros belong in
            // the test function, not in a lambda that a helper may run.
            waitedInVain = others.load() < kItems - 1;
        });
        QThread::msleep(50); // the helper has begun, with item 0
        work.need(0);
    }
    QVERIFY(!waitedInVain.load());
    // Item 0 does not count itself, so the 128 items leave 127 here. Each of them must have run
    // exactly once for the sum to fit.
    QCOMPARE(others.load(), kItems - 1);
}

// Reads 300 files in one call, two of which cannot be read: number 123 does not exist and number
// 200 is a named pipe. Each failure must stay at its own place in the result, with a reason, and
// leave the other 298 digests in the order of the paths.
void TestContent::manyFilesAtOnce()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        paths << dir.filePath(u"p%1.html"_s.arg(i));
        // Each file has its own size, from 0 bytes for file 0 to 11063 for file 299, so a digest
        // that ends up at another file's place does not match. File 0 also puts an empty file into
        // the batch.
        if (i != 123 && i != 200)
            QVERIFY(cu::test::writeFile(paths.last(), pattern(i * 37)));
    }
#ifdef Q_OS_UNIX
    // A named pipe without a writer would block the read for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(paths[200]).constData(), 0600), 0);
#endif
    const auto digests = sha256OfFiles(paths);
    QCOMPARE(digests.size(), size_t(300));
    for (int i = 0; i < 300; ++i) {
        if (i == 123 || i == 200) {
            QVERIFY(!digests[size_t(i)]);
            QVERIFY(!digests[size_t(i)].error().isEmpty());
            // The read of a single file must refuse the same two paths, and do so without waiting
            // for a writer on the pipe.
            QVERIFY(!readPageContent(paths[i], 10));
        } else {
            QVERIFY(digests[size_t(i)]);
            QCOMPARE(digests[size_t(i)]->sha256,
                     QCryptographicHash::hash(pattern(i * 37), QCryptographicHash::Sha256));
        }
    }
}

// Sets the stop flag before reading, so that both ways of reading have to notice it: the single
// read of a 4 GiB file, and the batch, where even the small file gets no digest. Without that
// check the test would have to read the large file to its end, twice.
void TestContent::stopCutsOffALargeFile()
{
    QTemporaryDir dir;
    QFile large(dir.filePath(u"large.html"_s));
    QVERIFY(large.open(QIODevice::WriteOnly));
    QVERIFY(large.resize(qint64(4) << 30)); // sparse: read back as zeros at the disk's pace
    large.close();
    const QString small = dir.filePath(u"small.html"_s);
    QVERIFY(cu::test::writeFile(small, "<p>x</p>"));

    // The flag holds for the whole process. It is cleared again before the first assertion,
    // because a failing assertion returns at once and would leave every later test with a stopped
    // check.
    cu::noteStopSignal();
    const auto read = readPageContent(large.fileName(), kKeepLimit);
    const auto digests = sha256OfFiles({small, large.fileName()});
    cu::resetProgramEnded();
    QVERIFY(!read);
    QCOMPARE(read.error(), u"the check was stopped"_s);
    for (const auto &d : digests)
        QVERIFY(!d);
    // The same small file that had no digest a moment ago is readable now, which shows that the
    // stop was the cause and that the reset undid it.
    QVERIFY(readPageContent(small));
}

// Guards the digests already in users' databases. First a known SHA-256 value is compared, then a
// digest from another implementation is stored and looked up: if the two disagreed on any input,
// every stored page would be reported as changed.
void TestContent::digestStoredBeforeStillMatches()
{
    // The digest of "abc", as every SHA-256 gives it, and one stored by the check before it
    // computed digests through libcrypto.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"abc.html"_s);
    QVERIFY(cu::test::writeFile(path, "abc"));
    const auto read = readPageContent(path);
    QVERIFY(read);
    QCOMPARE(read->sha256.toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    cu::test::Sandbox s;
    const QString dbPath = s.makeDatabase();
    const QString page = s.path(u"page.html"_s);
    // 300000 bytes span several blocks, so the stored digest is compared with one put together
    // from more than a single block.
    const QByteArray bytes = pattern(300000);
    QVERIFY(cu::test::writeFile(page, bytes));
    const qint64 id = cu::test::addPage(dbPath, u"page.html"_s, s.dir() + u'/');
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    // Only the digest is stored, without previous content. That is enough to tell whether the page
    // changed; the content is needed only to show how.
    QVERIFY(cu::db::ContentStore(**db).store(
        id, {QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), std::nullopt}));
    ContentComparison inhoud(**db, false);
    inhoud.prefetch({{id, page}});
    // The look must find the stored digest equal to the one read ahead. A page without a row would
    // count as a first sight and be unchanged too, hence the store above is checked with QVERIFY.
    const auto changed = inhoud.look(id, page);
    QVERIFY(changed);
    QVERIFY(!changed->changed);
}

void TestContent::digestReadAheadOnce()
{
    // The walk reads the next pages again after a wait: those read ahead are not read twice, a
    // page whose path changed meanwhile is.
    cu::test::Sandbox s;
    const QString dbPath = s.makeDatabase();
    QList<ContentComparison::Page> pages;
    for (int i = 0; i < 3; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        // The lengths 100, 101 and 102 tell the pages apart, so the length of a result shows which
        // file it was read from, and when.
        QVERIFY(cu::test::writeFile(s.path(naam), pattern(100 + i)));
        pages.append({cu::test::addPage(dbPath, naam, s.dir() + u'/'), s.path(naam)});
    }
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    ContentComparison inhoud(**db, false);
    inhoud.prefetch(pages);
    QVERIFY(inhoud.look(pages[0].id, pages[0].path));
    // With the file gone, a second read of page 1 could only fail. The look further down succeeds
    // only if the result of the first prefetch was held on to.
    QVERIFY(QFile::remove(pages[1].path));
    QVERIFY(cu::test::writeFile(s.path(u"moved.html"_s), pattern(7)));
    // The id stays the same while the path changes. What was read ahead must therefore be matched
    // by path as well as by id: by id alone, the look would give the old 102 bytes instead of the
    // 7 of the moved file.
    pages[2].path = s.path(u"moved.html"_s);
    inhoud.prefetch(pages.mid(1));

    const auto second = inhoud.look(pages[1].id, pages[1].path);
    QVERIFY(second); // its digest from before the file went
    QCOMPARE(second->length, qint64(101));
    const auto third = inhoud.look(pages[2].id, pages[2].path);
    QVERIFY(third);
    QCOMPARE(third->length, qint64(7));
}

// Follows pages through four prefetch calls, the last three with true as the second argument. Page
// 1 comes from call 1 and is looked at after call 2; page 2 comes from call 2 and is looked at
// after call 3. Page 3, also from call 2, is looked at only after call 4 and must be gone by then.
void TestContent::furtherPagesReadAhead()
{
    // The walk reads the next pages ahead while it looks at those before: they stay read ahead
    // until it is two calls on; a page looked at once is read afresh when looked at again.
    cu::test::Sandbox s;
    const QString dbPath = s.makeDatabase();
    QList<ContentComparison::Page> pages;
    for (int i = 0; i < 5; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        QVERIFY(cu::test::writeFile(s.path(naam), pattern(100 + i)));
        pages.append({cu::test::addPage(dbPath, naam, s.dir() + u'/'), s.path(naam)});
    }
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    ContentComparison inhoud(**db, false);
    inhoud.prefetch(pages.mid(0, 2));
    QVERIFY(inhoud.look(pages[0].id, pages[0].path));
    // The files of pages 0 to 3 are removed after this call, so from here on a look at one of them
    // succeeds only from what was read ahead, and a fresh read shows itself as a failure.
    inhoud.prefetch(pages.mid(2, 2), true);
    for (int i = 0; i < 4; ++i)
        QVERIFY(QFile::remove(pages[i].path));

    const auto second = inhoud.look(pages[1].id, pages[1].path);
    QVERIFY(second); // read ahead before its file went
    QCOMPARE(second->length, qint64(101));
    inhoud.prefetch(pages.mid(4), true);
    const auto third = inhoud.look(pages[2].id, pages[2].path);
    QVERIFY(third);
    QCOMPARE(third->length, qint64(102));
    QVERIFY(!inhoud.look(pages[2].id, pages[2].path)); // looked at: read afresh
    // A call without pages still counts as a step: it is what makes page 3 two calls old, while
    // page 4 is one call old.
    inhoud.prefetch({}, true);
    QVERIFY(!inhoud.look(pages[3].id, pages[3].path)); // forgotten two calls on
    const auto fifth = inhoud.look(pages[4].id, pages[4].path);
    QVERIFY(fifth);
    QCOMPARE(fifth->length, qint64(104));
}

// Two rules are at work for the same page: the whole text when it was read ahead, and only the
// part .vast when it is looked at. The text made ahead by the first rule must not be compared or
// stored under the second.
void TestContent::textReadAheadByAnOldRule()
{
    // The walk reads the pages after a wait again: a text made ahead by the rule its page had
    // before the wait is made afresh by the rule it has now.
    cu::test::Sandbox s;
    const cu::test::ComparedBy comparedBy(u"tekst"_s);
    const QString dbPath = s.makeDatabase();
    QList<ContentComparison::Page> pages;
    for (int i = 0; i < 2; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        QVERIFY(cu::test::writeFile(s.path(naam), "<p class=\"vast\">vast</p><p>teller 1</p>"));
        pages.append({cu::test::addPage(dbPath, naam, s.dir() + u'/'), s.path(naam)});
    }
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    // Stores the text with "teller 1" for both pages, so that the later look has something to
    // compare with. Without it page 1 would be a first sight whatever its rule.
    QVERIFY(cu::test::lookedAtAndKept(**db, false, pages));
    for (const auto &p : std::as_const(pages))
        QVERIFY(cu::test::writeFile(p.path, "<p class=\"vast\">vast</p><p>teller 2</p>"));

    ContentComparison inhoud(**db, false);
    inhoud.prefetch(pages);
    QVERIFY(inhoud.look(pages[0].id, pages[0].path));
    // Meanwhile the window gave the second page a part of its own.
    QVERIFY(cu::db::CompareStore(**db).store(pages[1].id, {{}, u".vast"_s, {}}));
    inhoud.prefetch(pages.mid(1));
    const auto second = inhoud.look(pages[1].id, pages[1].path);
    QVERIFY(second);
    // The counter went from 1 to 2, so under the old rule the page would have changed. Under the
    // new rule no earlier text exists to compare with, and a first sight is not reported as a
    // change.
    QVERIFY(!second->changed); // its new rule: a first sight
    QVERIFY(inhoud.keep());
    const auto row = cu::db::ComparedTextStore(**db).find(pages[1].id);
    QVERIFY(row && *row);
    // Only the text inside .vast may be in the digest. A leftover text made by the old rule would
    // have "teller 2" in it as well and give another digest.
    QCOMPARE((*row)->sha256, QCryptographicHash::hash("vast", QCryptographicHash::Sha256));
}

void TestContent::readAheadThroughAForeignLink_data()
{
    QTest::addColumn<QString>("vergelijk");
    QTest::addColumn<bool>("swapped"); // the link is a plain file again by the time of the look
    QTest::newRow("bytes, swapped back") << u"inhoud"_s << true;
    QTest::newRow("text, swapped back") << u"tekst"_s << true;
    QTest::newRow("text, the link stays") << u"tekst"_s << false;
}

// Another user links a page to the user's private file while the batch is read ahead, and puts a
// plain file back before the walk reaches it: what was read of the private file is neither shown
// nor kept.
void TestContent::readAheadThroughAForeignLink()
{
    QFETCH(QString, vergelijk);
    QFETCH(bool, swapped);
    // Only root can give a link to another owner, which the lchown below needs.
    if (::geteuid() != 0)
        QSKIP("a link of another owner is made by root");
    cu::test::Sandbox s;
    const cu::test::ComparedBy comparedBy(vergelijk);
    const QString dbPath = s.makeDatabase();
    const QString page = s.path(u"notes.html"_s);
    const QString secret = s.path(u"secret.html"_s);
    QVERIFY(cu::test::writeFile(page, "<p>openbaar 1</p>\n"));
    QVERIFY(cu::test::writeFile(secret, "<p>wachtwoord=geheim</p>\n"));
    const qint64 id = cu::test::addPage(dbPath, u"notes.html"_s, s.dir() + u'/');
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    // The public text is looked at and kept first, so that the look after the swap has a previous
    // content and will produce a diff, the place where a private line could show up.
    QVERIFY(cu::test::lookedAtAndKept(**db, true, {{id, page}}));
    QVERIFY(QFile::remove(page));
    QVERIFY(QFile::link(secret, page));
    // lchown changes the owner of the link itself and leaves the file it points to alone. The
    // private file thus keeps its owner, and only the link is foreign.
    QVERIFY(::lchown(QFile::encodeName(page).constData(), 65534, 65534) == 0);

    ContentComparison inhoud(**db, true);
    inhoud.prefetch({{id, page}}); // one page: read at once
    // Swapped back, the look finds an ordinary file with "openbaar 2" while the batch was read
    // through the link: the look must not build on what was read then. In the row where the link
    // stays, the look itself meets the foreign link.
    if (swapped) {
        QVERIFY(QFile::remove(page));
        QVERIFY(cu::test::writeFile(page, "<p>openbaar 2</p>\n"));
    }
    const auto looked = inhoud.look(id, page);
    QVERIFY(looked);
    // A change is expected in all three rows. The test is not satisfied by a comparison that gives
    // up; it must report the change without the private text.
    QVERIFY(looked->changed);
    const QStringList shown = inhoud.shownChange(u"EN"_s);
    QVERIFY2(!shown.join(u'\n').contains(u"geheim"_s), qPrintable(shown.join(u'\n')));
    QVERIFY(inhoud.keep());
    // Keeping must not bring the private text into the database either. The row of the bytes has
    // to exist; a row of the compared text may be absent, and then there is nothing to check in
    // it.
    const auto bytesRow = cu::db::ContentStore(**db).find(id);
    QVERIFY(bytesRow && *bytesRow);
    const auto textRow = cu::db::ComparedTextStore(**db).find(id);
    QVERIFY(textRow);
    // The kept content is stored compressed, so a search in the raw column would find nothing. It
    // is unpacked first, and content that cannot be unpacked becomes "geheim" through value_or,
    // which makes the check fail instead of passing unseen.
    for (const std::optional<QByteArray> &kept :
         {(*bytesRow)->vorige, *textRow ? (*textRow)->vorige : std::nullopt})
        QVERIFY(!kept || !cu::check::keptContent(*kept).value_or("geheim").contains("geheim"));
}

// Three cases, with and without a prefetch. "noise" changes a comment only: other bytes, same
// text, no change. "edit" changes the text. "row gone" makes the same edit but removes the stored
// text, which leaves nothing to compare with and so reports no change.
void TestContent::storedTextAfterTheBytesChanged_data()
{
    QTest::addColumn<bool>("ahead");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<bool>("rowGone");
    QTest::addColumn<bool>("changed");
    const QByteArray noise = "<p>vast</p><!-- 2 -->";
    const QByteArray edit = "<p>anders</p>";
    for (const bool ahead : {true, false}) {
        const QString how = ahead ? u"read ahead: "_s : u"looked at alone: "_s;
        QTest::newRow(qPrintable(how + u"noise"_s)) << ahead << noise << false << false;
        QTest::newRow(qPrintable(how + u"edit"_s)) << ahead << edit << false << true;
        QTest::newRow(qPrintable(how + u"row gone"_s)) << ahead << edit << true << false;
    }
}

void TestContent::storedTextAfterTheBytesChanged()
{
    // The stored text's digest is read only where the bytes changed: of the page's row as it is
    // then, whether the page's rows were read ahead in a batch or not.
    QFETCH(bool, ahead);
    QFETCH(QByteArray, now);
    QFETCH(bool, rowGone);
    QFETCH(bool, changed);
    cu::test::Sandbox s;
    const cu::test::ComparedBy comparedBy(u"tekst"_s);
    const QString dbPath = s.makeDatabase();
    QList<ContentComparison::Page> pages;
    for (int i = 0; i < 3; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        QVERIFY(cu::test::writeFile(s.path(naam), "<p>vast</p><!-- 1 -->"));
        pages.append({cu::test::addPage(dbPath, naam, s.dir() + u'/'), s.path(naam)});
    }
    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    QVERIFY(cu::test::lookedAtAndKept(**db, false, pages));
    QVERIFY(cu::test::writeFile(pages[1].path, now));

    ContentComparison inhoud(**db, false);
    if (ahead)
        inhoud.prefetch(pages);
    // Removed after the prefetch on purpose. If the look used a text digest remembered from the
    // batch, the edit would be reported as changed, while the row as it is now is gone.
    if (rowGone)
        QVERIFY(cu::db::ComparedTextStore(**db).remove(pages[1].id));
    for (const auto &p : std::as_const(pages)) {
        const auto looked = inhoud.look(p.id, p.path);
        // The reason exists only when the look failed, so the message tests the result before
        // asking it for an error.
        QVERIFY2(looked, looked ? "" : qPrintable(looked.error().reason));
        // Only page 1 was rewritten. Pages 0 and 2 must stay unchanged in every row, which shows
        // that the state of one page in the batch does not leak into its neighbours.
        QCOMPARE(looked->changed, p.id == pages[1].id && changed);
        QVERIFY(inhoud.keep());
    }
    const auto row = cu::db::ComparedTextStore(**db).find(pages[1].id);
    QVERIFY(row && *row);
    // After keep, the row holds the text of the current content in all cases, also when it was
    // removed before: "vast" for the noise, "anders" for the edit.
    QCOMPARE((*row)->sha256, QCryptographicHash::hash(now.startsWith("<p>vast") ? "vast" : "anders",
                                                      QCryptographicHash::Sha256));
}

// The moments are given in UTC and the texts as day, month, year, hour, minute, second in two
// digits each. 22 December 2026 13:05:33 UTC is 14:05:33 in Amsterdam and gives 221226140533.
void TestContent::timeText_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QString>("text"); // as a clock on the wall there showed it

    const auto at = [](int y, int mo, int d, int h, int mi, int sec) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, sec), Qt::UTC);
    };
    QTest::newRow("Amsterdam, winter")
        << QByteArray("Europe/Amsterdam") << at(2026, 12, 22, 13, 5, 33) << u"221226140533"_s;
    QTest::newRow("Amsterdam, last second before summer time")
        << QByteArray("Europe/Amsterdam") << at(2026, 3, 29, 0, 59, 59) << u"290326015959"_s;
    QTest::newRow("Amsterdam, first second of summer time")
        << QByteArray("Europe/Amsterdam") << at(2026, 3, 29, 1, 0, 0) << u"290326030000"_s;
    QTest::newRow("Amsterdam, 02:30 summer time, the first time")
        << QByteArray("Europe/Amsterdam") << at(2026, 10, 25, 0, 30, 0) << u"251026023000"_s;
    // This moment is an hour after the one in the row above, yet has the same text: 00:30 UTC at
    // two hours ahead and 01:30 UTC at one hour ahead both read 02:30 on the clock. The text alone
    // cannot tell the two apart.
    QTest::newRow("Amsterdam, 02:30 winter time, the second time")
        << QByteArray("Europe/Amsterdam") << at(2026, 10, 25, 1, 30, 0) << u"251026023000"_s;
    QTest::newRow("New York, end of the year")
        << QByteArray("America/New_York") << at(2000, 1, 1, 4, 59, 59) << u"311299235959"_s;
    // Fifteen minutes before the clocks go back by half an hour. The offset is still 11 hours, so
    // 14:45 UTC reads 01:45; with the winter offset of 10:30 it would read 01:15.
    QTest::newRow("Lord Howe, half-hour shift")
        << QByteArray("Australia/Lord_Howe") << at(2026, 4, 4, 14, 45, 0) << u"050426014500"_s;
    QTest::newRow("UTC, the epoch")
        << QByteArray("UTC") << at(1970, 1, 1, 0, 0, 0) << u"010170000000"_s;
    QTest::newRow("Kathmandu, 1999")
        << QByteArray("Asia/Kathmandu") << at(1999, 12, 31, 18, 14, 59) << u"311299235959"_s;
}

// Checks tijdTekst in two ways: against Qt's own conversion and against the text written out in
// the row. The second catches the case where both conversions go wrong together, for instance
// because the zone did not take effect.
void TestContent::timeText()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, utc);
    QFETCH(QString, text);
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library reads TZ when tzset is called; changing the variable alone need not reach
    // conversions that rely on zone data loaded before.
    tzset();
    const QString expected = utc.toLocalTime().toString(u"ddMMyyHHmmss"_s);
    const QString got = FilePageSource::tijdTekst(utc.toSecsSinceEpoch());
    // The old zone is put back before the comparisons, as a failing one returns at once.
    qputenv("TZ", before);
    tzset();
    QCOMPARE(got, expected);
    QCOMPARE(got, text);
}

// Each row names the moments around which the sweep runs, most of them the second at which a zone
// shifts. The noon in June 1960 is not near a summer time shift in Amsterdam, and 2100 lies far
// beyond the shifts that zone files usually list one by one.
void TestContent::timeTextOfEveryPage_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<qint64>>("moments"); // seconds since the epoch, UTC, swept around

    const auto at = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toSecsSinceEpoch();
    };
    QTest::newRow("Amsterdam") << QByteArray("Europe/Amsterdam")
                               << QList<qint64>{at(2026, 3, 29, 1, 0), at(2026, 10, 25, 1, 0),
                                                at(1916, 4, 30, 23, 40), at(1960, 6, 1, 12, 0),
                                                at(2100, 3, 28, 1, 0)};
    QTest::newRow("New York") << QByteArray("America/New_York")
                              << QList<qint64>{at(2026, 3, 8, 7, 0), at(2026, 11, 1, 6, 0),
                                               at(1918, 3, 31, 7, 0)};
    QTest::newRow("Lord Howe, half-hour shifts")
        << QByteArray("Australia/Lord_Howe")
        << QList<qint64>{at(2026, 4, 4, 15, 0), at(2026, 10, 3, 15, 30)};
    QTest::newRow("Kathmandu, a quarter-hour shift")
        << QByteArray("Asia/Kathmandu") << QList<qint64>{at(1985, 12, 31, 18, 30)};
    // A zone that counts leap seconds: the last of 2016 lies 26 seconds on.
    if (QFileInfo::exists(u"/usr/share/zoneinfo/right/UTC"_s))
        QTest::newRow("leap seconds")
            << QByteArray("right/Europe/Amsterdam") << QList<qint64>{at(2017, 1, 1, 0, 0) + 26};
    QTest::newRow("UTC") << QByteArray("UTC") << QList<qint64>{0, at(2026, 1, 2, 0, 0)};
}

// Sets the time of one file again and again, reads the page through FilePageSource and compares
// the time it reports with tijdTekst for the same second. A shift handled one second too early or
// too late shows up as a mismatch.
void TestContent::timeTextOfEveryPage()
{
    // The time of each page as the run measures it, page after page, is the one tijdTekst gives
    // for its second, across the shifts of the zone.
    QFETCH(QByteArray, zone);
    QFETCH(QList<qint64>, moments);
#ifndef Q_OS_UNIX
    QSKIP("sets the times of a file by utimensat");
#else
    cu::test::Sandbox s;
    auto db = cu::db::Database::open(s.makeDatabase());
    QVERIFY(db);
    QVERIFY(cu::test::writeFile(s.path(u"page.html"_s), "x"));
    const QByteArray name = QFile::encodeName(s.path(u"page.html"_s));
    cu::db::Page page;
    page.id = 1;
    page.locatie = s.dir() + u'/';
    page.naam = u"page.html"_s;

    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    QStringList wrong;
    {
        // One source serves the whole sweep, backwards in time as well when it goes on to the next
        // moment, so whatever it carries from one page to the next is tested too. It is made after
        // tzset and destroyed before the old zone returns.
        FilePageSource source(**db, cu::settings::CheckMode::ByTime, false);
        for (const qint64 moment : std::as_const(moments)) {
            // Sweeps two hours to both sides, in steps of 397 seconds far from the moment and of
            // one second close to it. From -7200 the coarse steps arrive at -451 and then -54;
            // from there every second up to +90 is tested, after which the coarse steps go on. The
            // fine part thus covers the shift itself on both sides.
            for (qint64 t = moment - 7200; t <= moment + 7200;
                 t += t < moment - 90 || t >= moment + 90 ? 397 : 1) {
                // The two entries are the access and the modification time; both are set to the
                // same second, without a fraction.
                const timespec times[2] = {{t, 0}, {t, 0}};
                QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
                const auto reading = source.read(page, {});
                QVERIFY(reading);
                // A file system may hold only part of the range: what it kept is what counts.
                struct stat st {
                };
                QCOMPARE(::stat(name.constData(), &st), 0);
                const QString want = FilePageSource::tijdTekst(qint64(st.st_mtime));
                // Mismatches are gathered instead of asserted here, so the sweep goes on past the
                // first one and shows whether a single second is off or a whole range.
                if (reading->time != want)
                    wrong << u"%1: %2, not %3"_s.arg(st.st_mtime).arg(reading->time, want);
            }
        }
    }
    qputenv("TZ", before);
    tzset();
    // Shows five mismatches at most: a wrong offset would otherwise fill the output with a line
    // for every step after the shift.
    QCOMPARE(wrong.mid(0, 5).join(u"; "), QString());
#endif
}

// What qCompress makes is a length in four bytes, most significant first, followed by a zlib
// stream. The rows break one part of that at a time. Content that cannot be used gives no value,
// while an empty page gives a value that is empty.
void TestContent::keptContent_data()
{
    QTest::addColumn<QByteArray>("vorige");
    QTest::addColumn<std::optional<QByteArray>>("content");

    const QByteArray text = pattern(70000);
    const QByteArray packed = qCompress(text);
    QByteArray lying = packed;
    // Byte 3 is the lowest byte of the length. 70000 is 0x00011170, so adding one to 0x70 gives
    // 70001 without a carry, and the stream itself stays intact: only the comparison of the two
    // lengths can find the lie.
    lying[3] = char(lying[3] + 1); // one byte more than the stream holds
    // A valid stream, refused for its size alone: 2 MiB of one letter shrink to very little, so
    // the size of the compressed column says nothing about what unpacking it would take.
    QByteArray huge = qCompress(QByteArray(2 * 1024 * 1024, 'x'));

    QTest::newRow("a page's text") << packed << std::optional(text);
    QTest::newRow("an empty page") << qCompress(QByteArray()) << std::optional(QByteArray());
    QTest::newRow("not compressed") << QByteArray("<p>plain</p>") << std::optional<QByteArray>();
    QTest::newRow("cut short") << packed.first(packed.size() / 2) << std::optional<QByteArray>();
    QTest::newRow("length that lies") << lying << std::optional<QByteArray>();
    QTest::newRow("more than is ever kept") << huge << std::optional<QByteArray>();
    // Too short even for the four bytes of the length. The size is given because the literal
    // consists of NUL bytes.
    QTest::newRow("three bytes") << QByteArray("\0\0\0", 3) << std::optional<QByteArray>();
}

void TestContent::keptContent()
{
    QFETCH(QByteArray, vorige);
    QFETCH(std::optional<QByteArray>, content);
    QCOMPARE(cu::check::keptContent(vorige), content);
}

// Damage to the kept content must cost no more than one diff: the change is still found, the
// reason is shown and logged, and after keep the next change can be shown again.
void TestContent::damagedKeptContent()
{
    cu::test::Sandbox s;
    cu::settings::instellingen().loggen = true;
    const QString dbPath = s.makeDatabase();
    const QString page = s.path(u"page.html"_s);
    QVERIFY(cu::test::writeFile(page, "<p>een</p>\n<p>twee</p>\n"));
    const qint64 id = cu::test::addPage(dbPath, u"page.html"_s, s.dir() + u'/');
    {
        auto db = cu::db::Database::open(dbPath);
        QVERIFY(db);
        QVERIFY(cu::test::lookedAtAndKept(**db, true, {{id, page}}));
    }
    // The kept content damaged on disk: its zlib stream overwritten halfway.
    cu::test::execSql(dbPath, u"UPDATE applicatie_inhoud SET vorige = "
                              "substr(vorige, 1, length(vorige) / 2) || X'DEADBEEFDEADBEEF'"_s);
    // The last byte block written into the column spoils only the content. The digest of the
    // previous bytes is untouched, and that is why the look below can still tell that the page
    // changed.
    QVERIFY(cu::test::writeFile(page, "<p>een</p>\n<p>drie</p>\n"));

    auto db = cu::db::Database::open(dbPath);
    QVERIFY(db);
    ContentComparison inhoud(**db, true);
    const auto changed = inhoud.look(id, page);
    QVERIFY(changed);
    QVERIFY(changed->changed);
    QCOMPARE(
        inhoud.shownChange(u"NL"_s),
        QStringList{u"De wijziging kan niet getoond worden: de bewaarde inhoud is beschadigd."_s});
    QCOMPARE(cu::test::logTexts(),
             QStringList{page + u": De wijziging kan niet getoond worden: de bewaarde inhoud "
                                "is beschadigd."_s});
    // Replaces the damaged content by the current one, with "drie". The diff at the end starts
    // from that line, which shows that the damage does not last beyond one round.
    QVERIFY(inhoud.keep());
    // The next change shows again.
    QVERIFY(cu::test::writeFile(page, "<p>een</p>\n<p>vier</p>\n"));
    ContentComparison next(**db, true);
    QVERIFY(next.look(id, page));
    QCOMPARE(next.shownChange(u"EN"_s), (QStringList{u"@@ -1,2 +1,2 @@"_s, u" <p>een</p>"_s,
                                                     u"-<p>drie</p>"_s, u"+<p>vier</p>"_s}));
}

// The expected value is the charset's name and the number of bytes to skip before the text, which
// is the length of the byte-order mark if that mark decided: 2 for UTF-16LE, 3 for UTF-8,
// otherwise 0. Names that came from the server keep the spelling the server used.
void TestContent::pageCharset_data()
{
    // The diff of the bytes and the compared text decide by one function; they differ where the
    // diff always read the bytes otherwise. "NAME/SKIP", "-" for no text.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("forBytes");
    QTest::addColumn<QByteArray>("forText");
    QTest::newRow("<meta> only for the text")
        << QByteArray("<meta charset=\"windows-1252\"><p>\x80</p>") << QByteArray()
        << QByteArray("-") << QByteArray("windows-1252/0");
    // The two rules rank the sources differently: the mark wins for the bytes, the server for the
    // text. The literal is in two parts because \xFE followed by a would be read as one longer
    // hexadecimal escape, and its size is given because it ends in a NUL.
    QTest::newRow("a UTF-16 mark over the server for the bytes")
        << QByteArray("\xFF\xFE"
                      "a\0",
                      4)
        << QByteArray("iso-8859-1") << QByteArray("UTF-16LE/2") << QByteArray("iso-8859-1/0");
    // The byte E9 followed by an exclamation mark is not valid UTF-8. The rule for the bytes
    // therefore falls back to ISO-8859-1, while the rule for the text keeps to what the server
    // said.
    QTest::newRow("the server's UTF-8 that lies")
        << QByteArray("caf\xe9!") << QByteArray("utf-8") << QByteArray("ISO-8859-1/0")
        << QByteArray("utf-8/0");
    QTest::newRow("a UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                                "caf\xc3\xa9")
                                  << QByteArray() << QByteArray("UTF-8/3") << QByteArray("UTF-8/3");
    QTest::newRow("the server's windows-1252")
        << QByteArray("caf\xe9 \x80") << QByteArray("windows-1252") << QByteArray("windows-1252/0")
        << QByteArray("windows-1252/0");
    // A name that no decoder knows is passed over, and the bytes, being valid UTF-8, decide for
    // themselves.
    QTest::newRow("an unknown charset") << QByteArray("caf\xc3\xa9") << QByteArray("x-nonsense")
                                        << QByteArray("UTF-8/0") << QByteArray("UTF-8/0");
    QTest::newRow("a NUL") << QByteArray("a\0b", 3) << QByteArray() << QByteArray("-")
                           << QByteArray("-");
}

void TestContent::pageCharset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, forBytes);
    QFETCH(QByteArray, forText);
    // Writes the result in the form of the rows, so that one comparison covers the name, the skip
    // and the absence of a charset.
    const auto shown = [](const std::optional<PageCharset> &c) {
        return c ? c->name + '/' + QByteArray::number(c->skip) : QByteArray("-");
    };
    QCOMPARE(shown(cu::check::pageCharset(bytes, server, CharsetRule::Bytes)), forBytes);
    QCOMPARE(shown(cu::check::pageCharset(bytes, server, CharsetRule::Text)), forText);
}

// Content is tried as UTF-8 first and as Latin-1 if that fails. A NUL makes it binary even in
// valid UTF-8; in Latin-1 the control characters of both ranges do so too, while tab, line ends
// and form feed are ordinary text.
void TestContent::pageText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII") << QByteArray("<p>a\tb</p>\r\n\f") << true << u"<p>a\tb</p>\r\n\f"_s;
    QTest::newRow("UTF-8 with its byte-order mark")
        << QByteArray("\xEF\xBB\xBFr\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC") << true
        << u"r\u00e9sum\u00e9 \u20ac"_s;
    // A0 is the first byte after the C1 range of 80 to 9F, so this row marks the accepted side of
    // the border that the byte 93 in the row with the quotes falls on the other side of.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9 na\xEFve \xA0") << true
                             << u"caf\u00e9 na\u00efve \u00a0"_s;
    QTest::newRow("NUL in UTF-8") << QByteArray("abc\0def", 7) << false << QString();
    QTest::newRow("C1 control, not UTF-8")
        << QByteArray("quote \x93here\x94") << false << QString();
    QTest::newRow("C0 control, not UTF-8") << QByteArray("caf\xE9\x01") << false << QString();
    QTest::newRow("empty") << QByteArray() << true << QString();
}

void TestContent::pageText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QFETCH(QString, expected);

    const auto got = cu::check::pageText(bytes);
    // Whether there is a text is checked before its value: an empty page is text with nothing in
    // it, not a page without text.
    QCOMPARE(got.has_value(), text);
    if (text)
        QCOMPARE(*got, expected);
}

// CR LF, LF and a lone CR each end one line, and an end that closes the text adds no empty line
// after it.
void TestContent::textLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("every line end")
        << u"a\r\nb\nc\rd"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("closing line end") << u"a\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    // Three line ends in a row, LF, CR LF and CR. Taking the CR and the LF in the middle as
    // separate ends would give four lines.
    QTest::newRow("empty lines") << u"\n\r\n\r"_s << QStringList{QString(), QString(), QString()};
    // The first CR stands alone and ends "a"; the second belongs to the LF and ends an empty line.
    QTest::newRow("CR CR LF") << u"a\r\r\nb"_s << QStringList{u"a"_s, QString(), u"b"_s};
}

void TestContent::textLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QStringList got;
    for (const QStringView line : cu::check::textLines(text))
        got << line.toString();
    QCOMPARE(got, lines);
}

void TestContent::unifiedDiff_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("diff");

    // Writes a list of lines as one literal with | between them. It cannot make an empty list,
    // since splitting an empty string gives one empty line; the rows that need no lines use
    // QStringList().
    const auto L = [](const char *s) { return QString::fromLatin1(s).split(u'|'); };

    QTest::newRow("same lines") << numbers(5) << numbers(5) << QStringList();
    QTest::newRow("one line, three of context, near the end")
        << numbers(10) << replaced(10, {5}) << L("@@ -3,7 +3,7 @@| 2| 3| 4|-5|+X| 6| 7| 8");
    QTest::newRow("far apart: two hunks") << numbers(30) << replaced(30, {3, 25})
                                          << L("@@ -1,7 +1,7 @@| 0| 1| 2|-3|+X| 4| 5| 6|"
                                               "@@ -23,7 +23,7 @@| 22| 23| 24|-25|+X| 26| 27| 28");
    // Between the changes lie 11 to 16, exactly the three lines of context after the first and the
    // three before the second. The hunks touch and become one of 3 + 1 + 6 + 1 + 3 = 14 lines.
    QTest::newRow("six lines between: one hunk")
        << numbers(30) << replaced(30, {10, 17})
        << L("@@ -8,14 +8,14 @@| 7| 8| 9|-10|+X| 11| 12| 13| 14| 15| 16|-17|+X| 18| 19| 20");
    // With one line more between them, the line "14" belongs to neither context and the hunks stay
    // apart: the first ends at "13", the second begins at "15".
    QTest::newRow("seven lines between: two hunks")
        << numbers(30) << replaced(30, {10, 18})
        << L("@@ -8,7 +8,7 @@| 7| 8| 9|-10|+X| 11| 12| 13|"
             "@@ -16,7 +16,7 @@| 15| 16| 17|-18|+X| 19| 20| 21");
    QTest::newRow("inserted at the start")
        << L("a|b|c|d|e|f") << L("N1|N2|a|b|c|d|e|f") << L("@@ -1,3 +1,5 @@|+N1|+N2| a| b| c");
    QTest::newRow("cut at the end")
        << L("a|b|c|d|e|f|g|h") << L("a|b|c|d|e") << L("@@ -3,6 +3,3 @@| c| d| e|-f|-g|-h");
    // A side without lines is written as 0,0: its start is 0, not 1, because there is no first
    // line to point at.
    QTest::newRow("from nothing") << QStringList() << L("a|b") << L("@@ -0,0 +1,2 @@|+a|+b");
    // A count of 1 is left out of the header, hence +1 and not +1,1.
    QTest::newRow("all replaced, one line after")
        << L("a|b") << L("c") << L("@@ -1,2 +1 @@|-a|-b|+c");
    QTest::newRow("deep inside, numbered from the file's start")
        << numbers(100) << replaced(100, {50})
        << L("@@ -48,7 +48,7 @@| 47| 48| 49|-50|+X| 51| 52| 53");
    QTest::newRow("a line repeated around the change")
        << L("a|a|a|b|a|a|a") << L("a|a|a|a|a|a") << L("@@ -1,7 +1,6 @@| a| a| a|-b| a| a| a");
    // The common head and tail overlap in the repeated line: each may claim it only once.
    QTest::newRow("the last line added again")
        << L("a|b") << L("a|b|b") << L("@@ -1,2 +1,3 @@| a| b|+b");
    QTest::newRow("one line, added again twice")
        << L("a|a") << L("a|a|a") << L("@@ -1,2 +1,3 @@| a| a|+a");
    QTest::newRow("one line, once less") << L("a|a|a") << L("a|a") << L("@@ -1,3 +1,2 @@| a| a|-a");
}

// The views point into the two lists fetched above, which live until the end of the function. An
// unchanged file must give a result that is there but holds no lines, so the presence of the
// result is checked apart from its content.
void TestContent::unifiedDiff()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, diff);
    const auto got = cu::check::unifiedDiff(views(before), views(after));
    QVERIFY(got);
    QCOMPARE(*got, diff);
}

// The previous content is either bytes or the reason why there are none, and the current content
// is absent when the file is too large. Each reason has its own sentence, in Dutch for the
// language NL in either case and in English for the others tested here.
void TestContent::shownChange_data()
{
    QTest::addColumn<Previous>("previous");
    QTest::addColumn<std::optional<QByteArray>>("current");
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QStringList>("lines");

    using Bytes = std::optional<QByteArray>;
    using cu::lang::ChangeNotShown;
    QTest::newRow("a change, in Dutch")
        << Previous("<p>een</p>\n<p>twee</p>\n") << Bytes("<p>een</p>\n<p>drie</p>\n") << u"nl"_s
        << QStringList{u"@@ -1,2 +1,2 @@"_s, u" <p>een</p>"_s, u"-<p>twee</p>"_s,
                       u"+<p>drie</p>"_s};
    // Each side is decoded on its own. The first line has different bytes before and after but the
    // same characters, so it appears as context and not as a change.
    QTest::newRow("Latin-1 before, UTF-8 after")
        << Previous("caf\xE9\nthee\n") << Bytes("caf\xC3\xA9\nkoffie\n") << u"EN"_s
        << QStringList{u"@@ -1,2 +1,2 @@"_s, u" caf\u00e9"_s, u"-thee"_s, u"+koffie"_s};
    // The bytes differ but the lines without their ends are equal, so the diff is empty. A
    // sentence says so, as an empty list would leave the warning without an explanation.
    QTest::newRow("only the line ends changed")
        << Previous("a\r\nb\r\n") << Bytes("a\nb\n") << u"EN"_s
        << QStringList{u"No line of the text changed."_s};
    QTest::newRow("nothing kept before")
        << Previous(std::unexpected(ChangeNotShown::NoPrevious)) << Bytes("a\n") << u"NL"_s
        << QStringList{
               u"De wijziging kan niet getoond worden: de vorige inhoud is niet bewaard."_s};
    QTest::newRow("kept content damaged")
        << Previous(std::unexpected(ChangeNotShown::Damaged)) << Bytes("a\n") << u"EN"_s
        << QStringList{u"The change cannot be shown: the kept content is damaged."_s};
    QTest::newRow("too large now")
        << Previous("a\n") << Bytes() << u"EN"_s
        << QStringList{u"The change cannot be shown: the file is larger than 1 MB."_s};
    // The size is given because the literal holds NUL bytes, which would otherwise end it; they
    // are also what makes the content binary.
    QTest::newRow("binary now, other language")
        << Previous("a\n") << Bytes(QByteArray("\x89PNG\r\n\0\0", 8)) << u"DE"_s
        << QStringList{u"The change cannot be shown: the file is not text."_s};

    // 150 lines replaced by 150 others: 301 lines of diff, 200 shown.
    QByteArray before, after;
    for (int i = 0; i < 150; ++i) {
        before += "old " + QByteArray::number(i) + '\n';
        after += "new " + QByteArray::number(i) + '\n';
    }
    // The 200 lines shown are the header, the 150 removed lines and the first 49 added ones. Of
    // the 301 lines that leaves 150 - 49 = 101, the number in the closing line, which itself is
    // not counted among the 200.
    QStringList cut{u"@@ -1,150 +1,150 @@"_s};
    for (int i = 0; i < 150; ++i)
        cut << u"-old %1"_s.arg(i);
    for (int i = 0; i < 49; ++i)
        cut << u"+new %1"_s.arg(i);
    // Both rows append their closing line to a copy of the list, so the Dutch sentence does not
    // end up in the English row.
    QTest::newRow("cut after 200 lines, Dutch")
        << Previous(before) << Bytes(after) << u"NL"_s
        << (QStringList(cut) << u"\u2026 101 regels weggelaten"_s);
    QTest::newRow("cut after 200 lines, English")
        << Previous(before) << Bytes(after) << u"EN"_s
        << (QStringList(cut) << u"\u2026 101 lines left out"_s);
}

void TestContent::shownChange()
{
    QFETCH(Previous, previous);
    QFETCH(std::optional<QByteArray>, current);
    QFETCH(QString, taal);
    QFETCH(QStringList, lines);
    QCOMPARE(cu::check::shownChange(previous, current, taal), lines);
}

// Tests two files of about a megabyte that ask for opposite outcomes: one with changes all over,
// where the search for a diff must give up, and one with a single change among a million lines,
// which must not be refused for its size.
void TestContent::diffBeyondItsBudget()
{
    // 500,000 one-letter lines (1 MB) each rewritten: no diff, but the line that says why.
    QByteArray before, after;
    // The letters before repeat every 26 lines, those after follow another step that shifts by one
    // every 26 lines. With so few different lines there are many chance matches and no long common
    // stretch, which makes the search for a shortest diff expensive.
    for (int i = 0; i < 500000; ++i) {
        before += char('a' + i % 26), before += '\n';
        after += char('a' + (i * 7 + i / 26) % 26), after += '\n';
    }
    QCOMPARE(cu::check::shownChange(Previous(before), after, u"EN"_s),
             QStringList{u"The change cannot be shown: too many changes to show."_s});
    QCOMPARE(
        cu::check::shownChange(Previous(before), after, u"NL"_s),
        QStringList{u"De wijziging kan niet getoond worden: te veel wijzigingen om te tonen."_s});

    // 1,000,000 empty lines with one changed: the change alone, numbered in the whole file.
    QByteArray empty(1000000, '\n'), one = empty;
    one.insert(600000, "x");
    QCOMPARE(cu::check::shownChange(Previous(empty), one, u"EN"_s),
             (QStringList{u"@@ -599998,7 +599998,7 @@"_s, u" "_s, u" "_s, u" "_s, u"-"_s, u"+x"_s,
                          u" "_s, u" "_s, u" "_s}));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc generates for the Q_OBJECT class, which is needed here because the class is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestContent)
#include "tst_content.moc"
