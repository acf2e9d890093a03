// Record sets on a real database file: moves, finding, adding, editing, deleting, and what the
// live and the snapshot kinds see of writes made elsewhere.
#include "dbfixture.h"

#include <QTest>

using namespace cu;
using namespace Qt::StringLiterals;
using db::SetKind;
using test::TempDatabase;

// Drives db::RecordSet over a fresh TempDatabase in each test, checking what the set itself
// reports and, where the file matters, what t.other reads back over another connection. Tests that
// must hold for the live and the snapshot kind take the kind from a data table, and the
// declaration here lets SetKind travel through the QVariants of that table. Rows go in before the
// set is opened, because a set fixes its rows at that moment. Writes follow one order: Edit or
// AddNew, then setField, then Update, and the result of Update tells whether anything was stored.
Q_DECLARE_METATYPE(cu::db::SetKind)

namespace
{

// A bare table name opens the whole table. The tests address its fields by position: 0 is the id
// the engine assigns, 1 is naam and 4 is grootte.
const QString kPages = u"beschikbare_applicaties"_s;

// The set over the recipients of one page, every column.
std::unique_ptr<cu::db::RecordSet> recipientsOf(TempDatabase &t, qint64 page,
                                                SetKind kind = SetKind::Updatable)
{
    auto rs = t.db->openRecipientsOf(page, kind);
    // QVERIFY cannot be used here, since it leaves the function with a plain return and this one
    // must return a set. qFatal ends the whole run instead of handing back nothing.
    if (!rs)
        qFatal("cannot open the recipients of a page");
    // The move is required: *rs is an lvalue holding a unique_ptr, which cannot be copied out.
    return std::move(*rs);
}

// Shared data table for tests that run once per kind. The column name must stay equal to the one
// in QFETCH(SetKind, kind), as Qt Test looks it up by that text at run time.
void addKindRows()
{
    QTest::addColumn<SetKind>("kind");
    QTest::newRow("updatable") << SetKind::Updatable;
    QTest::newRow("snapshot") << SetKind::Snapshot;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus _data fills that test's
// table beforehand, and the test then runs once per row.
class TestRecordSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void movesAtBothEnds_data() { addKindRows(); }
    void movesAtBothEnds()
    {
        QFETCH(SetKind, kind);
        TempDatabase t;
        for (const char *n : {"a.html", "b.html", "c.html"})
            t.addPage(QLatin1String(n));
        auto rs = t.set(kPages, kind);

        QVERIFY(!rs->bof() && !rs->eof());
        QCOMPARE(rs->field(1).toString(), u"a.html"_s); // a new set stands on its first row
        // Going back from the first row reaches a place before it, where bof holds, eof does not,
        // and fields read null. A second step back does not go further, so one MoveNext is enough
        // to stand on a.html again.
        rs->MovePrevious();
        QVERIFY(rs->bof() && !rs->eof());
        QVERIFY(rs->field(1).isNull());
        rs->MovePrevious(); // stays before the first
        rs->MoveNext();
        QCOMPARE(rs->field(1).toString(), u"a.html"_s);
        rs->MoveLast();
        QCOMPARE(rs->RecordCount(), 3);
        QCOMPARE(rs->field(1).toString(), u"c.html"_s);
        // The same at the other end: one step past c.html gives eof, a second changes nothing, and
        // a single MovePrevious returns to c.html.
        rs->MoveNext();
        QVERIFY(rs->eof() && !rs->bof());
        QVERIFY(rs->field(1).isNull());
        rs->MoveNext(); // stays after the last
        rs->MovePrevious();
        QCOMPARE(rs->field(1).toString(), u"c.html"_s);
        rs->MoveFirst();
        QCOMPARE(rs->field(1).toString(), u"a.html"_s);
        QCOMPARE(rs->fieldCount(), 7);
        // With seven columns the valid indexes are 0 to 6. One past either end gives a null value,
        // not a failure.
        QVERIFY(rs->field(7).isNull() && rs->field(-1).isNull());

        rs->Close();
        // A closed set looks like an empty one, with both ends true at once, so a loop that runs
        // until eof stops.
        QVERIFY(rs->bof() && rs->eof());
        QVERIFY(rs->field(1).isNull());
    }

    void emptySet_data() { addKindRows(); }
    void emptySet()
    {
        QFETCH(SetKind, kind);
        TempDatabase t;
        // Tries both ways of opening an empty set: the whole page table without rows, and the
        // recipients of page 1, of which there are none.
        for (const bool pages : {true, false}) {
            auto rs = pages ? t.set(kPages, kind) : recipientsOf(t, 1, kind);
            // Both flags together mean there are no rows. A set with rows has at most one of them
            // true, as movesAtBothEnds shows.
            QVERIFY(rs->bof() && rs->eof());
            rs->MoveFirst();
            rs->MoveNext();
            // No move may clear either flag here, or a loop until eof would start working on a row
            // that does not exist.
            QVERIFY(rs->bof() && rs->eof());
            rs->MovePrevious();
            rs->MoveLast();
            QVERIFY(rs->bof() && rs->eof());
            QCOMPARE(rs->RecordCount(), 0);
            QVERIFY(rs->field(0).isNull());
            // Without a current row Delete returns an error, so a caller can tell it from a
            // deletion that happened.
            QVERIFY(!rs->Delete().has_value());
        }
    }

    // The page delete removes the recipients by Delete and MoveNext until EOF.
    void deleteThenMoveNext()
    {
        TempDatabase t;
        const qint64 page = t.addPage(u"a.html"_s);
        const qint64 other = t.addPage(u"b.html"_s);
        for (const char *m : {"1@x", "2@x", "3@x", "4@x"})
            t.addRecipient(page, QLatin1String(m));
        t.addRecipient(other, u"keep@x"_s);

        {
            auto rs = recipientsOf(t, page);
            // The set holds 1@x to 4@x. After deleting 2@x the position stays at the gap: MoveNext
            // gives 3@x, not 4@x, and MovePrevious then passes over the gap to 1@x.
            rs->MoveNext(); // on 2@x
            QVERIFY(rs->Delete().has_value());
            QVERIFY(rs->field(1).isNull()); // the deleted row is no longer current
            rs->MoveNext();
            QCOMPARE(rs->field(1).toString(), u"3@x"_s);
            rs->MovePrevious();
            QCOMPARE(rs->field(1).toString(), u"1@x"_s);
        }
        // Opened anew, the set holds the three recipients left: 1@x, 3@x and 4@x.
        auto rs = recipientsOf(t, page);
        QCOMPARE(rs->fieldCount(), 3);
        // The loop relies on Delete not moving on by itself. If it did, the MoveNext after it
        // would skip every second recipient and leave some behind.
        while (!rs->eof()) {
            QVERIFY(rs->Delete().has_value());
            rs->MoveNext();
        }
        // One row must remain, the one of the other page, which proves that the deletes stayed
        // within the page the set was opened for.
        QCOMPARE(t.other("SELECT count(*) FROM te_waarschuwen_gebruikers").toInt(), 1);
        QCOMPARE(t.other("SELECT mailnaam FROM te_waarschuwen_gebruikers").toString(), u"keep@x"_s);
    }

    void findFirst_data()
    {
        QTest::addColumn<SetKind>("kind");
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QString>("found"); // empty: nothing found
        // Six criteria for two kinds make twelve rows, named after the kind so that a failure
        // tells which one broke.
        for (auto [kind, name] : {std::pair{SetKind::Updatable, "updatable"},
                                  std::pair{SetKind::Snapshot, "snapshot"}}) {
            // Streams the kind and returns the row, so the caller adds criteria and found. The
            // values must come in the order of the addColumn calls.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s %s", name, what) << kind;
            };
            // Ids in a new file count from 1, so a.html, b.html and c.html have 1, 2 and 3, and id
            // 2 is b.html.
            row("hit") << u"[applicatieID] = 2"_s << u"b.html"_s;
            row("hit on a size") << u"[grootte] = 500"_s << u"c.html"_s;
            row("miss") << u"[applicatieID] = 999"_s << QString();
            // The criteria must be refused as a whole. Run as a condition, it would be true for
            // all rows and stop at the first one, a.html.
            row("always true") << u"[applicatieID] = 2 OR 1=1"_s << QString();
            // mailID is a column of the recipients table, not of the pages, so nothing is found.
            row("unknown column") << u"[mailID] = 2"_s << QString();
            row("no brackets") << u"applicatieID = 2"_s << QString();
        }
    }
    void findFirst()
    {
        QFETCH(SetKind, kind);
        QFETCH(QString, criteria);
        QFETCH(QString, found);
        TempDatabase t;
        for (const char *n : {"a.html", "b.html", "c.html"})
            t.addPage(QLatin1String(n));
        // Comes before the set is opened, because a snapshot would not show a size written later.
        t.other("UPDATE beschikbare_applicaties SET grootte = 500 WHERE naam = 'c.html'");

        auto rs = t.set(kPages, kind);
        // Standing on the second row makes the later check meaningful: a failed search that jumped
        // to the first or last row would no longer show b.html.
        rs->MoveNext(); // stands on b.html
        if (!found.isEmpty()) {
            rs->MoveFirst();
            QVERIFY(rs->FindFirst(criteria));
            QVERIFY(!rs->NoMatch());
            QCOMPARE(rs->field(1).toString(), found);
            return;
        }
        QVERIFY(!rs->FindFirst(criteria));
        QVERIFY(rs->NoMatch());
        QCOMPARE(rs->field(1).toString(), u"b.html"_s); // position unchanged
        // What the screens do next without looking at NoMatch must not touch the row there.
        rs->Edit();
        // After a failed search the set refuses writes although b.html is still current. Otherwise
        // the screens would change or delete a page nobody asked for.
        rs->setField(1, u"changed"_s);
        QVERIFY(!rs->Update().has_value());
        QVERIFY(!rs->Delete().has_value());
        // The pattern takes names of one character before .html. Renaming b.html to "changed" or
        // deleting it would both bring the count down to 2.
        QCOMPARE(t.other("SELECT count(*) FROM beschikbare_applicaties WHERE naam LIKE '_.html'")
                     .toInt(),
                 3);
        rs->MoveFirst(); // a move makes the set writable again
        QVERIFY(rs->FindFirst(u"[applicatieID] = 1"_s));
    }

