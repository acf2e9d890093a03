// The page walk driven alone: a scripted page source and a recording change handler stand in for
// the files and for the warning dispatch, so what the walk hands over, in what order, and what it
// does with a handler that waits or stops are seen apart from any mail.
#include "app/runtime.h"
#include "check/pagechange.h"
#include "check/pagewalk.h"
#include "db/database.h"
#include "db/stores.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"
#include "support/fixtures.h"

#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;
using cu::check::ChangedPage;
using cu::check::ChangeHandler;
using cu::check::FoundChange;
using cu::check::PageReading;
using cu::check::PendingRow;

namespace
{

constexpr auto kStoredTime = "010100000000";

// Reads each page as the script has it, by name: the length found (the time is always kNewTime),
// and the verdict and digest where the script gives them.
class ScriptedSource final : public cu::check::PageSource
{
public:
    static constexpr auto kNewTime = "020200000000";

    bool reads(const cu::db::Page &page) const override { return page.naam.startsWith(prefix); }
    QString where(const cu::db::Page &page) const override { return u"/pages/"_s + page.naam; }
    void readAhead(const std::vector<cu::db::Page> &pages) override { note(u"ahead"_s, pages); }
    bool readFurther(const std::vector<cu::db::Page> &pages) override
    {
        note(u"further"_s, pages);
        return readsFurther;
    }

    std::map<QString, qint64> lengths;
    std::map<QString, std::pair<PageReading::Verdict, QByteArray>> verdicts;
    QStringList read_;
    QString prefix;             // it reads the pages whose names begin so
    bool readsFurther = false;  // it reads the pages after a batch ahead
    QStringList *log = nullptr; // what it is handed and reads, as "ahead first-last (count)"

protected:
    std::expected<PageReading, QString> measure(const cu::db::Page &page,
                                                const std::function<void()> &) override
    {
        read_ << page.naam;
        if (log)
            *log << prefix + u" read "_s + page.naam;
        last_ = page.naam;
        PageReading reading;
        reading.length = lengths.at(page.naam);
        reading.time = QString::fromLatin1(kNewTime);
        if (const auto it = verdicts.find(page.naam); it != verdicts.end())
            std::tie(reading.verdict, reading.digest) = it->second;
        return reading;
    }
    QStringList shownChange(const QString &language) override
    {
        return {u"change of "_s + last_ + u" in "_s + language};
    }
    std::expected<void, cu::db::Error> keep() override { return {}; }
    bool keepsNothing() const override { return true; }

private:
    void note(const QString &what, const std::vector<cu::db::Page> &pages)
    {
        if (!log)
            return;
        *log << prefix + u' ' + what + u' ' +
                    (pages.empty() ? u"none"_s
                                   : pages.front().naam + u'-' + pages.back().naam + u" ("_s +
                                         QString::number(pages.size()) + u')');
    }

    QString last_;
};

// Records what it is handed; what it does with each page is the test's.
class RecordingHandler final : public ChangeHandler
{
public:
    bool pagesAhead(qint64 after, qint64 upTo) override
    {
        ahead.emplace_back(after, upTo);
        return true;
    }
    After changed(const ChangedPage &page, FoundChange &found, PendingRow &row) override
    {
        pages.push_back(page);
        shown << found.shownChange(page.language);
        return onChange ? onChange(page, row) : (row.store(), After::Continue);
    }
    void eventsRan() override { ++events; }

    std::function<After(const ChangedPage &, PendingRow &)> onChange;
    std::vector<ChangedPage> pages;
    std::vector<std::pair<qint64, qint64>> ahead;
    QStringList shown; // what the change found showed, asked while each page was in hand
    int events = 0;
};

struct Walk {
    Walk()
    {
        db = std::move(*cu::db::Database::open(dbPath));
        auto &s = cu::settings::instellingen();
        s.controle = cu::settings::CheckMode::BySize;
        s.verschil = true;
        s.loggen = true;
        cu::lang::ZetTaal(u"NL"_s, nullptr);
    }
    ~Walk() { cu::resetProgramEnded(); }

