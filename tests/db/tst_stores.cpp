// The typed stores over a real database file: what each operation reads and writes, the rules
// of pages and recipients, and the operations that must happen whole or not at all.
#include "dbfixture.h"

#include "db/stores.h"

#include <QTest>

using namespace cu;
using namespace Qt::StringLiterals;
using test::TempDatabase;

namespace
{

// Makes every later delete (or update) of the table fail, as a failing disk would.
void refuse(TempDatabase &t, const char *what, const char *table)
{
    // The text in what lands right after BEFORE, so it can narrow the event: "UPDATE OF grootte"
    // fires only for updates that set that column. RAISE(ABORT) undoes the failing statement alone
    // and leaves an open transaction open, so undoing the earlier statements is left to the store.
    // The trigger's name is fixed, so a database can take one such call.
    const QByteArray sql = QByteArray("CREATE TRIGGER refuse BEFORE ") + what + " ON " + table +
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    // QCOMPARE returns from this helper only: after a failure the test is marked failed, but its
    // next lines still run.
    QCOMPARE(sqlite3_exec(t.db->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
}

// A page not yet stored: id 0 stands until the caller puts in the id that add() gave. The grootte
// of 12 is the value transactions() expects back after its first rollback.
db::Page page(const QString &naam)
{
    return db::Page{0,
                    naam,
                    u"/var/www/"_s,
                    u"http://www.example.org/"_s + naam,
                    QVariant(12),
                    QVariant(u"010203040506"_s),
                    u"NL"_s};
}

} // namespace

// Every slot makes a TempDatabase of its own, so no test depends on rows, triggers or limits that
// another one left.
class TestStores : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pagesRoundTrip()
    {
        TempDatabase t;
        db::PageStore pages(*t.db);
        db::Page a = page(u"a.html"_s);
        a.taal.reset();
        a.grootte = u"by hand"_s; // any text typed into the field
        a.id = pages.add(a).value();
        db::Page b = page(u"b.html"_s);
        b.id = pages.add(b).value();
        QVERIFY(b.id > a.id);

        // The page is read back by its id, so what is compared came from the database and not from
        // the struct that was added.
        const auto found = pages.find(a.id).value();
        QVERIFY(found.has_value());
        QCOMPARE(found->naam, a.naam);
        QCOMPARE(found->url, a.url);
        QCOMPARE(found->grootte, QVariant(u"by hand"_s));
        QVERIFY(!found->taal.has_value());
        // Asks the table itself: an empty text that find() turned into "no value" would pass the
        // check above, but is not NULL here.
        QCOMPARE(t.other("SELECT taal IS NULL FROM beschikbare_applicaties WHERE naam = 'a.html'"),
                 1);

        b.locatie = u"/srv/"_s;
        b.taal = u"EN"_s;
        QVERIFY(pages.update(b).has_value());
        const auto all = pages.list().value();
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[1].locatie, u"/srv/"_s);
        QCOMPARE(all[1].taal, std::optional<QString>(u"EN"_s));
        QCOMPARE(pages.lastId().value(), std::optional<qint64>(b.id));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(pages.rowids().value(), (std::vector<qint64>{a.id, b.id}));
        const auto row = pages.row(b.id).value();
        QVERIFY(row.has_value());
        QCOMPARE(row->id, std::optional<qint64>(b.id));
        QCOMPARE(row->page.locatie, u"/srv/"_s);
        QVERIFY(!pages.row(b.id + 1).value().has_value());

        // The lower bound is left out and the upper one included: with ids 1 and 2, list(1, 2, 10)
        // gives page 2 only. A caller can therefore pass the last id it saw to go on after it.
        const auto range = pages.list(a.id, b.id, 10).value();
        QCOMPARE(range.size(), size_t(1));
        QCOMPARE(range[0].id, b.id);

        QVERIFY(!pages.find(b.id + 1).value().has_value());
        db::Page gone = b;
        gone.id = b.id + 1;
        // For SQLite an UPDATE that matches no row is a success, so the store itself has to turn
        // "nothing changed" into this error.
        QCOMPARE(pages.update(gone).error().number, SQLITE_NOTFOUND);
        // An id is never given twice, not even after the last page went: a stale id finds nothing.
        QVERIFY(pages.remove(b.id).has_value());
        // With b gone, a has the highest id left. A plain rowid table would hand out the highest
        // id plus one, which can be b's old id again.
        QVERIFY(pages.add(page(u"c.html"_s)).value() > b.id);
        // An empty table is no error: the call succeeds and holds no id. The temporary database
        // lives until the end of the whole expression, so the store's reference to it stays valid.
        QVERIFY(!db::PageStore(*TempDatabase().db).lastId().value().has_value());
    }

