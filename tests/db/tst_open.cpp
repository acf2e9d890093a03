// Opening the database file, its failures, sharing it with other connections, and the creation
// tool.
#include "dbfixture.h"

#include "db/schema.h"
#include "lang/teksten.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include <optional>

using namespace cu;
using namespace Qt::StringLiterals;
using test::TempDatabase;

namespace
{

// Runs SQL over a connection of its own, past the stores and their checks; several statements may
// stand in one string, parted by semicolons. A failed QCOMPARE returns from this helper only: the
// test counts as failed, but the caller goes on with its next line.
void rawExec(const QString &path, const char *sql)
{
    sqlite3 *h = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty file
    // behind.
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
}

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs the tool as a separate process, so that its exit status and both output streams are seen as
// a user's shell would see them.
ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(CU_DB_TOOL), args);
    // False as well when the tool could not be started. No test expects -1, so either case shows
    // up as a wrong exit code.
    if (!p.waitForFinished(30000))
        return {-1, {}, {}};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The state of the file or its folder that openFailures builds before it opens the database;
// NoSeparator leaves the file whole and spoils only the path.
enum class Setup {
    Missing,
    Directory,
    NotSqlite,
    EmptyFile,
    MissingTable,
    ColumnOrder,
    NoSeparator,
    Locked,
    ReadOnly,
    ReadOnlyDirectory,
    NoRights
};

// File and directory rights do not bind the superuser: as root, the open runs with the rights of
// "nobody" (the effective user only, so the rights come back afterwards).
class WithoutSuperuser
{
public:
    // True only when the rights were really given up: for an ordinary user the && stops before
    // seteuid, and nothing has to be restored.
    WithoutSuperuser() : dropped_(geteuid() == 0 && seteuid(65534) == 0) {}
    // The real user is still root, which is why seteuid(0) is allowed here. Going on without the
    // rights would upset every later test, hence the abort.
    ~WithoutSuperuser()
    {
        if (dropped_ && seteuid(0) != 0)
            qFatal("cannot take the superuser's rights back");
    }
    // A copy would take the rights back when the first of the two went, while the other still
    // counted on their absence.
    WithoutSuperuser(const WithoutSuperuser &) = delete;
    WithoutSuperuser &operator=(const WithoutSuperuser &) = delete;
    // For root this is a trial: the temporary drops the rights, dropped_ is read, and the end of
    // the expression restores them.
    static bool possible() { return geteuid() != 0 || WithoutSuperuser().dropped_; }

private:
    bool dropped_;
};

// No write bit for anybody; the cases that need more add it to this set.
const QFile::Permissions kReadAll = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

} // namespace

