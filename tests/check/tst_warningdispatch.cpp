// The warning dispatch driven alone: no walk, a composer that gives one warning per recipient and
// a pending row that records what is done with it, against an SMTP peer on loopback.
#include "app/runtime.h"
#include "check/composer.h"
#include "check/warningdispatch.h"
#include "db/database.h"
#include "lang/teksten.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"
#include "support/fixtures.h"
#include "support/smtppeer.h"

#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using cu::check::ChangedPage;
using cu::check::Warning;

namespace
{

class NoList final : public cu::ProgressList
{
public:
    void addLine(const QString &) override {}
    void setVisible(bool) override {}
};

// The change a source found: what it shows, and how often it was asked.
class ScriptedChange final : public cu::check::FoundChange
{
public:
    QStringList shownChange(const QString &language) override
    {
        ++asked;
        return {u"change in "_s + language};
    }
    int asked = 0;
};

class OnePerRecipient final : public cu::check::WarningComposer
{
public:
    void textsMayHaveChanged() override {}
    std::vector<Warning> compose(const ChangedPage &page, cu::check::PendingRow &) override
    {
        composed.push_back(page);
        std::vector<Warning> out;
        for (const auto &r : page.recipients)
            out.push_back({r.mailnaam,
                           u"Gewijzigd"_s,
                           u"text"_s,
                           page.id,
                           0,
                           {},
                           QString::number(page.id) + u"."_s + r.mailnaam + u"@test"_s});
        return out;
    }
    std::vector<Warning> gathered() override { return {}; }
    std::vector<ChangedPage> composed;
};

// Gathers every page: after the walk one warning, whose pages are counted when let go.
class OneGathered final : public cu::check::WarningComposer
{
public:
    void textsMayHaveChanged() override {}
    std::vector<Warning> compose(const ChangedPage &, cu::check::PendingRow &) override
    {
        return {};
    }
    std::vector<Warning> gathered() override
    {
        return {{u"a@example.org"_s, u"Gewijzigd"_s, u"text"_s, 7, 0, {3}, u"gathered@test"_s}};
    }
    void handedOn(const Warning &) override { ++handedOn_; }
    int handedOn_ = 0;
};

// A row the test does not look at.
class NoRow final : public cu::check::PendingRow
{
public:
    std::expected<void, cu::db::Error> begin() override { return {}; }
    void store() override {}
    void giveUp() override {}
    void commit() override {}
};

// Records, in order, what the dispatch does with the row, and what the peer had taken by then.
class RecordingRow final : public cu::check::PendingRow
{
public:
    explicit RecordingRow(cu::test::SmtpPeer &peer) : peer_(peer) {}
    std::expected<void, cu::db::Error> begin() override
    {
        calls << note(u"begin"_s);
        return {};
    }
    void store() override { calls << note(u"store"_s); }
    void giveUp() override { calls << note(u"giveUp"_s); }
    void commit() override { calls << note(u"commit"_s); }
    QStringList calls;

private:
    QString note(const QString &call) const
    {
        return call + u"@"_s + QString::number(peer_.connections());
    }
    cu::test::SmtpPeer &peer_;
};

// A dispatch through the composer given, over a fresh database, mailing an SMTP peer on loopback
// (domain and sender of example.org, Dutch, logging on). The run begins at start(), with the
// settings the test set by then.
template <class Composer> struct Rig {
    Rig()
    {
        sb.pump.setStep(250);
        auto &s = cu::settings::instellingen();
        s.mailserver = peer.address();
        s.domain = u"example.org"_s;
        s.afzender = u"webmaster@example.org"_s;
        s.loggen = true;
        cu::lang::ZetTaal(u"NL"_s, nullptr);
    }
    cu::check::WarningDispatch &start()
    {
        dispatch.emplace(*db, list, mail, composer, cu::check::MessageIds(*db), counts);
        dispatch->start();
        return *dispatch;
    }

    cu::test::Sandbox sb;
    QString dbPath = sb.makeDatabase();
    std::unique_ptr<cu::db::Database> db = std::move(*cu::db::Database::open(dbPath));
    cu::test::SmtpPeer peer;
    NoList list;
    cu::mail::MailTransport mail{list};
    Composer composer;
    cu::check::RunCounts counts;
    std::optional<cu::check::WarningDispatch> dispatch;
};

} // namespace

class TestWarningDispatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { cu::resetProgramEnded(); }

    // Without the queue the row is committed before the first connection (a kill while the
    // dispatch waits loses nothing stored) and stored only once every warning of the page has
    // its outcome; with it, the row is stored with the queued warnings before any connection.
    void rowAfterTheOutcomes_data()
    {
        using B = cu::test::SmtpPeer::Behaviour;
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<bool>("wachtrij");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("queued");
        QTest::newRow("delivered") << int(B::Normal) << false << 2 << 0 << 0;
        QTest::newRow("refused") << int(B::RefuseRcpt) << false << 0 << 2 << 0;
        QTest::newRow("deferred, no queue") << int(B::DeferRcpt) << false << 0 << 2 << 0;
        QTest::newRow("deferred, queue") << int(B::DeferRcpt) << true << 0 << 0 << 2;
    }
    void rowAfterTheOutcomes()
    {
        QFETCH(int, behaviour);
        QFETCH(bool, wachtrij);
        QFETCH(int, sent);
        QFETCH(int, lost);
        QFETCH(int, queued);
        Rig<OnePerRecipient> rig;
        rig.peer.setBehaviours(
            {cu::test::SmtpPeer::Behaviour(behaviour), cu::test::SmtpPeer::Behaviour(behaviour)});
        cu::settings::instellingen().wachtrij = wachtrij;
        cu::check::WarningDispatch &dispatch = rig.start();

        ChangedPage page;
        page.id = cu::test::addPage(rig.dbPath, u"p.html"_s, u"/pages/"_s);
        page.where = u"/pages/p.html"_s;
        cu::test::addRecipient(rig.dbPath, page.id, u"a@example.org"_s);
        cu::test::addRecipient(rig.dbPath, page.id, u"b@example.org"_s);
        RecordingRow row(rig.peer);
        ScriptedChange found;
        QVERIFY(dispatch.pagesAhead(0, page.id));
        dispatch.changed(page, found, row);
        dispatch.finish();

        QCOMPARE(rig.peer.connections(), 2);
        const QString storedAt = wachtrij ? u"store@0"_s : u"store@2"_s;
        QCOMPARE(row.calls.value(0), wachtrij ? u"begin@0"_s : u"commit@0"_s);
        QVERIFY(row.calls.contains(storedAt));
        for (const QString &call : std::as_const(row.calls))
            QVERIFY2(!call.startsWith(u"store"_s) || call == storedAt, qPrintable(call));
        // Committed after its last store.
        QCOMPARE(row.calls.last(), wachtrij ? u"commit@0"_s : u"commit@2"_s);
        QVERIFY(!row.calls.contains(u"giveUp@0"_s) && !row.calls.contains(u"giveUp@2"_s));
        QCOMPARE(rig.counts.sent, sent);
        QCOMPARE(rig.counts.lost, lost);
        QCOMPARE(rig.counts.queued, queued);
    }
    // The dispatch looks up what a warning needs: the page's recipients in stored order (none
    // for a page the pages ahead said has none, without asking), and the change, of the source
    // and only when somebody is to see it (verschil). After events ran, the pages ahead are
    // looked up again: a recipient added meanwhile is warned.
    void looksUpWhatAWarningNeeds_data()
    {
        QTest::addColumn<bool>("verschil");
        QTest::addColumn<bool>("eventsRan");
        QTest::newRow("change shown") << true << false;
        QTest::newRow("change not shown") << false << false;
        QTest::newRow("events ran") << true << true;
    }
    void looksUpWhatAWarningNeeds()
    {
        QFETCH(bool, verschil);
        QFETCH(bool, eventsRan);
        Rig<OnePerRecipient> rig;
        auto &s = cu::settings::instellingen();
        s.verschil = verschil;
        cu::check::WarningDispatch &dispatch = rig.start();
        s.verschil = !verschil; // read once, at the start of the run

        const qint64 warned = cu::test::addPage(rig.dbPath, u"warned.html"_s, u"/pages/"_s);
        const qint64 alone = cu::test::addPage(rig.dbPath, u"alone.html"_s, u"/pages/"_s);
        cu::test::addRecipient(rig.dbPath, warned, u"b@example.org"_s);
        cu::test::addRecipient(rig.dbPath, warned, u"a@example.org"_s);
        QVERIFY(dispatch.pagesAhead(0, alone));
        // Added after the pages ahead were looked up.
        cu::test::addRecipient(rig.dbPath, alone, u"c@example.org"_s);
        if (eventsRan)
            dispatch.eventsRan();
        for (const qint64 id : {warned, alone}) {
            ChangedPage page;
            page.id = id;
            page.language = u"EN"_s;
            ScriptedChange found;
            NoRow row;
            dispatch.changed(page, found, row);
            const QStringList change = rig.composer.composed.back().change;
            QCOMPARE(found.asked, int(!change.isEmpty()));
        }

        QCOMPARE(rig.composer.composed.size(), size_t(2));
        const auto &first = rig.composer.composed[0].recipients;
        QCOMPARE(first.size(), size_t(2));
        QCOMPARE(first[0].mailnaam, u"b@example.org"_s);
        QCOMPARE(first[1].mailnaam, u"a@example.org"_s);
        QCOMPARE(rig.composer.composed[0].change,
                 verschil ? QStringList{u"change in EN"_s} : QStringList());
        QCOMPARE(rig.composer.composed[1].recipients.size(), size_t(eventsRan ? 1 : 0));
        QCOMPARE(rig.composer.composed[1].change.isEmpty(), !(eventsRan && verschil));
    }

    // The transaction that queues the gathered warnings cannot begin (another program holds the
    // lock until just after): a failure that shows, and nothing of it done on its own; the
    // pages wait where they were.
    void gatheredWithoutItsTransaction()
    {
        Rig<OneGathered> rig;
        rig.db->setBusyWait(std::chrono::milliseconds(1000));
        cu::settings::instellingen().wachtrij = true;
        cu::check::WarningDispatch &dispatch = rig.start();

        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open_v2(rig.dbPath.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QDateTime start = rig.sb.clock.exact();
        // Let go once the begin gave up, before anything after it asks for the lock.
        rig.sb.pump.onPass = [&](int) {
            if (holder && start.msecsTo(rig.sb.clock.exact()) >= 1250) {
                sqlite3_close(holder);
                holder = nullptr;
            }
        };
        dispatch.finish();
        rig.sb.pump.onPass = nullptr;
        if (holder)
            sqlite3_close(holder);

        QCOMPARE(cu::test::logTexts(), QStringList{u"wachtrij: database is locked"_s});
        QCOMPARE(int(cu::exitStatus()), 4);
        QCOMPARE(cu::test::rows(rig.dbPath, u"wachtrij"_s), QList<cu::test::Row>{});
        QCOMPARE(rig.composer.handedOn_, 0);
        QCOMPARE(rig.peer.connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWarningDispatch)
#include "tst_warningdispatch.moc"