    // A value the engine refuses to bind fails the call: it is not stored as a null.
    void refusedValueFails()
    {
        TempDatabase t;
        db::PageStore pages(*t.db);
        // Stored before the limit goes down, so that update() below has a real row it could spoil.
        const qint64 id = pages.add(page(u"a.html"_s)).value();
        // The limit belongs to this connection and counts bytes: the texts of 200 characters below
        // exceed it, and binding them gives SQLITE_TOOBIG.
        sqlite3_limit(t.db->handle(), SQLITE_LIMIT_LENGTH, 100);
        db::Page longer = page(QString(200, u'x'));
        longer.id = id;
        QCOMPARE(pages.update(longer).error().number, SQLITE_TOOBIG);
        QCOMPARE(pages.add(longer).error().number, SQLITE_TOOBIG);
        QCOMPARE(db::RecipientStore(*t.db).add(id, QString(200, u'x')).error().number,
                 SQLITE_TOOBIG);
        // A parameter whose bind failed stays NULL, and the statement would still run if the
        // result were ignored. This count would then find the row of the update or of the add.
        QCOMPARE(t.other("SELECT count(*) FROM beschikbare_applicaties WHERE naam IS NULL"), 0);
        QCOMPARE(t.other("SELECT count(*) FROM te_waarschuwen_gebruikers"), 0);
    }

    // The measurements of a batch are stored all together, or not at all.
    void measurementsWholeOrNone()
    {
        TempDatabase t;
        db::PageStore pages(*t.db);
        const qint64 a = pages.add(page(u"a.html"_s)).value();
        const qint64 b = pages.add(page(u"b.html"_s)).value();
        const db::Measurement rows[] = {{a, 100, u"111111111111"_s},
                                        {b + 10, 5, u"222222222222"_s}, // removed meanwhile
                                        {b, 200, u"333333333333"_s}};
        // An id without a page is skipped and does not fail the batch: the rows before and after
        // it are both stored.
        QVERIFY(pages.store(rows).has_value());
        QCOMPARE(pages.find(a).value()->grootte, QVariant(qint64(100)));
        QCOMPARE(pages.find(b).value()->datum, QVariant(u"333333333333"_s));

        refuse(t, "UPDATE OF grootte", "beschikbare_applicaties");
        const db::Measurement later[] = {{a, 1, u"444444444444"_s}, {b, 2, u"555555555555"_s}};
        QVERIFY(!pages.store(later).has_value());
        // These are still the sizes of the first batch; neither 1 nor 2 was kept.
        QCOMPARE(t.other("SELECT group_concat(grootte) FROM beschikbare_applicaties"),
                 u"100,200"_s);
    }

    // A page goes with its recipients, in one transaction.
    void removePageWithRecipients()
    {
        TempDatabase t;
        db::PageStore pages(*t.db);
        db::RecipientStore recipients(*t.db);
        const qint64 gone = pages.add(page(u"gone.html"_s)).value();
        const qint64 kept = pages.add(page(u"kept.html"_s)).value();
        recipients.add(gone, u"een@example.org"_s).value();
        recipients.add(gone, u"twee@example.org"_s).value();
        recipients.add(kept, u"drie@example.org"_s).value();

        // Rows for both pages in the content table, put in by plain SQL. For ids 1 and 2 the
        // values read (1, x'00'), (2, x'01').
        const QByteArray content = "INSERT INTO applicatie_inhoud (applicatieID, sha256) VALUES (" +
                                   QByteArray::number(gone) + ", x'00'), (" +
                                   QByteArray::number(kept) + ", x'01')";
        QCOMPARE(sqlite3_exec(t.db->handle(), content.constData(), nullptr, nullptr, nullptr),
                 SQLITE_OK);

        QVERIFY(pages.remove(gone).has_value());
        QVERIFY(!pages.find(gone).value().has_value());
        QCOMPARE(t.other("SELECT group_concat(applicatieID) FROM applicatie_inhoud"), kept);
        QVERIFY(recipients.ofPage(gone).value().empty());
        QCOMPARE(recipients.ofPage(kept).value().size(), size_t(1));

        // A failure in the second delete leaves the page as well as its recipients.
        refuse(t, "DELETE", "te_waarschuwen_gebruikers");
        // The trigger fires once for each row to be deleted, so this fails only because kept still
        // has a recipient.
        QVERIFY(!pages.remove(kept).has_value());
        QVERIFY(pages.find(kept).value().has_value());
        QCOMPARE(recipients.ofPage(kept).value().size(), size_t(1));
    }