// Lets Setup be the type of a test data column and of QFETCH. The macro specialises a template of
// Qt, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The reasons in English, as the rows give them.
    void initTestCase() { cu::lang::setReasonLanguage(QStringLiteral("EN")); }
    // The numbers are SQLite's result codes: 5 busy, 8 read-only, 14 cannot open, 17 schema, 26
    // not a database. The schema code also carries the failures of the table check, whose
    // description names the table.
    void openFailures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        const QString cannotOpen = u"unable to open database file"_s;
        QTest::newRow("missing file") << Setup::Missing << 14 << cannotOpen;
        QTest::newRow("directory") << Setup::Directory << 14 << cannotOpen;
        QTest::newRow("not a database") << Setup::NotSqlite << 26 << u"file is not a database"_s;
        // To SQLite a file of zero bytes is a valid database without tables, so it gets past the
        // format and fails on the first table looked for.
        QTest::newRow("empty file")
            << Setup::EmptyFile << 17 << u"table beschikbare_applicaties is missing"_s;
        QTest::newRow("missing table")
            << Setup::MissingTable << 17 << u"table boodschappen is missing"_s;
        QTest::newRow("columns in another order")
            << Setup::ColumnOrder << 17
            << u"table te_waarschuwen_gebruikers has the columns mailID, applicatieID, mailnaam "
               "instead of applicatieID, mailnaam, mailID"_s;
        QTest::newRow("directory without separator") << Setup::NoSeparator << 14 << cannotOpen;
        QTest::newRow("locked") << Setup::Locked << 5 << u"database is locked"_s;
        QTest::newRow("write-protected")
            << Setup::ReadOnly << 8 << u"attempt to write a readonly database"_s;
        // Readable, but the engine cannot make its journal beside it.
        QTest::newRow("directory not writable")
            << Setup::ReadOnlyDirectory << 8 << u"attempt to write a readonly database"_s;
        QTest::newRow("no rights") << Setup::NoRights << 14 << cannotOpen;
    }
    // Builds the state, opens the database without waiting, and with reduced rights where rights
    // are the subject, undoes what would hinder the cleanup, and only then compares the error.
    void openFailures()
    {
        QFETCH(Setup, setup);
        QFETCH(int, number);
        QFETCH(QString, description);
        // Only these three states rest on file rights; the others open as the user who runs the
        // test.
        const bool rights = setup == Setup::ReadOnly || setup == Setup::ReadOnlyDirectory ||
                            setup == Setup::NoRights;
        if (rights && !WithoutSuperuser::possible())
            QSKIP("file rights do not bind the superuser, and it cannot give them up");

        QTemporaryDir dir;
        // Others may pass through, so that the rights of the file and of its folder decide.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeGroup |
                                                      QFile::ExeOther));
        QString path = dir.filePath(QLatin1String(db::kDatabaseFile));
        // Takes path by reference: ReadOnlyDirectory changes it first and then gets its database
        // at the new place.
        const auto make = [&] { QVERIFY(db::createDatabase(path).has_value()); };
        sqlite3 *holder = nullptr;
        switch (setup) {
        case Setup::Missing:
            break;
        case Setup::Directory:
            // A folder that bears the database's own name, so that the path exists but cannot be
            // opened as a file.
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(db::kDatabaseFile)));
            break;
        case Setup::NotSqlite:
        case Setup::EmptyFile: {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Twenty times 44 bytes makes 880, well past the 100 bytes of an SQLite header, so the
            // content is judged and not the length. EmptyFile writes nothing and keeps its zero
            // bytes.
            if (setup == Setup::NotSqlite)
                f.write(QByteArray("<html>this is a page, not a database</html>\n").repeated(20));
            break;
        }
        case Setup::MissingTable:
            make();
            // The other tables stay, so the description has to name this one.
            rawExec(path, "DROP TABLE boodschappen");
            break;
        case Setup::ColumnOrder:
            make();
            // The same three columns with only their order changed: a check for their presence
            // alone would let this table pass.
            rawExec(path, "DROP TABLE te_waarschuwen_gebruikers; CREATE TABLE "
                          "te_waarschuwen_gebruikers (mailID INTEGER PRIMARY KEY, applicatieID "
                          "INTEGER, mailnaam TEXT)");
            break;
        case Setup::NoSeparator:
            make();
            // The file name is glued to the folder's name, as in /tmp/abc followed directly by the
            // name. That points beside the folder, where no such file is, although a good database
            // lies inside it.
            path = dir.path() + QLatin1String(db::kDatabaseFile);
            break;
        case Setup::Locked:
            make();
            QCOMPARE(
                sqlite3_open_v2(path.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
                SQLITE_OK);
            // EXCLUSIVE keeps readers out too, so the open cannot even read the tables. With BEGIN
            // IMMEDIATE, as in sharedWithOtherConnections, it would succeed.
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE; DELETE FROM boodschappen", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            break;
        case Setup::ReadOnly:
        case Setup::NoRights:
            make();
            // ReadOnly can still be read and fails on the attempt to write; an empty set of
            // permissions already stops the file from being opened.
            QVERIFY(QFile::setPermissions(path, setup == Setup::ReadOnly ? kReadAll
                                                                         : QFile::Permissions()));
            break;
        case Setup::ReadOnlyDirectory:
            QVERIFY(QDir(dir.path()).mkdir(u"pages"_s));
            path = dir.filePath(u"pages/"_s + QLatin1String(db::kDatabaseFile));
            make();
            // The file itself may be written by everybody, which leaves the folder as the only
            // obstacle.
            QVERIFY(QFile::setPermissions(path, kReadAll | QFile::WriteOwner | QFile::WriteGroup |
                                                    QFile::WriteOther));
            // Comes after make(), which needs a writable folder. The execute bits stay, or the
            // file could not be reached at all and the error would be another one.
            QVERIFY(QFile::setPermissions(dir.filePath(u"pages"_s), kReadAll | QFile::ExeOwner |
                                                                        QFile::ExeGroup |
                                                                        QFile::ExeOther));
            break;
        }

        // No wait for the lock: the test must not spend the real seconds of the busy wait.
        const auto opened = [&] {
            // Lives until the lambda returns: the rights are back before the checks below and
            // before the temporary directory is removed.
            std::optional<WithoutSuperuser> user;
            if (rights)
                user.emplace();
            return db::Database::open(path, std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(0));
        }();
        // The write bit has to come back, or an ordinary user's QTemporaryDir could not delete the
        // file in this folder.
        if (setup == Setup::ReadOnlyDirectory) {
            QVERIFY(!QFile::exists(path + u"-journal"_s));
            QVERIFY(QFile::setPermissions(dir.filePath(u"pages"_s),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // Held until the open has been tried, and closed ahead of the checks, since a failing one
        // leaves the function at once.
        if (holder)
            sqlite3_close(holder); // rolls the holder's transaction back
        QVERIFY(!opened.has_value());
        QCOMPARE(opened.error().source, cu::Error::Source::Sqlite);
        QCOMPARE(opened.error().number, number);
        QCOMPARE(opened.error().description, description);
        if (setup == Setup::Missing)
            QVERIFY(!QFile::exists(path)); // never created
    }

    // Another run, or the tool, may have the file open at the same time, even in a read.
    void sharedWithOtherConnections()
    {
        TempDatabase t;
        sqlite3 *reader = nullptr;
        QCOMPARE(
            sqlite3_open_v2(t.path.toUtf8().constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // A plain BEGIN takes no lock; the SELECT takes the shared one, and the open transaction
        // keeps it until the reader is closed.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM boodschappen", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);

        auto second = db::Database::open(t.path);
        QVERIFY(second.has_value());
        db::TextStore texts(**second);
        // There are two layers here: the lookup may fail, and it may succeed without a text.
        // value_or turns the second case into an empty string, which fails the check as well.
        for (const QString &key : {u"NL1"_s, u"NL2"_s, u"EN1"_s, u"EN2"_s}) {
            const auto text = texts.text(key);
            QVERIFY(text.has_value());
            QVERIFY(!text->value_or(QString()).isEmpty());
        }
        // Sorted by rowid, so that the order in which the texts were stored is checked along with
        // their keys.
        QCOMPARE(t.other("SELECT group_concat(sleutel) FROM (SELECT sleutel FROM boodschappen "
                         "ORDER BY rowid)"),
                 u"NL1,NL2,EN1,EN2"_s);
        // Equal counts mean that each line feed follows a carriage return: with three line ends of
        // which one is bare, this would compare 2 with 3.
        QCOMPARE(t.other("SELECT tekst FROM boodschappen WHERE sleutel = 'NL1'")
                     .toString()
                     .count(u"\r\n"_s),
                 t.other("SELECT tekst FROM boodschappen WHERE sleutel = 'NL1'")
                     .toString()
                     .count(u'\n'));
        sqlite3_close(reader);

        // A program that holds the write lock shows the file can be written: the open succeeds.
        sqlite3 *writer = nullptr;
        QCOMPARE(
            sqlite3_open_v2(t.path.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // IMMEDIATE takes the write lock but still lets others read, and the DELETE stays
        // uncommitted until the close drops it.
        QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM boodschappen", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        // The writer keeps its lock until the line below, so the open cannot owe its success to a
        // lock that came free.
        QVERIFY(db::Database::open(t.path, std::chrono::milliseconds(0)).has_value());
        sqlite3_close(writer);
    }

    // A feature's table joins a file made before it, whose tables and rows stay as they were.
    void featureTablesJoinAnOlderFile()
    {
        TempDatabase t;
        const qint64 page = t.addPage(u"kept.html"_s);
        t.addRecipient(page, u"jan@example.org"_s);
        // The whole schema as one string. Tables added later come behind the older ones, so an
        // untouched older part must reappear as the beginning of the new string.
        const QByteArray schemaSql = "SELECT group_concat(sql, ';') FROM sqlite_master";
        const QString before = t.other(schemaSql).toString();
        // One entry may hold several statements, here a table and its index. IF NOT EXISTS is what
        // lets the same list be applied twice.
        const db::schema::FeatureTable tables[] = {
            {"cu_queue", "CREATE TABLE IF NOT EXISTS cu_queue (id INTEGER PRIMARY KEY, what TEXT);"
                         "CREATE INDEX IF NOT EXISTS cu_queue_what ON cu_queue (what);"},
            {"cu_digest", "CREATE TABLE IF NOT EXISTS cu_digest (page INTEGER, digest BLOB);"}};

        QVERIFY(db::addTables(*t.db, tables).has_value());
        QVERIFY(db::addTables(*t.db, tables).has_value()); // a second open changes nothing

        QVERIFY(t.other(schemaSql).toString().startsWith(before + u';'));
        // Two tables and the index cu_queue_what make three.
        QCOMPARE(t.other("SELECT count(*) FROM sqlite_master WHERE name LIKE 'cu_%'"), 3);
        QCOMPARE(t.other("SELECT naam FROM beschikbare_applicaties").toString(), u"kept.html"_s);
        QCOMPARE(t.other("SELECT mailnaam FROM te_waarschuwen_gebruikers").toString(),
                 u"jan@example.org"_s);
        // Tables beyond the basic ones do not make the check at opening refuse the file.
        QVERIFY(db::Database::open(t.path).has_value());

        // Without IF NOT EXISTS, creating cu_queue again is an error. The description must start
        // with the name of the entry, cu_broken, and not with the table in its SQL.
        const db::schema::FeatureTable broken[] = {{"cu_broken", "CREATE TABLE cu_queue (x);"}};
        const auto refused = db::addTables(*t.db, broken);
        QVERIFY(!refused.has_value());
        QVERIFY(refused.error().description.startsWith(u"cu_broken: "_s));
    }

    // A column a feature's table gained joins the table of an older file, whose rows stay; a
    // second open finds it there.
    void addedColumnJoinsAnOlderTable()
    {
        TempDatabase t;
        // The fixture's own connection goes first, so that the table is replaced while nobody has
        // the file open.
        t.db.reset();
        // One statement for each call: other() prepares only the first statement of the string it
        // is given.
        t.other("DROP TABLE bundel");
        t.other("CREATE TABLE bundel (id INTEGER PRIMARY KEY AUTOINCREMENT, mailnaam TEXT NOT "
                "NULL, taal TEXT NOT NULL, applicatieID INTEGER, stuk TEXT NOT NULL)");
        t.other("INSERT INTO bundel (mailnaam, taal, applicatieID, stuk) VALUES "
                "('jan@example.org', 'NL', 1, 'stuk')");

        auto first = db::Database::open(t.path);
        QVERIFY(first.has_value());
        // The first connection is still open. Adding the column again would be an error in SQLite,
        // so this open has to notice that it is there.
        auto second = db::Database::open(t.path);
        QVERIFY(second.has_value());

        QCOMPARE(t.other("SELECT count(*) FROM pragma_table_info('bundel') WHERE name = "
                         "'messageID'"),
                 1);
        QCOMPARE(t.other("SELECT stuk FROM bundel").toString(), u"stuk"_s);
        // other() gives an empty QVariant for NULL, but also for a missing row or a failed
        // statement; the two checks above rule those out.
        QCOMPARE(t.other("SELECT messageID FROM bundel"), QVariant());
    }

    void createRefusesExistingFile()
    {
        TempDatabase t;
        t.addPage(u"kept.html"_s);
        const auto again = db::createDatabase(t.path);
        QVERIFY(!again.has_value());
        QCOMPARE(t.other("SELECT naam FROM beschikbare_applicaties").toString(), u"kept.html"_s);
        // Folders missing on the way are not made: creation fails.
        QVERIFY(!db::createDatabase(t.dir.filePath(u"no/such/dir/zandvlok.mdb"_s)).has_value());
    }

    void toolCreates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(db::kDatabaseFile));
        // The tool gets the folder and puts the file name behind it by itself.
        const ToolRun made = runTool({u"create"_s, dir.path()});
        QCOMPARE(made.exitCode, 0);
        QVERIFY(made.err.isEmpty());
        QVERIFY(db::Database::open(path).has_value());
        // The recipients' addresses are the user's alone, whatever the umask (0x7077: the
        // owner, group and other bits).
        QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

        // A row that marks the file: finding exactly one page at the end shows that the refused
        // second run did not replace it.
        rawExec(path, "INSERT INTO beschikbare_applicaties (naam) VALUES ('kept.html')");
        const ToolRun again = runTool({u"create"_s, dir.path()});
        QCOMPARE(again.exitCode, 1);
        // One line feed: the message is a single line.
        QCOMPARE(again.err.count(u'\n'), 1);
        QVERIFY(again.err.contains(u"exists"_s));
        // The engine's error number means nothing to the user.
        QVERIFY2(!again.err.contains(QRegularExpression(u"\\(\\d+\\)"_s)), qPrintable(again.err));
        auto db = db::Database::open(path);
        QVERIFY(db.has_value());
        QCOMPARE(db::PageStore(**db).rowids().value().size(), size_t(1));
    }

    // Status 1 is for a creation that failed, 2 for arguments that were not understood.
    void toolFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // 2: the arguments are wrong
        QTest::newRow("missing directory") << QStringList{u"create"_s, u"no/such/dir"_s} << 1;
        QTest::newRow("no arguments") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{u"make"_s, u"."_s} << 2;
        QTest::newRow("too many arguments") << QStringList{u"create"_s, u"."_s, u"."_s} << 2;
        QTest::newRow("unknown option") << QStringList{u"create"_s, u"-x"_s} << 2;
    }
    void toolFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTemporaryDir dir;
        // Moves the folder arguments into the temporary directory, so "no/such/dir" becomes a path
        // below it. Whatever a run made by mistake would land there, where the last check finds
        // it; commands and options stay as they are.
        for (QString &a : args)
            if (a != u"create"_s && a != u"make"_s && !a.startsWith(u'-'))
                a = dir.filePath(a);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, status);
        QVERIFY(!run.err.isEmpty());
        // Compares two truths: the usage must appear with status 2 and must be absent with status
        // 1.
        QCOMPARE(run.err.contains(u"Usage: controleerurl-db create"_s), status == 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void toolHelpAndVersion_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("says");
        // Only the beginning of the output is compared, so the version number can change without
        // touching this row.
        QTest::newRow("--help") << u"--help"_s << u"Usage: controleerurl-db create [DIRECTORY]\n"_s;
        QTest::newRow("--version") << u"--version"_s << u"controleerurl-db "_s;
    }
    void toolHelpAndVersion()
    {
        QFETCH(QString, arg);
        QFETCH(QString, says);
        // The option stands behind the command and still wins: the run ends with status 0, and its
        // answer goes to standard output, not to the error stream.
        const ToolRun run = runTool({u"create"_s, arg});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(says), qPrintable(run.out));
        QVERIFY(run.err.isEmpty());
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestOpen)
#include "tst_open.moc"