    // A page whose row holds length 1.
    qint64 add(const QString &naam, qint64 found, const QString &taal = u"NL"_s)
    {
        source.lengths[naam] = found;
        return cu::test::addPage(dbPath, naam, u"/pages/"_s, u"http://example.org/"_s + naam, 1,
                                 QString::fromLatin1(kStoredTime), taal);
    }
    void run()
    {
        cu::check::PageWalk(*db, cu::settings::instellingen().controle, {&source}, handler, counts)
            .run();
    }
    QVariant stored(qint64 id) { return cu::db::PageStore(*db).find(id).value()->grootte; }
    QStringList names() const
    {
        QStringList out;
        for (const ChangedPage &p : handler.pages)
            out << p.where;
        return out;
    }

    cu::test::Sandbox sb;
    QString dbPath = sb.makeDatabase();
    std::unique_ptr<cu::db::Database> db;
    ScriptedSource source;
    RecordingHandler handler;
    cu::check::RunCounts counts;
};

} // namespace

class TestPageWalk final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only changed pages are handed over, in stored order, each with the change its source found
    // while it is in hand, and without recipients: the walk knows none. The row of a page the
    // handler does not store keeps its values.
    void handsOverChangedPagesInOrder()
    {
        Walk w;
        const qint64 same = w.add(u"same.html"_s, 1);
        const qint64 warned = w.add(u"warned.html"_s, 5, u"EN"_s);
        const qint64 alone = w.add(u"alone.html"_s, 7);
        cu::test::addRecipient(w.dbPath, warned, u"b@example.org"_s);
        w.handler.onChange = [&](const ChangedPage &page, PendingRow &row) {
            if (page.id == warned)
                row.store();
            return ChangeHandler::After::Continue;
        };
        w.run();

        QCOMPARE(w.source.read_, (QStringList{u"same.html"_s, u"warned.html"_s, u"alone.html"_s}));
        QCOMPARE(w.names(), (QStringList{u"/pages/warned.html"_s, u"/pages/alone.html"_s}));
        const ChangedPage &first = w.handler.pages[0];
        QCOMPARE(first.id, warned);
        QCOMPARE(first.url, u"http://example.org/warned.html"_s);
        QCOMPARE(first.language, u"EN"_s);
        QCOMPARE(first.changeId, u"1\n010100000000\n5\n020200000000"_s);
        for (const ChangedPage &p : w.handler.pages)
            QVERIFY(p.recipients.empty() && p.change.isEmpty());
        QCOMPARE(w.handler.shown,
                 (QStringList{u"change of warned.html in EN"_s, u"change of alone.html in NL"_s}));
        // The pages ahead, once for the one batch.
        QCOMPARE(w.handler.ahead, (std::vector<std::pair<qint64, qint64>>{
                                      {std::numeric_limits<qint64>::min(), alone}}));

        QCOMPARE(w.stored(same), QVariant(qlonglong(1)));
        QCOMPARE(w.stored(warned), QVariant(qlonglong(5)));
        QCOMPARE(w.stored(alone), QVariant(qlonglong(1))); // changed again next run
        QCOMPARE(w.counts.checked, 3);
        QCOMPARE(w.counts.changed, 2);
        QCOMPARE(w.handler.events, 0);
    }

    // The source's verdict decides where it gave one; a measurement alone is compared with the
    // row by the check mode. A digest found goes into what identifies the change.
    void verdictOfTheSource_data()
    {
        using V = PageReading::Verdict;
        QTest::addColumn<int>("verdict");
        QTest::addColumn<qint64>("found"); // the length found; the row holds 1
        QTest::addColumn<bool>("handed");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("firstSight");
        QTest::newRow("by row, same") << int(V::ByRow) << qint64(1) << false << true << 0;
        QTest::newRow("by row, other") << int(V::ByRow) << qint64(5) << true << true << 0;
        QTest::newRow("unchanged") << int(V::Unchanged) << qint64(5) << false << false << 0;
        QTest::newRow("same") << int(V::Same) << qint64(5) << false << true << 0;
        QTest::newRow("first sight") << int(V::FirstSight) << qint64(5) << false << true << 1;
        QTest::newRow("changed") << int(V::Changed) << qint64(1) << true << true << 0;
    }
    void verdictOfTheSource()
    {
        QFETCH(int, verdict);
        QFETCH(qint64, found);
        QFETCH(bool, handed);
        QFETCH(bool, stored);
        QFETCH(int, firstSight);
        Walk w;
        const qint64 id = w.add(u"p.html"_s, found);
        w.source.verdicts[u"p.html"_s] = {PageReading::Verdict(verdict), QByteArray("\x01\xab")};
        w.run();
        QCOMPARE(w.handler.pages.size(), size_t(handed ? 1 : 0));
        if (handed)
            QCOMPARE(w.handler.pages[0].changeId,
                     u"1\n010100000000\n"_s + QString::number(found) + u"\n020200000000\n01ab"_s);
        // The new time is stored, unless the source knows the row holds the page as it is.
        const cu::db::Page row = cu::db::PageStore(*w.db).find(id).value().value();
        QCOMPARE(row.datum.toString() == QString::fromLatin1(ScriptedSource::kNewTime), stored);
        QCOMPARE(w.counts.checked, 1);
        QCOMPARE(w.counts.changed, handed ? 1 : 0);
        QCOMPARE(w.counts.firstSight, firstSight);
    }

    // What a source keeps of a read is asked of that reading: of an earlier one, or another
    // source's, nothing is shown and nothing kept.
    void sourceAnswersItsLastReadingOnly()
    {
        Walk w;
        w.add(u"a.html"_s, 5);
        w.add(u"b.html"_s, 5);
        const auto pages = cu::db::PageStore(*w.db).list(0, 10, 10).value();
        cu::check::PageSource &source = w.source;
        const auto a = source.read(pages.at(0), {}).value();
        QCOMPARE(source.shownChange(a, u"NL"_s), QStringList{u"change of a.html in NL"_s});
        QVERIFY(source.keep(a));
        const auto b = source.read(pages.at(1), {}).value();
        QVERIFY(source.shownChange(a, u"NL"_s).isEmpty());
        QVERIFY(!source.keepsNothing(a));
        const auto refused = source.keep(a);
        QVERIFY(!refused && refused.error().is(cu::Error::Source::Sqlite, SQLITE_MISUSE));
        ScriptedSource other;
        cu::check::PageSource &another = other;
        QVERIFY(another.shownChange(b, u"NL"_s).isEmpty());
        QVERIFY(!another.keep(b));
        QCOMPARE(source.shownChange(b, u"EN"_s), QStringList{u"change of b.html in EN"_s});
        QVERIFY(source.keepsNothing(b));
    }

    // A handler that waited: the walk reads the pages after it afresh, so a row the windows
    // changed meanwhile is compared as it is now, and no page is handed over twice.
    void readsAfreshAfterAWait()
    {
        Walk w;
        w.add(u"a.html"_s, 5);
        const qint64 b = w.add(u"b.html"_s, 5);
        w.add(u"c.html"_s, 5);
        w.handler.onChange = [&](const ChangedPage &page, PendingRow &row) {
            row.store();
            row.commit(); // before the wait, as the handler must
            if (page.where != u"/pages/a.html"_s)
                return ChangeHandler::After::Continue;
            // Meanwhile b's row was edited to what the source will find.
            cu::db::Page edited = cu::db::PageStore(*w.db).find(b).value().value();
            edited.grootte = qlonglong(5);
            if (!cu::db::PageStore(*w.db).update(edited))
                qFatal("cannot edit the row");
            return ChangeHandler::After::Waited;
        };
        w.run();

        QCOMPARE(w.names(), (QStringList{u"/pages/a.html"_s, u"/pages/c.html"_s}));
        QCOMPARE(w.source.read_, (QStringList{u"a.html"_s, u"b.html"_s, u"c.html"_s}));
        QCOMPARE(w.counts.changed, 2);
    }

    // A source that reads the pages after a batch ahead is handed them before the walk looks at
    // the batch, and each page once; one that does not is handed its pages when their turn comes.
    // After a wait both are handed the pages after the warned one afresh. Every page is read
    // once.
    void readsTheNextBatchAhead()
    {
        Walk w;
        cu::test::execSql(w.dbPath, u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1"
                                    " FROM n WHERE i < 2099) INSERT INTO beschikbare_applicaties"
                                    " (naam, locatie, URL, grootte, datum, taal) SELECT CASE WHEN"
                                    " i % 1000 = 500 THEN 'r' ELSE 'p' END || printf('%04d', i),"
                                    " '/pages/', '', 1, '010100000000', 'NL' FROM n"_s);
        QStringList log;
        ScriptedSource own; // reads the r pages
        own.prefix = u"r"_s;
        w.source.prefix = u"p"_s;
        w.source.readsFurther = true;
        for (ScriptedSource *source : {&own, &w.source}) {
            source->log = &log;
            for (int i = 0; i < 2100; ++i)
                source->lengths[(i % 1000 == 500 ? u"r"_s : u"p"_s) +
                                u"%1"_s.arg(i, 4, 10, QLatin1Char('0'))] = 1;
        }
        w.source.lengths[u"p1200"_s] = 5;
        w.handler.onChange = [](const ChangedPage &, PendingRow &row) {
            row.store();
            row.commit();
            return ChangeHandler::After::Waited;
        };
        cu::check::PageWalk(*w.db, cu::settings::CheckMode::BySize, {&own, &w.source}, w.handler,
                            w.counts)
            .run();

        QCOMPARE(w.names(), QStringList{u"/pages/p1200"_s});
        QStringList handed;
        QStringList read = own.read_ + w.source.read_;
        for (const QString &line : std::as_const(log))
            if (!line.contains(u" read "_s))
                handed << line;
        QCOMPARE(handed, (QStringList{
                             u"r ahead r0500-r0500 (1)"_s,
                             u"p ahead p0000-p0999 (999)"_s,
                             u"r further r1500-r1500 (1)"_s,
                             u"p further p1000-p1999 (999)"_s,
                             u"r ahead r1500-r1500 (1)"_s,
                             u"r further none"_s,
                             u"p further p2000-p2099 (100)"_s,
                             u"r ahead r1500-r1500 (1)"_s,
                             u"p ahead p1201-p2099 (898)"_s,
                         }));
        // In its turn: the first batch looked at, the second read further ahead.
        QCOMPARE(log.indexOf(u"r ahead r1500-r1500 (1)"_s), log.indexOf(u"p read p0999"_s) + 1);
        QCOMPARE(read.size(), 2100);
        read.removeDuplicates();
        QCOMPARE(read.size(), 2100);
    }

    // A stop asked for while a page is handled ends the walk after that page; the rows decided
    // so far are stored, the pages after it are not read.
    void stopsAfterThePage()
    {
        Walk w;
        const qint64 a = w.add(u"a.html"_s, 5);
        const qint64 b = w.add(u"b.html"_s, 5);
        w.handler.onChange = [](const ChangedPage &, PendingRow &row) {
            row.store();
            cu::noteStopSignal();
            return ChangeHandler::After::Continue;
        };
        w.run();

        QCOMPARE(w.source.read_, QStringList{u"a.html"_s});
        QCOMPARE(w.names(), QStringList{u"/pages/a.html"_s});
        QCOMPARE(w.stored(a), QVariant(qlonglong(5)));
        QCOMPARE(w.stored(b), QVariant(qlonglong(1)));
    }

    // The row stored by the handler and committed before a wait is on the disk while it waits.
    void committedBeforeTheWait()
    {
        Walk w;
        const qint64 a = w.add(u"a.html"_s, 5);
        QVariant duringWait;
        w.handler.onChange = [&](const ChangedPage &, PendingRow &row) {
            row.store();
            row.commit();
            // Another connection, as a second program would see the file.
            auto other = cu::db::Database::open(w.dbPath);
            duringWait = cu::db::PageStore(**other).find(a).value()->grootte;
            return ChangeHandler::After::Waited;
        };
        w.run();
        QCOMPARE(duringWait, QVariant(qlonglong(5)));
    }
};

QTEST_GUILESS_MAIN(TestPageWalk)
#include "tst_pagewalk.moc"
