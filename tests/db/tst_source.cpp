// The translation of record-set sources and criteria: only table names and the known criteria
// pass, and numbers leave as values, never as SQL text.
#include "db/source.h"

#include <QTest>

using namespace cu::db::detail;
using namespace Qt::StringLiterals;

// Checks parseSource and parseCriteria as plain functions from text to a parsed result, with no
// database involved. Rows of texts are fed in, and a refusal shows as a result without a value.
// Accepted sources and refused ones have separate tables, while criteria mixes both and marks a
// refusal with column -1. Columns are given by position in their table, so a change in column
// order would have to be followed here. The declaration lets Table be stored in the data tables.
Q_DECLARE_METATYPE(cu::db::detail::Table)

namespace
{

// The rows below fill %1 with a bad value and keep the rest of the text the same, so they differ
// from each other in the value alone.
const QString kAllRecipientsQuery =
    QStringLiteral("SELECT * FROM te_waarschuwen_gebruikers WHERE applicatieID = %1");

} // namespace

class TestSource : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void acceptedSources_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Table>("table");
        QTest::addColumn<std::vector<int>>("columns");

        // Seven positions, one per column of the page table. The other two tables have three, 0 to
        // 2.
        QTest::newRow("pages") << u"beschikbare_applicaties"_s << Table::Applicaties
                               << std::vector<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("recipients table")
            << u"te_waarschuwen_gebruikers"_s << Table::Gebruikers << std::vector<int>{0, 1, 2};
        QTest::newRow("messages") << u"boodschappen"_s << Table::Boodschappen
                                  << std::vector<int>{0, 1, 2};
    }
    void acceptedSources()
    {
        QFETCH(QString, text);
        QFETCH(Table, table);
        QFETCH(std::vector<int>, columns);

        const auto src = parseSource(text);
        // Must come before src is dereferenced: on a refusal the test returns here.
        QVERIFY(src.has_value());
        QCOMPARE(src->table, table);
        QCOMPARE(src->columns, columns);
        // A bare table name carries no condition, so the whole table is meant.
        QVERIFY(!src->filterColumn.has_value());
    }

    void refusedSources_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("always true") << kAllRecipientsQuery.arg(u"1 OR 1=1"_s);
        // Begins with a table name that is accepted by itself, so the parser has to match the text
        // to its end and not just the start.
        QTest::newRow("second statement") << u"beschikbare_applicaties; DROP TABLE boodschappen"_s;
        QTest::newRow("comment") << kAllRecipientsQuery.arg(u"1 --"_s);
        QTest::newRow("quoted value") << kAllRecipientsQuery.arg(u"'1'"_s);
        QTest::newRow("fraction") << kAllRecipientsQuery.arg(u"1.5"_s);
        // A minus directly before the digits is a number in criteria, as in -4 below. With a blank
        // between them it is not.
        QTest::newRow("blank after minus") << kAllRecipientsQuery.arg(u"- 1"_s);
        // Twenty digits, more than a 64-bit integer holds (its largest value has nineteen). It
        // must be refused and not cut down to some other id.
        QTest::newRow("too large") << kAllRecipientsQuery.arg(u"99999999999999999999"_s);
        // Leaves the condition ending after the equals sign.
        QTest::newRow("no number") << kAllRecipientsQuery.arg(QString());
        QTest::newRow("subquery") << kAllRecipientsQuery.arg(u"(SELECT 1)"_s);
        QTest::newRow("other column")
            << u"SELECT * FROM te_waarschuwen_gebruikers WHERE mailID = 1"_s;
        // The shape of the recipients query with an id as value, but on the page table, for which
        // it is not accepted.
        QTest::newRow("other table")
            << u"SELECT * FROM beschikbare_applicaties WHERE applicatieID = 1"_s;
        QTest::newRow("single parentheses")
            << u"SELECT te_waarschuwen_gebruikers.applicatieID, te_waarschuwen_gebruikers.mailnaam "
               "From te_waarschuwen_gebruikers WHERE (te_waarschuwen_gebruikers.applicatieID=1)"_s;
        // A table that exists in every SQLite file, which shows that names are matched against a
        // fixed set and not against what the file contains.
        QTest::newRow("unknown table") << u"sqlite_master"_s;
        // The name without brackets is accepted above. Brackets belong to columns in criteria, not
        // to tables.
        QTest::newRow("bracketed table") << u"[boodschappen]"_s;
        QTest::newRow("two tables") << u"boodschappen beschikbare_applicaties"_s;
        QTest::newRow("empty") << QString();
    }
    void refusedSources()
    {
        QFETCH(QString, text);
        QVERIFY(!parseSource(text).has_value());
    }

    void criteria_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Table>("table");
        // One column serves as both the expected position and the verdict: 0 or higher means
        // accepted.
        QTest::addColumn<int>("column"); // -1: refused
        QTest::addColumn<qint64>("value");
        QTest::newRow("page id") << u"[applicatieID] = 12"_s << Table::Applicaties << 0
                                 << qint64(12);
        // mailID is the third column of the recipients, hence position 2.
        QTest::newRow("recipient id") << u"[mailID] = 3"_s << Table::Gebruikers << 2 << qint64(3);
        // The minus sign is part of the number, and applicatieID has position 0 in this table as
        // well as in the pages.
        QTest::newRow("negative") << u"[applicatieID] = -4"_s << Table::Gebruikers << 0
                                  << qint64(-4);
        // The same text as the recipient id above, now refused: a column counts only for the table
        // it is searched in.
        QTest::newRow("column of another table")
            << u"[mailID] = 3"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("always true")
            << u"[applicatieID] = 2 OR 1=1"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("text value") << u"[naam] = 'x'"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("no brackets")
            << u"applicatieID = 2"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("not a number")
            << u"[applicatieID] = abc"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("other operator")
            << u"[applicatieID] > 2"_s << Table::Applicaties << -1 << qint64(0);
        QTest::newRow("empty") << QString() << Table::Applicaties << -1 << qint64(0);
    }
    void criteria()
    {
        QFETCH(QString, text);
        QFETCH(Table, table);
        QFETCH(int, column);
        QFETCH(qint64, value);
        const auto c = parseCriteria(text, table);
        // Compares the verdict in both directions, so a text wrongly accepted fails just like one
        // wrongly refused.
        QCOMPARE(c.has_value(), column >= 0);
        // Refused rows have no result to look into, and the 0 in their value column is a filler
        // that is not compared.
        if (c) {
            QCOMPARE(c->column, column);
            QCOMPARE(c->value, value);
        }
    }
};

// No application object is created, as the parsing of text needs none.
QTEST_APPLESS_MAIN(TestSource)
#include "tst_source.moc"