    void addNewAndTypes()
    {
        TempDatabase t;
        auto rs = t.set(kPages);
        rs->AddNew();
        rs->setField(1, u"index.html"_s);
        // Text goes in, but the number comes back as a LongLong, because the column turns text
        // that looks like a number into one.
        rs->setField(4, u"1234"_s); // as typed in the size field
        // The leading zero is the point: stored as a number, this value would come back without
        // it.
        rs->setField(5, u"010203040506"_s);
        QVERIFY(rs->Update().has_value());
        // The set that added the row shows it at its end.
        QCOMPARE(rs->RecordCount(), 1);
        // Update does not promise to stand on the added row, so the test moves there before
        // reading it.
        rs->MoveLast();
        QCOMPARE(rs->field(1).toString(), u"index.html"_s);

        auto back = t.set(kPages, SetKind::Snapshot);
        QVERIFY(back->field(0).toLongLong() > 0); // assigned by the engine
        QCOMPARE(back->field(4).typeId(), QMetaType::LongLong);
        QCOMPARE(back->field(4).toLongLong(), 1234);
        QCOMPARE(back->field(5).toString(), u"010203040506"_s); // digits stay text
        // Fields not set between AddNew and Update are stored as null, not as empty text or zero.
        QVERIFY(back->field(2).isNull());
        QVERIFY(back->field(6).isNull());

        // Ids are never reused, even after the last row was deleted.
        const qint64 first = back->field(0).toLongLong();
        // The set still stands on the added row after MoveLast, so this empties the table.
        // Numbering from the highest id present would then give the same id again.
        QVERIFY(rs->Delete().has_value());
        QVERIFY(t.addPage(u"next.html"_s) > first);
    }

