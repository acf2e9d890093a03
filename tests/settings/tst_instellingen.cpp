/*
 * Tests the settings store against real ini files, driving `Store().load` and `Store().save`
 * through the one record that `instellingen()` hands out by reference. Most tests make a
 * `Sandbox`, plant a file or fill the record, load or save, and then compare the record, the raw
 * bytes on disk and what QSettings makes of those bytes. QSettings serves as the yardstick: what
 * the store writes must read alike there. The record outlives a test, so a test sets the fields it
 * depends on, and the local `load()` clears the record before it reads.
 */
#include "app/paths.h"
#include "settings/instellingen.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cu;
using namespace cu::settings;
using namespace Qt::StringLiterals;
using cu::test::Sandbox;
using cu::test::storedSetting;
using cu::test::storeSetting;

namespace
{

// The ini group that holds the program's values; a full QSettings key joins it to a name with a
// slash, as in applicatie/taal.
const QString kSection = u"applicatie"_s;

// The executable's name picks the file: "anders" gives config/PLUVEK/anders.ini under the sandbox.
// The name passed here must match the one in force when the store runs, or the test looks at a
// file the store did not touch.
QString iniPath(const Sandbox &s, const QString &exe)
{
    return s.path(u"config/PLUVEK/"_s + exe + u".ini"_s);
}

// The store's file as it is on disk now (QSettings objects share an in-process cache).
QByteArray onDisk(const Sandbox &s)
{
    QFile f(iniPath(s, u"controleerurl"_s));
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file,
    // so a test that cares about the difference checks for existence itself.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads the record afresh, as a new run does.
std::expected<void, StoreError> load()
{
    // The user name has no key in the store, yet the default for `afzender` is built from it, so
    // it is carried across the reset.
    const QString gebruiker = instellingen().gebruiker;
    // Without this reset a value left by an earlier save or test could pass for one read from
    // disk.
    instellingen() = Instellingen{};
    instellingen().gebruiker = gebruiker;
    // An error here does not mean that nothing was read: the good lines of a damaged file are in
    // the record as well. Tests that expect a clean load must check the result themselves.
    return Store().load(instellingen());
}

// Every value QSettings reads from these bytes, under its key path. QSettings keeps the files
// it read in a cache shared by the process, so each look goes to a file of its own.
QVariantMap asQSettingsReads(const Sandbox &s, const QByteArray &bytes)
{
    // The count runs on for the whole process and is not reset between tests, so the names go
    // qsettings-1.ini, qsettings-2.ini and so on without one coming back.
    static int copies = 0;
    const QString copy = s.path(u"qsettings-"_s + QString::number(++copies) + u".ini"_s);
    // QVERIFY leaves its function with a bare return, which does not compile in a function that
    // returns a map, so a failed write ends the run instead.
    if (!cu::test::writeFile(copy, bytes))
        qFatal("cannot write %s", qPrintable(copy));
    // `allKeys` gives paths with the group in front, and the map keeps QVariants, so comparing two
    // maps compares types as well as text: a rectangle that turned into a string would show up.
    QSettings file(copy, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

} // namespace

// QTest calls the private slots in the order they are declared, and runs a slot once per row when
// one of the same name with _data exists. There is no init or cleanup slot, so the record passes
// from test to test and from row to row as the last one left it.
class TestInstellingen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no file in place the defaults must come out of the load itself, including those derived
    // from other fields.
    void freshStoreGivesDefaults()
    {
        Sandbox s;
        // Set before the load, because `afzender` is put together while loading: "jan" and the
        // default domain joined by an at sign.
        instellingen().gebruiker = u"jan"_s;
        load();

        const Instellingen &i = instellingen();
        const QString dir = QDir::toNativeSeparators(s.dir());
        QCOMPARE(i.mailserver, QStringLiteral(CU_DEFAULT_MAILSERVER));
        QCOMPARE(i.domain, QStringLiteral(CU_DEFAULT_DOMAIN));
        QCOMPARE(i.afzender, u"jan@"_s + QStringLiteral(CU_DEFAULT_DOMAIN));
        QCOMPARE(i.httpAdres, u"http://www."_s);
        QCOMPARE(i.dataPad, dir);
        QCOMPARE(i.controle, CheckMode::BySize);
        QCOMPARE(i.taal, u"NL"_s);
        // The database path ends in a separator and the data path above does not, so the two
        // defaults differ by that one character.
        QCOMPARE(i.databasePad, dir + QDir::separator());
        QCOMPARE(i.beveiliging, u"geen"_s);
        QCOMPARE(i.aanmeldnaam, QString());
        QCOMPARE(i.wachtwoordbestand, QString());
        QCOMPARE(i.cabestand, QString());
        QVERIFY(!i.wachtrij);
        QVERIFY(!i.verschil);
        // Reading creates nothing.
        QVERIFY(!QFile::exists(iniPath(s, u"controleerurl"_s)));
    }

    // The stored domain must be known before the sender's default is made. With an empty user
    // name, what is left is "@example.org".
    void afzenderDefaultFollowsStoredDomain()
    {
        Sandbox s;
        instellingen().gebruiker = QString();
        storeSetting(u"domain"_s, u"example.org"_s);
        load();
        QCOMPARE(instellingen().afzender, u"@example.org"_s);
    }

    // Checks the complete set of keys a save writes, fifteen here with the date and the switches,
    // and the text form of the values set below.
    void saveWritesNineValues()
    {
        Sandbox s;
        // The save stamps the date from the clock, so it is pinned. A day and month that differ, 5
        // and 2, show that the day comes first: 05-02-97, with a two-digit year.
        s.clock.set(QDateTime(QDate(1997, 2, 5), QTime(23, 59, 59)));
        // The record is not cleared here. Fields left unset, such as `beveiliging`, keep what an
        // earlier test gave them, so for those the test looks at the key and not at the value.
        Instellingen &i = instellingen();
        i.mailserver = u"10.0.0.1"_s;
        i.domain = u"d.example"_s;
        i.afzender = u"a@d.example"_s;
        i.httpAdres = u"https://"_s;
        i.dataPad = u"/srv/www"_s;
        i.controle = CheckMode::ByTime;
        i.taal = u"EN"_s;
        i.databasePad = u"/srv/db/"_s;
        QVERIFY(Store().save(i).has_value());

        // On disk at once: the program may end without QSettings' own flush.
        QVERIFY(onDisk(s).contains("datum=05-02-97"));
        QSettings file(iniPath(s, u"controleerurl"_s), QSettings::IniFormat);
        file.beginGroup(kSection);
        QStringList keys = file.childKeys();
        // Sorted so that the comparison rests on which keys exist and not on the order in which
        // QSettings lists them. An extra key fails the test just as a missing one does.
        keys.sort();
        QCOMPARE(keys, (QStringList{u"aanmeldnaam"_s, u"afzender"_s, u"beveiliging"_s,
                                    u"cabestand"_s, u"controle"_s, u"data"_s, u"database"_s,
                                    u"datum"_s, u"domain"_s, u"http"_s, u"mailserver"_s, u"taal"_s,
                                    u"verschil"_s, u"wachtrij"_s, u"wachtwoordbestand"_s}));
        QCOMPARE(file.value(u"datum"_s).toString(), u"05-02-97"_s);
        QCOMPARE(file.value(u"mailserver"_s).toString(), u"10.0.0.1"_s);
        QCOMPARE(file.value(u"domain"_s).toString(), u"d.example"_s);
        QCOMPARE(file.value(u"afzender"_s).toString(), u"a@d.example"_s);
        QCOMPARE(file.value(u"http"_s).toString(), u"https://"_s);
        QCOMPARE(file.value(u"data"_s).toString(), u"/srv/www"_s);
        // The mode is stored as a number and not as a word: `ByTime` is -1.
        QCOMPARE(file.value(u"controle"_s).toString(), u"-1"_s);
        QCOMPARE(file.value(u"taal"_s).toString(), u"EN"_s);
        QCOMPARE(file.value(u"database"_s).toString(), u"/srv/db/"_s);

        // And the next run reads back what this one saved.
        load();
        QCOMPARE(instellingen().controle, CheckMode::ByTime);
        QCOMPARE(instellingen().databasePad, u"/srv/db/"_s);
    }

    void securityQueueAndDiffKeys_data()
    {
        QTest::addColumn<QString>("beveiliging");
        QTest::addColumn<bool>("aan");
        QTest::newRow("starttls, on") << u"starttls"_s << true;
        QTest::newRow("tls, off") << u"tls"_s << false;
        // A typo is kept as it stands: it must not quietly become another mode.
        QTest::newRow("unknown mode") << u"STARTTL"_s << true;
    }
    void securityQueueAndDiffKeys()
    {
        QFETCH(QString, beveiliging);
        QFETCH(bool, aan);
        Sandbox s;
        // A reference to the shared record and not a copy, so after `load()` has cleared and
        // refilled the record, the checks through `i` see what came from disk.
        Instellingen &i = instellingen();
        i.beveiliging = beveiliging;
        i.aanmeldnaam = u"jan@d.example"_s;
        i.wachtwoordbestand = u"/home/jan/.wachtwoord"_s;
        i.cabestand = u"/etc/ssl/relay-ca.pem"_s;
        i.wachtrij = aan;
        // The two switches are set opposite to each other, so a save or load that mixed up their
        // keys would fail in both kinds of row.
        i.verschil = !aan;
        QVERIFY(Store().save(instellingen()).has_value());
        const QByteArray disk = onDisk(s);
        QVERIFY(disk.contains(aan ? "wachtrij=1" : "wachtrij=0"));
        QVERIFY(disk.contains(aan ? "verschil=0" : "verschil=1"));

        load();
        QCOMPARE(i.beveiliging, beveiliging);
        QCOMPARE(i.aanmeldnaam, u"jan@d.example"_s);
        QCOMPARE(i.wachtwoordbestand, u"/home/jan/.wachtwoord"_s);
        QCOMPARE(i.cabestand, u"/etc/ssl/relay-ca.pem"_s);
        QCOMPARE(i.wachtrij, aan);
        QCOMPARE(i.verschil, !aan);
    }

    // A switch reads the words for on and off in any case, as QSettings' readers take them; any
    // other value is off, and named for the log.
    void switchesReadOnAndOff_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("aan");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1") << u"1"_s << true << false;
        QTest::newRow("0") << u"0"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("yes") << u"yes"_s << true << false;
        QTest::newRow("true") << u"true"_s << true << false;
        QTest::newRow("On") << u"On"_s << true << false;
        QTest::newRow("TRUE") << u"TRUE"_s << true << false;
        QTest::newRow("no") << u"no"_s << false << false;
        QTest::newRow("False") << u"False"_s << false << false;
        QTest::newRow("OFF") << u"OFF"_s << false << false;
        QTest::newRow("ja") << u"ja"_s << false << true;
        QTest::newRow("2") << u"2"_s << false << true;
    }
    // Puts one stored text under four switches, checks that they agree, and then checks the notes
    // and what a save makes of it.
    void switchesReadOnAndOff()
    {
        QFETCH(QString, stored);
        QFETCH(bool, aan);
        QFETCH(bool, refused);
        Sandbox s;
        // The order matters: the notes are compared as a list, so the load must report the
        // switches in this same order.
        const QStringList keys{u"wachtrij"_s, u"verschil"_s, u"bundel"_s, u"samenvatting"_s};
        for (const QString &key : keys)
            storeSetting(key, stored);
        QStringList notes;
        // Calls the store directly because the helper `load()` passes no list for notes. A refused
        // word is no error: the load still succeeds and the switch is off.
        QVERIFY(Store().load(instellingen(), &notes).has_value());
        QCOMPARE(instellingen().wachtrij, aan);
        QCOMPARE(instellingen().verschil, aan);
        QCOMPARE(instellingen().bundel, aan);
        QCOMPARE(instellingen().samenvatting, aan);
        QStringList expected;
        // For "ja" four notes are expected, the first beginning "wachtrij=ja: not 1, true". An
        // empty text is off without a note.
        if (refused)
            for (const QString &key : keys)
                expected << key + u'=' + stored +
                                u": not 1, true, yes, on, 0, false, no or off; read as 0"_s;
        QCOMPARE(notes, expected);
        // Written back as this program writes a switch.
        QVERIFY(Store().save(instellingen()).has_value());
        // The stored spelling is not kept: "TRUE" goes back as 1, and a refused "ja" as 0.
        QCOMPARE(storedSetting(u"wachtrij"_s), aan ? u"1"_s : u"0"_s);
    }

    // Texts that clash with ini syntax or with QSettings' own escapes. The rows also serve
    // `earlierFilesReadBackExactly`, so a row added here must hold for both tests.
    void valuesSurviveExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("long") << QString(300, u'x') + u"end"_s;
        QTest::newRow("blanks") << u"  two blanks either side  "_s;
        QTest::newRow("ini syntax") << u"#not;a=comment [x]"_s;
        QTest::newRow("quotes") << u"\"quoted\" and 'single'"_s;
        QTest::newRow("backslashes") << u"C:\\web\\site\\"_s;
        QTest::newRow("comma") << u"a, b"_s;
        // QSettings marks typed values with a leading at sign, so plain text that starts with one
        // has to be escaped in the file or it would be taken for a typed value.
        QTest::newRow("at sign") << u"@Variant(x)"_s;
        QTest::newRow("non-ASCII") << u"café ☃ 日本"_s;
        // Written raw, this text would open the group again and set a second taal=EN after the
        // real one. The check that `taal` is still "NL" catches that.
        QTest::newRow("line break") << u"one\r\n[applicatie]\ntaal=EN"_s;
        QTest::newRow("semicolon, equals") << u"x;y=z"_s;
        // The literal is split because a hex escape takes in as many hex digits as follow: joined
        // up, the b would become part of the escape.
        QTest::newRow("controls") << u"\ta\x01"
                                     "b\x7f"_s;
        // Split for a like reason: an octal escape takes up to three digits, so "\012" would be a
        // line feed. The literal operator keeps the length, so the text does not end at the NUL.
        QTest::newRow("NUL then digits") << QString(u"a\0"
                                                    "12"_s);
        QTest::newRow("string mark") << u"@String(x)"_s;
        QTest::newRow("outside the BMP") << u"\U0001F600 end"_s;
    }
    void valuesSurviveExactly()
    {
        QFETCH(QString, value);
        Sandbox s;
        Instellingen &i = instellingen();
        i.cabestand = value; // a value without a default, so that an empty one stays so
        i.taal = u"NL"_s;
        QVERIFY(Store().save(i).has_value());
        // As a later run parses it from disk: a copy has no entry in QSettings' cache.
        QVERIFY(QFile::copy(iniPath(s, u"controleerurl"_s), s.path(u"copy.ini"_s)));
        QSettings copy(s.path(u"copy.ini"_s), QSettings::IniFormat);
        // The type is checked as well as the text: an unquoted "a, b" would come back from
        // QSettings as a list of strings.
        QCOMPARE(copy.value(kSection + u"/cabestand"_s).typeId(), QMetaType::QString);
        QCOMPARE(copy.value(kSection + u"/cabestand"_s).toString(), value);
        QCOMPARE(copy.value(kSection + u"/taal"_s).toString(), u"NL"_s);

        // The same file must also read back through the store's own parser, not just through
        // QSettings.
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().cabestand, value);
        QCOMPARE(instellingen().taal, u"NL"_s);
    }

    // A file as the program wrote it before reads back exactly, and a save changes nothing but
    // the value changed: the same bytes QSettings writes.
    void earlierFilesReadBackExactly_data() { valuesSurviveExactly_data(); }
    // Writes two identical files with QSettings, changes `taal` in one through the store and in
    // the other through QSettings, and expects the same bytes in both.
    void earlierFilesReadBackExactly()
    {
        QFETCH(QString, value);
        // The clock is left as the sandbox sets it. A save writes `datum` anew, so the bytes can
        // match only when that clock gives the day listed below, 22-12-26.
        Sandbox s;
        const QString path = iniPath(s, u"controleerurl"_s);
        const QString expected = s.path(u"expected.ini"_s);
        // Every value a save writes, as the record loaded from them writes them again.
        const QList<std::pair<QString, QString>> stored{
            {u"datum"_s, u"22-12-26"_s},    {u"mailserver"_s, u"10.0.0.1"_s},
            {u"domain"_s, u"d.example"_s},  {u"afzender"_s, u"a@d.example"_s},
            {u"http"_s, u"https://"_s},     {u"data"_s, u"/srv/www"_s},
            {u"controle"_s, u"0"_s},        {u"taal"_s, u"NL"_s},
            {u"database"_s, u"/srv/db/"_s}, {u"beveiliging"_s, u"geen"_s},
            {u"aanmeldnaam"_s, u"jan"_s},   {u"wachtwoordbestand"_s, u"/home/jan/.wachtwoord"_s},
            {u"cabestand"_s, value},        {u"wachtrij"_s, u"0"_s},
            {u"verschil"_s, u"0"_s},
        };
        for (const QString &file : {path, expected}) {
            // `old` goes out of scope at the end of each pass, and its destructor writes the file,
            // so both files are on disk before the load.
            QSettings old(file, QSettings::IniFormat);
            for (const auto &[name, text] : stored)
                old.setValue(kSection + u'/' + name, text);
        }
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().cabestand, value);

        instellingen().taal = u"EN"_s;
        QVERIFY(Store().save(instellingen()).has_value());
        // The temporary is destroyed at the end of this statement, which writes the change out
        // before the file is opened for comparison.
        QSettings(expected, QSettings::IniFormat).setValue(kSection + u"/taal"_s, u"EN"_s);
        QFile want(expected);
        QVERIFY(want.open(QIODevice::ReadOnly));
        QCOMPARE(onDisk(s), want.readAll());
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().cabestand, value);
    }

    // Values typed into the file by hand are read as they stand and kept so by the next save.
    void handEditedValuesReadWhole_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        // QSettings reads a bare a,b as a list of two strings; the store must take it as one text,
        // and after a save QSettings must see that one text too.
        QTest::newRow("comma") << QByteArray("a,b") << u"a,b"_s;
        QTest::newRow("comma and blanks") << QByteArray("a, b ,c") << u"a, b ,c"_s;
        QTest::newRow("semicolon") << QByteArray("x;y") << u"x;y"_s;
        QTest::newRow("after a semicolon") << QByteArray("x ; y") << u"x ; y"_s;
        // Quotes around part of a value belong to the text. The next row shows the other case: a
        // pair around the whole value is dropped, so "a,b" in quotes gives a,b.
        QTest::newRow("quotes in a value") << QByteArray("\"Jan\" <jan@x>") << u"\"Jan\" <jan@x>"_s;
        QTest::newRow("quoted whole") << QByteArray("\"a,b\"") << u"a,b"_s;
        // Backslashes in a bare value stand for themselves, the last one included: it neither
        // escapes anything nor joins the next line on.
        QTest::newRow("backslash") << QByteArray("/srv/www\\site\\") << u"/srv/www\\site\\"_s;
        QTest::newRow("equals") << QByteArray("a=b") << u"a=b"_s;
        QTest::newRow("at sign") << QByteArray("@home") << u"@home"_s;
        // Blanks and tabs at the ends of a bare value are dropped, those inside it stay, as in "a,
        // b ,c" above.
        QTest::newRow("blanks around") << QByteArray("  padded\t ") << u"padded"_s;
        QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9") << u"café"_s;
    }
    void handEditedValuesReadWhole()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        Sandbox s;
        // The line under test stands between a comment and another key, so a value that ran on
        // past its own line would also spoil `taal`.
        QVERIFY(cu::test::writeFile(iniPath(s, u"controleerurl"_s),
                                    "; edited by hand\r\n[applicatie]\r\ndomain = " + line +
                                        "\r\ntaal=EN\r\n"));
        QVERIFY(Store().load(instellingen()).has_value());
        QCOMPARE(instellingen().domain, value);
        QCOMPARE(instellingen().taal, u"EN"_s);

        QVERIFY(Store().save(instellingen()).has_value());
        load();
        QCOMPARE(instellingen().domain, value);
        // What this program wrote, QSettings reads alike.
        QSettings copy(iniPath(s, u"controleerurl"_s), QSettings::IniFormat);
        QCOMPARE(copy.value(kSection + u"/domain"_s).toString(), value);
    }

    // The file's lines, sections and keys are read as QSettings reads them, and a save changes
    // only the lines of the values it writes: every other line stays as it stood, byte for byte.
    void structureReadAsQSettingsReads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("kept"); // in the file after a save, as it stood
        // The kept text runs on into "datum=", so the new values must follow directly after the
        // group's last line and that line must still end in a bare CR.
        QTest::newRow("bare CR") << QByteArray("[applicatie]\rmailserver=10.0.0.9\rtaal=EN\r")
                                 << QByteArray(
                                        "[applicatie]\rmailserver=10.0.0.9\rtaal=EN\rdatum=");
        // The kept text stops before mailserver, because the save writes that value's line again.
        QTest::newRow("CR LF and LF, no last line end")
            << QByteArray("; mine\r\n[applicatie]\r\nmailserver=10.0.0.9\ntaal=EN")
            << QByteArray("; mine\r\n[applicatie]\r\n");
        QTest::newRow("blanks around the section name")
            << QByteArray("[ applicatie ]\nmailserver=10.0.0.9\ntaal=EN\n")
            << QByteArray("[ applicatie ]\n");
        // QSettings takes a semicolon alone as the start of a comment. "#mailserver" is therefore
        // a key of its own: it does not set mailserver, and its line must stay.
        QTest::newRow("a hash starts no comment")
            << QByteArray("[applicatie]\n#mailserver=10.0.0.8\nmailserver=10.0.0.9\n"
                          "# taal=NL\ntaal=EN\n")
            << QByteArray("#mailserver=10.0.0.8\n");
        QTest::newRow("byte-order mark")
            << QByteArray("\xef\xbb\xbf[applicatie]\nmailserver=10.0.0.9\ntaal=EN\n")
            << QByteArray("\xef\xbb\xbf[applicatie]\n");
        // %73 is the letter s, so this key is mailserver. The empty kept text is found in any
        // file, so this row tests the values and not the bytes.
        QTest::newRow("escaped key")
            << QByteArray("[applicatie]\nmail%73erver=10.0.0.9\ntaal=EN\n") << QByteArray();
        // Three groups hold a mailserver, and the one in [applicatie] must be taken. The typed
        // values would change if a save parsed other groups and wrote them out again.
        QTest::newRow("other groups' typed values")
            << QByteArray("[general]\nmailserver=10.0.0.1\n\n[vensters]\nrect=@Rect(1 2 3 4)\n"
                          "bytes=@ByteArray(\\0\\x1)\nlijst=a, b,c\n; note\nspatie = \" x \"\n"
                          "mailserver=10.0.0.2\n\n[applicatie]\nmailserver=10.0.0.9\ntaal=EN\n")
            << QByteArray("[general]\nmailserver=10.0.0.1\n\n[vensters]\nrect=@Rect(1 2 3 4)\n"
                          "bytes=@ByteArray(\\0\\x1)\nlijst=a, b,c\n; note\nspatie = \" x \"\n"
                          "mailserver=10.0.0.2\n\n[applicatie]\n");
        // The kept text begins with the line break before [ander], so the second stretch of the
        // group must keep its taal=EN where it stood instead of being merged into the first.
        QTest::newRow("the group twice")
            << QByteArray(
                   "[applicatie]\nmailserver=10.0.0.9\n[ander]\nk=v\n[applicatie]\ntaal=EN\n")
            << QByteArray("\n[ander]\nk=v\n[applicatie]\ntaal=EN\n");
    }
    void structureReadAsQSettingsReads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, kept);
        Sandbox s;
        // QSettings' reading is taken first and checked against the two known values, so a row
        // that QSettings itself reads otherwise fails here and not as a fault of the store.
        const QVariantMap before = asQSettingsReads(s, file);
        QCOMPARE(before.value(u"applicatie/mailserver"_s).toString(), u"10.0.0.9"_s);
        QCOMPARE(before.value(u"applicatie/taal"_s).toString(), u"EN"_s);
        QVERIFY(cu::test::writeFile(iniPath(s, u"controleerurl"_s), file));
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().mailserver, u"10.0.0.9"_s);
        QCOMPARE(instellingen().taal, u"EN"_s);

        // No row has a domain in its [applicatie] group, so this save has to add a line and not
        // just replace one.
        instellingen().domain = u"new.example"_s;
        QVERIFY(Store().save(instellingen()).has_value());
        const QByteArray after = onDisk(s);
        QVERIFY2(after.contains(kept), after.constData());
        // QSettings reads every value it read before alike; only the saved ones are new.
        QVariantMap expected = before;
        expected.insert(u"applicatie/domain"_s, u"new.example"_s);
        QVariantMap read = asQSettingsReads(s, after);
        // Takes out the keys that the save added to the group, such as datum. Keys that were there
        // before stay in the map, as does domain, which was put into `expected`, so a lost key or
        // a changed value still fails the comparison.
        for (auto it = read.begin(); it != read.end();) {
            const bool saved =
                it.key().startsWith(u"applicatie/"_s) && !expected.contains(it.key());
            // `erase` returns the element after the one removed; stepping on with the erased
            // iterator would be undefined.
            it = saved ? read.erase(it) : std::next(it);
        }
        QCOMPARE(read, expected);
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().domain, u"new.example"_s);
    }

    // A key written twice counts by its later line, as QSettings reads it; a save writes the new
    // value once, so the later old line cannot win when the file is read back.
    void keyTwiceSavedAndReadBack_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("in one group") << QByteArray("[applicatie]\ntaal=NL\ntaal=EN\n");
        QTest::newRow("in the group twice")
            << QByteArray("[applicatie]\ntaal=NL\n[ander]\nk=v\n[applicatie]\ntaal=EN\n");
        // %61 is the letter a, so both lines set taal, and duplicates must be matched by the
        // decoded key and not by its spelling.
        QTest::newRow("spelled another way") << QByteArray("[applicatie]\ntaal=NL\nt%61al=EN\n");
    }
    void keyTwiceSavedAndReadBack()
    {
        QFETCH(QByteArray, file);
        Sandbox s;
        QVERIFY(cu::test::writeFile(iniPath(s, u"controleerurl"_s), file));
        QCOMPARE(asQSettingsReads(s, file).value(u"applicatie/taal"_s).toString(), u"EN"_s);
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().taal, u"EN"_s);

        // "NL" is the value of the earlier line and "EN" that of the later one, so saving both
        // shows that neither old line wins. The second pass starts from the file the first one
        // saved.
        for (const QString &taal : {u"NL"_s, u"EN"_s}) {
            instellingen().taal = taal;
            QVERIFY(Store().save(instellingen()).has_value());
            const QByteArray after = onDisk(s);
            QCOMPARE(asQSettingsReads(s, after).value(u"applicatie/taal"_s).toString(), taal);
            // This count does not see a leftover "t%61al=" line; the reading by QSettings just
            // above would, as it would outweigh the saved "NL" if it came later.
            QCOMPARE(after.count("taal="), 1);
            QVERIFY(load().has_value());
            QCOMPARE(instellingen().taal, taal);
        }
    }

    // A save that would make a file too large for the next run to read is refused, with a
    // reason for the log, and leaves the file as it was.
    void saveNeverWritesAnUnreadableFile()
    {
        Sandbox s;
        instellingen().gebruiker = u"jan"_s;
        const QString path = iniPath(s, u"controleerurl"_s);
        // The file is within the limit: 600 KiB is 614,400 bytes of 1,048,576. A save would write
        // the domain twice, once more in the sender's address, and 1,228,800 bytes are too many.
        const QByteArray file = "[applicatie]\ndomain=" + QByteArray(600 * 1024, 'd') + '\n';
        QVERIFY(cu::test::writeFile(path, file));
        QVERIFY(load().has_value());
        // The sender was not in the file. The load made it from the user name and the long domain,
        // which gives 614,404 characters.
        QCOMPARE(instellingen().afzender.size(), 4 + 600 * 1024); // jan@ and the domain

        const auto saved = Store().save(instellingen());
        QVERIFY(!saved);
        QCOMPARE(saved.error().path, path);
        QVERIFY2(saved.error().reason.contains(u"1 MiB"_s), qPrintable(saved.error().reason));
        // The refusal must come before the file is touched; the old bytes are still there, and the
        // load below still reads them.
        QCOMPARE(onDisk(s), file);
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().domain.size(), 600 * 1024);
    }

    // Lines that cannot be read (not UTF-8 text, not a setting) cost only themselves: every other
    // line counts, the log names them, and a copy of the file as it was is kept beside it before
    // a save leaves them out. A save keeps the other lines as they stood.
    void badLineLosesOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a Latin-1 byte in domain")
            << QByteArray("domain=caf\xe9.example") << u"line 4 (domain) is not UTF-8 text"_s;
        // The length is given because the text holds a NUL: without it the array would end after
        // "domain=a", 8 bytes instead of 10.
        QTest::newRow("a NUL") << QByteArray("domain=a\0b", 10)
                               << u"line 4 (domain) is not UTF-8 text"_s;
        // With the key itself unreadable there is no name to give, so the reason has the line
        // number alone.
        QTest::newRow("Latin-1 in the key")
            << QByteArray("dom\xe1in=x") << u"line 4 is not UTF-8 text"_s;
        QTest::newRow("a stray line")
            << QByteArray("not a setting") << u"line 4 is not a setting"_s;
        QTest::newRow("an open section") << QByteArray("[ander") << u"line 4 is not a setting"_s;
    }
    // Follows a damaged file through a load, which reports and copies it, a save, which drops the
    // bad line, and a second load, which must be clean.
    void badLineLosesOnlyItself()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        Sandbox s;
        // The copy's name comes from this time: 22 December 2026, 06:05:04 gives the ending
        // .damaged-20261222-060504.
        s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(6, 5, 4)));
        const QString path = iniPath(s, u"controleerurl"_s);
        const QByteArray head = "; mine\r\n[applicatie]\r\ndatabase=/srv/db/\r\n";
        const QByteArray tail = "\r\ntaal=EN\r\n\r\n[vensters]\r\nrect=@Rect(1 2 3 4)\r\n";
        const QByteArray file = head + bad + tail;
        QVERIFY(cu::test::writeFile(path, file));

        const auto loaded = load();
        QVERIFY(!loaded);
        const QString kept = path + u".damaged-20261222-060504"_s;
        // The error carries three things: the store's path, the reason, and where the copy of the
        // file was put.
        QCOMPARE(loaded.error(), (StoreError{path, reason, kept}));
        QCOMPARE(instellingen().databasePad, u"/srv/db/"_s);
        QCOMPARE(instellingen().taal, u"EN"_s);
        // In no row does the bad line give a usable domain, so the default stands in.
        QCOMPARE(instellingen().domain, QStringLiteral(CU_DEFAULT_DOMAIN));
        QCOMPARE(onDisk(s), file); // a load changes nothing
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), file);

        QVERIFY(Store().save(instellingen()).has_value());
        const QByteArray after = onDisk(s);
        // The line after the bad one now follows directly on `head`, so the bad line's own CR LF
        // went with it and no blank line was left behind.
        QVERIFY2(after.startsWith(QByteArray(head + "taal=EN\r\n")), after.constData());
        QVERIFY2(after.endsWith("\r\n\r\n[vensters]\r\nrect=@Rect(1 2 3 4)\r\n"),
                 after.constData());
        QVERIFY(!after.contains(bad));
        QCOMPARE(asQSettingsReads(s, after).value(u"vensters/rect"_s), QVariant(QRect(1, 2, 3, 4)));
        // Succeeds this time, as the bad line is gone. The directory counted below then holds two
        // files, the store and the copy; the files that `asQSettingsReads` makes lie elsewhere in
        // the sandbox.
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().databasePad, u"/srv/db/"_s);
        // The save made no second copy of the same file.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 2);
    }

    // Bytes that are mostly no text lose their lines only; the copy holds them all.
    void randomBytesAreCopied()
    {
        Sandbox s;
        s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(6, 5, 4)));
        QByteArray noise(4096, 0);
        // A fixed start value gives the same 4096 bytes in each run, so a failure can be repeated.
        // It must not be zero: the shifts and xors below would then yield nothing but zeros.
        quint32 x = 2463534242u;
        for (char &c : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Takes the lowest byte of the 32-bit state.
            c = char(x);
        }
        const QString path = iniPath(s, u"controleerurl"_s);
        QVERIFY(cu::test::writeFile(path, noise));
        const auto loaded = load();
        QVERIFY(!loaded);
        // With many bad lines the reason does not name them all but ends in a count of the rest,
        // which keeps the log entry short.
        QVERIFY2(loaded.error().reason.endsWith(u" more lines"_s),
                 qPrintable(loaded.error().reason));
        QFile copy(loaded.error().keptAs);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), noise);
        QCOMPARE(instellingen().mailserver, QStringLiteral(CU_DEFAULT_MAILSERVER));
        instellingen().domain = u"new.example"_s;
        // The save drops the unreadable lines, so the load that follows succeeds without an error.
        QVERIFY(Store().save(instellingen()).has_value());
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().domain, u"new.example"_s);
    }

    // A file that went bad after the load is copied by the next write before its bad lines go.
    void writeKeepsAnUnreadableFile()
    {
        Sandbox s;
        s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(6, 5, 4)));
        const QString path = iniPath(s, u"controleerurl"_s);
        // 0xff and 0xfe do not occur in UTF-8, so the line is unreadable. No load runs before the
        // save, which must therefore find the damage and make the copy itself.
        QVERIFY(cu::test::writeFile(path, "\xff\xfe garbage"));
        instellingen().taal = u"EN"_s;
        QVERIFY(Store().save(instellingen()).has_value());
        QFile old(path + u".damaged-20261222-060504"_s);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("\xff\xfe garbage"));
        QVERIFY(load().has_value());
        QCOMPARE(instellingen().taal, u"EN"_s);
    }

    // A file that cannot be read at all is left as it is: neither opened where that would block
    // the run (a pipe), nor moved, nor written over by the defaults. The log names it.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a pipe") << u"pipe"_s << u"not a regular file"_s;
        QTest::newRow("over 1 MiB") << u"large"_s << u"larger than 1 MiB"_s;
        QTest::newRow("mode 000") << u"mode 000"_s << u"Permission denied"_s;
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Root may read a file whatever its mode, so the refusal this row expects would not come
        // about.
        if (kind == u"mode 000" && ::geteuid() == 0)
            QSKIP("root reads a file of mode 000");
        Sandbox s;
        const QString path = iniPath(s, u"controleerurl"_s);
        const QByteArray local = QFile::encodeName(path);
        // Neither a pipe nor a file can be made in a directory that does not exist, and `mkfifo`
        // does not create one.
        QDir().mkpath(s.path(u"config/PLUVEK"_s));
        QByteArray content = "[applicatie]\ndatabase=/srv/db/\n";
        if (kind == u"pipe") {
            QCOMPARE(mkfifo(local.constData(), 0600), 0);
        } else {
            // Adds 1,048,576 semicolons to 31 bytes of settings, just over the limit. They form
            // one long comment line, so size is the sole reason to refuse the file.
            if (kind == u"large")
                content += QByteArray(1 << 20, ';');
            QVERIFY(cu::test::writeFile(path, content));
            if (kind == u"mode 000")
                QCOMPARE(::chmod(local.constData(), 0), 0);
        }
        const auto loaded = load();
        QVERIFY(!loaded);
        // The third field is the store's own path: the file stays where it is, and no copy is
        // made.
        QCOMPARE(loaded.error(), (StoreError{path, reason, path}));
        QCOMPARE(instellingen().taal, u"NL"_s);
        // The save must meet the same obstacle and give the same error, or it would replace a file
        // whose contents it does not know.
        const auto saved = Store().save(instellingen());
        QVERIFY(!saved);
        QCOMPARE(saved.error(), loaded.error());
        // `QDir::System` is needed for the pipe to be listed. One entry proves that neither a copy
        // nor a temporary file was left behind.
        QCOMPARE(QDir(s.path(u"config/PLUVEK"_s))
                     .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{u"controleerurl.ini"_s});
        // Returns before the contents are compared, because opening a pipe for reading waits until
        // something opens it for writing.
        if (kind == u"pipe") {
            QVERIFY(!QFileInfo(path).isFile());
            return;
        }
        ::chmod(local.constData(), 0600);
        // Readable again after the mode was put back; the bytes are those the test wrote.
        QCOMPARE(onDisk(s), content);
    }

    // A store file that is a symbolic link is written through it: the link stays, its target
    // gets the values, and an unreadable target is kept beside itself.
    void symbolicLinkIsWrittenThrough_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("absolute") << false << true;
        QTest::newRow("relative") << true << true;
        QTest::newRow("dangling") << false << false;
    }
    // Saves through a link twice, first over a good or missing target and then over a damaged one,
    // and checks that the link is still a link both times.
    void symbolicLinkIsWrittenThrough()
    {
        QFETCH(bool, relative);
        QFETCH(bool, targetExists);
        Sandbox s;
        s.clock.set(QDateTime(QDate(2026, 12, 22), QTime(6, 5, 4)));
        const QString path = iniPath(s, u"controleerurl"_s);
        const QString target = s.path(u"dotfiles/controleerurl.ini"_s);
        QDir().mkpath(s.path(u"config/PLUVEK"_s));
        QDir().mkpath(s.path(u"dotfiles"_s));
        if (targetExists)
            QVERIFY(cu::test::writeFile(target, "[applicatie]\nmailserver=10.0.0.9\n"));
        // A relative target counts from the link's own directory, so two steps up from
        // config/PLUVEK lead to the sandbox's top and from there into dotfiles.
        QVERIFY(QFile::link(relative ? u"../../dotfiles/controleerurl.ini"_s : target, path));

        load();
        QCOMPARE(instellingen().mailserver,
                 targetExists ? u"10.0.0.9"_s : QStringLiteral(CU_DEFAULT_MAILSERVER));
        instellingen().domain = u"linked.example"_s;
        QVERIFY(Store().save(instellingen()).has_value());
        // A save that renamed a new file over the store's path would replace the link with a plain
        // file and leave the target as it was.
        QVERIFY(QFileInfo(path).isSymLink());
        QSettings written(target, QSettings::IniFormat);
        QCOMPARE(written.value(kSection + u"/domain"_s).toString(), u"linked.example"_s);

        // Three NUL bytes make one line that is not text, so this load must fail and copy the
        // file.
        QVERIFY(cu::test::writeFile(target, QByteArray(3, 0)));
        const auto loaded = load();
        QVERIFY(!loaded);
        // The copy is named after the target and lies in dotfiles, not beside the link.
        QCOMPARE(loaded.error().keptAs, target + u".damaged-20261222-060504"_s);
        QVERIFY(Store().save(instellingen()).has_value());
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(target).isFile());
    }

    // For these keys an empty stored value counts as missing. That is why `valuesSurviveExactly`
    // uses `cabestand`, where an empty text stays empty.
    void emptyValueTakesItsDefault()
    {
        Sandbox s;
        storeSetting(u"http"_s, QString());
        storeSetting(u"taal"_s, QString());
        load();
        QCOMPARE(instellingen().httpAdres, u"http://www."_s);
        QCOMPARE(instellingen().taal, u"NL"_s);
    }

    // The language is taken as typed, unlike the switches, which ignore case.
    void lowerCaseTaalTakenUnchanged()
    {
        Sandbox s;
        storeSetting(u"taal"_s, u"nl"_s);
        load();
        QCOMPARE(instellingen().taal, u"nl"_s);
    }

    // A mode the check does not know is checked by time, as the settings dialog shows it, and
    // named for the log: read as size, it would let every change go unwarned.
    void controleFromText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("controle");
        QTest::addColumn<bool>("refused");
        QTest::newRow("-1") << u"-1"_s << -1 << false;
        QTest::newRow("0") << u"0"_s << 0 << false;
        QTest::newRow("1") << u"1"_s << 1 << false;
        QTest::newRow("empty") << QString() << 0 << false;
        QTest::newRow("7") << u"7"_s << -1 << true;
        QTest::newRow("2") << u"2"_s << -1 << true;
        QTest::newRow("-2") << u"-2"_s << -1 << true;
        QTest::newRow("not a number") << u"x"_s << -1 << true;
        // 65537 is 65536 + 1, so cut to 16 bits it would become 1, a valid mode. The range must be
        // checked on the full number.
        QTest::newRow("beyond 16 bits") << u"65537"_s << -1 << true;
    }
    // Loads one stored text, compares the mode and the note, and saves to see what the file then
    // holds. An empty text gives 0 without a note.
    void controleFromText()
    {
        QFETCH(QString, stored);
        QFETCH(int, controle);
        QFETCH(bool, refused);
        Sandbox s;
        storeSetting(u"controle"_s, stored);
        QStringList notes;
        QVERIFY(Store().load(instellingen(), &notes).has_value());
        QCOMPARE(int(instellingen().controle), controle);
        QCOMPARE(notes, refused ? QStringList{u"controle="_s + stored +
                                              u": not -1, 0 or 1; checked by time (-1)"_s}
                                : QStringList());
        QVERIFY(Store().save(instellingen()).has_value());
        // The file gets the mode that was used and not the text that was read: "7" is replaced by
        // -1, and an empty value by 0.
        QCOMPARE(storedSetting(u"controle"_s), QString::number(controle));
    }

    void otherExecutableHasItsOwnStore()
    {
        Sandbox s;
        storeSetting(u"mailserver"_s, u"10.1.1.1"_s);
        // Changes the name in mid-test, so the next load and save go to anders.ini; the value
        // stored just before must not be seen there.
        setExecutable(QDir::toNativeSeparators(s.dir()), u"anders"_s);
        load();
        QCOMPARE(instellingen().mailserver, QStringLiteral(CU_DEFAULT_MAILSERVER));
        instellingen().mailserver = u"10.2.2.2"_s;
        QVERIFY(Store().save(instellingen()).has_value());
        QVERIFY(QFile::exists(iniPath(s, u"anders"_s)));

        // Back to the first name, whose value must have outlived the save made under the other
        // one.
        setExecutable(QDir::toNativeSeparators(s.dir()), u"controleerurl"_s);
        load();
        QCOMPARE(instellingen().mailserver, u"10.1.1.1"_s);

        // Nor does it read the maker's store shared by every executable name.
        QSettings shared(s.path(u"config/PLUVEK.ini"_s), QSettings::IniFormat);
        shared.setValue(kSection + u"/domain"_s, u"shared.example"_s);
        // `shared` is still alive during the load below, so its value is put on disk now;
        // otherwise the test could pass just because the file was not yet written.
        shared.sync();
        load();
        QCOMPARE(instellingen().domain, QStringLiteral(CU_DEFAULT_DOMAIN));
    }

    void userNameIsTheLoginName()
    {
        // The effective user is looked up. The result points to storage owned by the C library, so
        // it is neither freed nor kept, and it is null when there is no entry.
        const passwd *pw = getpwuid(geteuid());
        if (!pw)
            QSKIP("the process's user has no password entry");
        // Fills in the shared record directly and needs neither a sandbox nor a store file.
        HaalGebruikersnaam();
        QCOMPARE(instellingen().gebruiker, QString::fromLocal8Bit(pw->pw_name));
    }

    void stripNull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("none") << u"abc"_s << u"abc"_s;
        // The literal operator keeps the full length of 5, so the function gets the characters
        // after the NUL too and has to cut them off itself.
        QTest::newRow("middle") << QString(u"ab\0cd"_s) << u"ab"_s;
        QTest::newRow("first") << QString(u"\0cd"_s) << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    // The text ends before its first NUL: "ab", NUL, "cd" gives "ab", and a NUL at the start
    // leaves nothing.
    void stripNull()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(StripNull(text), stripped);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with `Q_OBJECT` is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestInstellingen)
#include "tst_instellingen.moc"