    // A recipient is reached only together with its own page.
    void recipientsBelongToTheirPage()
    {
        TempDatabase t;
        db::RecipientStore recipients(*t.db);
        // No pages 7 and 8 exist here: the store takes a recipient without looking for its page.
        // The one of page 8 is added between the two of page 7, so the ids of page 7 are not
        // consecutive.
        const qint64 first = recipients.add(7, u"een@example.org"_s).value();
        const qint64 other = recipients.add(8, u"ander@example.org"_s).value();
        const qint64 second = recipients.add(7, u"twee@example.org"_s).value();

        const auto of7 = recipients.ofPage(7).value();
        QCOMPARE(of7.size(), size_t(2));
        QCOMPARE(of7[0].id, first);
        QCOMPARE(of7[1].mailnaam, u"twee@example.org"_s);
        QCOMPARE(recipients.idsOfPage(7).value(), (std::vector<qint64>{first, second}));
        // Page 7 has two recipients but is listed once. The first argument is an excluded lower
        // bound, so asking from 7 leaves only 8.
        QCOMPARE(recipients.pagesWithRecipients(0, 100).value(), (std::vector<qint64>{7, 8}));
        QCOMPARE(recipients.pagesWithRecipients(7, 100).value(), (std::vector<qint64>{8}));

        QVERIFY(recipients.find(first, 7).value().has_value());
        QVERIFY(!recipients.find(other, 7).value().has_value());
        // The id exists, but under page 8. A change that finds no row is an error, while the
        // removal below that finds none succeeds.
        QCOMPARE(recipients.setAddress(other, 7, u"stolen@example.org"_s).error().number,
                 SQLITE_NOTFOUND);
        QVERIFY(recipients.remove(other, 7).has_value()); // removes nothing
        QCOMPARE(recipients.find(other, 8).value()->mailnaam, u"ander@example.org"_s);

        QVERIFY(recipients.setAddress(second, 7, u"nieuw@example.org"_s).has_value());
        QCOMPARE(recipients.find(second, 7).value()->mailnaam, u"nieuw@example.org"_s);
        QVERIFY(recipients.remove(first, 7).has_value());
        QCOMPARE(recipients.ofPage(7).value().size(), size_t(1));
    }

    // A transaction rolls back unless committed; one begun inside another is a savepoint, whose
    // rollback takes back only its own part.
    void transactions()
    {
        TempDatabase t;
        db::PageStore pages(*t.db);
        db::Page p = page(u"a.html"_s);
        p.id = pages.add(p).value();
        // Writes through the same connection as the transactions below, so each call falls inside
        // whichever one is open.
        const auto setSize = [&](int size) {
            p.grootte = size;
            QVERIFY(pages.update(p).has_value());
        };
        {
            // The block sets the lifetime: tx is destroyed at its end without a commit, and that
            // takes the 1 back to 12.
            db::Transaction tx(*t.db);
            QVERIFY(tx.begun().has_value());
            setSize(1);
        }
        QCOMPARE(t.other("SELECT grootte FROM beschikbare_applicaties"), 12);
        {
            db::Transaction tx(*t.db);
            setSize(2);
            {
                db::Transaction inner(*t.db);
                QVERIFY(inner.begun().has_value());
                setSize(3);
                QCOMPARE(pages.find(p.id).value()->grootte, QVariant(qint64(3)));
            }
            // The end of the inner block undid the 3 only; the outer transaction is still open
            // with its own 2, which the commit then keeps.
            QCOMPARE(pages.find(p.id).value()->grootte, QVariant(qint64(2)));
            QVERIFY(tx.commit().has_value());
        }
        QCOMPARE(t.other("SELECT grootte FROM beschikbare_applicaties"), 2);

        // Another program holds the write lock: the transaction says it did not begin, and so
        // does its commit.
        sqlite3 *holder = nullptr;
        QCOMPARE(
            sqlite3_open_v2(t.path.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // IMMEDIATE takes the write lock at once; a plain BEGIN would take none before its first
        // write.
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Without a wait the attempt below fails at once instead of retrying while the lock is
        // held.
        t.db->setBusyWait(std::chrono::milliseconds(0));
        {
            db::Transaction tx(*t.db);
            QCOMPARE(tx.begun().error().number, SQLITE_BUSY);
            QCOMPARE(tx.commit().error().number, SQLITE_BUSY);
        }
        sqlite3_close(holder);
    }

    // The texts: read from the last row under a key, written to the first.
    void textsByKey()
    {
        TempDatabase t;
        db::TextStore texts(*t.db);
        QVERIFY(texts.text(u"NL1"_s).value()->startsWith(u"Beste lezer,\r\n"_s));
        QVERIFY(!texts.text(u"DE1"_s).value().has_value());
        // False means that no row has this key. Nothing is inserted, so the count stays at the
        // four texts a new database has.
        QCOMPARE(texts.setText(u"DE1"_s, u"Hallo"_s).value(), false);
        QCOMPARE(t.other("SELECT count(*) FROM boodschappen"), 4);

        // A key may occur twice. The new row gets the higher id, which makes it the last under
        // NL1.
        QCOMPARE(sqlite3_exec(t.db->handle(),
                              "INSERT INTO boodschappen (sleutel, tekst) VALUES ('NL1', 'tweede')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QCOMPARE(texts.text(u"NL1"_s).value(), std::optional<QString>(u"tweede"_s));
        QCOMPARE(texts.setText(u"NL1"_s, u"eerste"_s).value(), true);
        QCOMPARE(t.other("SELECT tekst FROM boodschappen WHERE sleutel = 'NL1' ORDER BY id"),
                 u"eerste"_s);
        // Writing changed the first row and reading takes the last, so with a doubled key the new
        // text is not what text() returns.
        QCOMPARE(texts.text(u"NL1"_s).value(), std::optional<QString>(u"tweede"_s));
    }
};

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