    void editWritesOnlyItsRow()
    {
        TempDatabase t;
        t.addPage(u"a.html"_s);
        t.addPage(u"b.html"_s);
        auto rs = t.set(kPages);
        rs->MoveNext();
        rs->Edit();
        // Edit starts from the stored values, so fields that are not set keep what they had.
        QCOMPARE(rs->field(1).toString(), u"b.html"_s);
        rs->setField(4, 77);
        rs->setField(6, QVariant()); // a null can be written
        QVERIFY(rs->Update().has_value());
        QCOMPARE(rs->field(4).toInt(), 77);
        QVERIFY(rs->field(6).isNull());
        // Counts a.html, which keeps its null size and its NL. An update that reached all rows
        // would give it size 77 and bring the count to 0.
        QCOMPARE(t.other("SELECT count(*) FROM beschikbare_applicaties WHERE grootte IS NULL "
                         "AND taal = 'NL'")
                     .toInt(),
                 1);
        // Update uses up the pending Edit, so a second call has nothing to store and reports an
        // error.
        QVERIFY(!rs->Update().has_value()); // no Edit pending
    }

    void snapshotAndLiveSeeWritesElsewhere()
    {
        TempDatabase t;
        t.addPage(u"a.html"_s);
        t.addPage(u"b.html"_s);
        // Both sets are opened before the writes below, with a.html and b.html as their rows.
        auto snap = t.set(kPages, SetKind::Snapshot);
        auto live = t.set(kPages);

        // Through another set of this connection, and through another connection.
        auto writer = t.set(kPages);
        // The writer is a new set and so stands on its first row, a.html.
        writer->Edit();
        writer->setField(1, u"renamed.html"_s);
        QVERIFY(writer->Update().has_value());
        t.other("DELETE FROM beschikbare_applicaties WHERE naam = 'b.html'");
        t.addPage(u"later.html"_s);

        QCOMPARE(snap->field(1).toString(), u"a.html"_s);
        // The live set reads the current row again from the file, while the snapshot keeps the
        // values from when it was opened.
        QCOMPARE(live->field(1).toString(), u"renamed.html"_s);
        snap->MoveNext();
        live->MoveNext();
        QCOMPARE(snap->field(1).toString(), u"b.html"_s);
        for (int i = 0; i < 7; ++i)
            QVERIFY(live->field(i).isNull()); // deleted meanwhile: all nulls, no failure
        QCOMPARE(snap->RecordCount(), 2);
        // The live set still counts b.html, deleted by now, and does not count later.html: its
        // list of rows was fixed at open.
        QCOMPARE(live->RecordCount(), 2); // rows added elsewhere are not part of the set

        // Storing a row that vanished says so.
        live->Edit();
        // The set still stands on b.html. Edit and setField report nothing, and only Update finds
        // that no row is left to write, with SQLITE_NOTFOUND.
        live->setField(4, 1);
        const auto stored = live->Update();
        QVERIFY(!stored.has_value());
        QCOMPARE(stored.error().number, SQLITE_NOTFOUND);

        // On a snapshot these calls pass without a word, so a caller must look at the result of
        // Update or Delete, where SQLITE_READONLY appears.
        snap->AddNew();
        snap->Edit();
        snap->setField(1, u"x"_s);
        QCOMPARE(snap->Update().error().number, SQLITE_READONLY);
        QCOMPARE(snap->Delete().error().number, SQLITE_READONLY);
        // renamed.html and later.html are left, so the refused snapshot calls changed nothing.
        QCOMPARE(t.other("SELECT count(*) FROM beschikbare_applicaties").toInt(), 2);
    }

    void recipientsOfAPage()
    {
        TempDatabase t;
        const qint64 page = t.addPage(u"a.html"_s);
        t.addRecipient(page, u"one@x"_s);
        // Lies between the two wanted recipients, so the set must filter by page and not just take
        // a run of rows.
        t.addRecipient(page + 1, u"other@x"_s);
        t.addRecipient(page, u"two@x"_s);
        auto rs = recipientsOf(t, page, SetKind::Snapshot);
        QCOMPARE(rs->fieldCount(), 3);
        QStringList names;
        for (; !rs->eof(); rs->MoveNext()) {
            QCOMPARE(rs->field(0).toLongLong(), page);
            names << rs->field(1).toString();
        }
        QCOMPARE(names, (QStringList{u"one@x"_s, u"two@x"_s}));

        // The wider condition would make recipients of all pages editable through one set. It is
        // refused at opening, before any row is read.
        const auto refused = t.db->openRecordset(
            u"SELECT * FROM te_waarschuwen_gebruikers WHERE applicatieID = 1 OR 1=1"_s,
            SetKind::Updatable);
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().number, SQLITE_ERROR);
    }

    void transactions()
    {
        TempDatabase t;
        t.addPage(u"a.html"_s);
        auto rs = t.set(kPages);
        // Writes through the set, which stands on the one page. A failing QVERIFY leaves just the
        // lambda, not the test around it.
        const auto setSize = [&](int size) {
            rs->Edit();
            rs->setField(4, size);
            QVERIFY(rs->Update().has_value());
        };
        {
            // The destructor rolls back when commit was not called, so the end of the block is
            // what undoes the size.
            db::Transaction tx(*t.db);
            setSize(1);
        } // not committed
        QVERIFY(t.other("SELECT grootte FROM beschikbare_applicaties").isNull());
        {
            db::Transaction tx(*t.db);
            setSize(2);
            {
                db::Transaction inner(*t.db);
                setSize(3);
                QCOMPARE(rs->field(4).toInt(), 3);
            } // only the inner part rolls back
            // The set must not hold on to the 3 it showed before. It reads the row again and finds
            // the 2 of the outer transaction.
            QCOMPARE(rs->field(4).toInt(), 2);
            // Another set of this connection writes the row the set stands on.
            auto writer = t.set(kPages);
            writer->Edit();
            writer->setField(4, 4);
            QVERIFY(writer->Update().has_value());
            // The write of the other set shows at once, although rs has not moved and nothing is
            // committed yet.
            QCOMPARE(rs->field(4).toInt(), 4);
            QVERIFY(tx.commit().has_value());
        }
        // The other connection sees 4, the last value written before the commit, and not the 2 or
        // the rolled-back 3.
        QCOMPARE(t.other("SELECT grootte FROM beschikbare_applicaties").toInt(), 4);
        // Outside a transaction a write by another connection shows without a move.
        t.other("UPDATE beschikbare_applicaties SET grootte = 5");
        QCOMPARE(rs->field(4).toInt(), 5);
    }
};

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
