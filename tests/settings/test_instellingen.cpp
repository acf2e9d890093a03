/*
 * Checks that the settings record and the INI file behind it agree, in both directions: a test
 * puts text in the file or values in the record, saves where needed, loads into an emptied record
 * and compares. instellingen() gives one shared record, so load() clears it first; values left by
 * a save would otherwise pass for values read back. Store tests begin with a Sandbox and look for
 * the file below its config/PLUVEK directory, under the executable's name. SetupInstellingen reads
 * with true and writes with false, and both also fill the shared texts for the language in taal.
 */
#include "app/paths.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace cu;
using namespace cu::settings;
using namespace Qt::StringLiterals;
using cu::test::Sandbox;

namespace
{

const QString kSection = u"applicatie"_s;

QString iniPath(const Sandbox &s, const QString &exe)
{
    return s.path(u"config/PLUVEK/"_s + exe + u".ini"_s);
}

// The store's file as it is on disk now (QSettings objects share an in-process cache).
QByteArray onDisk(const Sandbox &s)
{
    QFile f(iniPath(s, u"controleerurl"_s));
    // A file that is missing or cannot be opened gives empty bytes, so a contains() check on the
    // result fails instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads the record afresh, as a new run does.
void load(QString *txtDataPad = nullptr)
{
    // The user name does not come from the file but is needed while loading, for the default
    // sender address, so it is carried over the reset.
    const QString gebruiker = instellingen().gebruiker;
    instellingen() = Instellingen{};
    instellingen().gebruiker = gebruiker;
    SetupInstellingen(true, nullptr, txtDataPad);
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table, and the slot
// without that ending runs once for each row.
class TestInstellingen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so a title found later was set by that test, and an
    // empty one means that nothing set it.
    void init() { lang::teksten() = lang::Teksten{}; }

    void freshStoreGivesDefaults()
    {
        Sandbox s;
        instellingen().gebruiker = u"jan"_s;
        QString txtDataPad;
        load(&txtDataPad);

        const Instellingen &i = instellingen();
        const QString dir = QDir::toNativeSeparators(s.dir());
        QCOMPARE(i.mailserver, QStringLiteral(CU_DEFAULT_MAILSERVER));
        QCOMPARE(i.domain, QStringLiteral(CU_DEFAULT_DOMAIN));
        // No sender is stored, so it is put together from the user name and the domain.
        QCOMPARE(i.afzender, u"jan@"_s + QStringLiteral(CU_DEFAULT_DOMAIN));
        QCOMPARE(i.httpAdres, u"http://www."_s);
        QCOMPARE(i.dataPad, dir);
        QCOMPARE(i.controle, qint16(0));
        QCOMPARE(i.taal, u"NL"_s);
        QCOMPARE(i.databasePad, dir + QDir::separator());
        QCOMPARE(i.beveiliging, u"geen"_s);
        QCOMPARE(i.aanmeldnaam, QString());
        QCOMPARE(i.wachtwoordbestand, QString());
        QCOMPARE(i.cabestand, QString());
        QVERIFY(!i.wachtrij);
        QVERIFY(!i.verschil);
        QCOMPARE(txtDataPad, dir);
        QCOMPARE(lang::teksten().titel, u"Controleer URL"_s);
        // Reading creates nothing.
        QVERIFY(!QFile::exists(iniPath(s, u"controleerurl"_s)));
    }

    void afzenderDefaultFollowsStoredDomain()
    {
        Sandbox s;
        // With no user name the part before the @ is empty, and the rest must come from the stored
        // domain and not from the built-in one.
        instellingen().gebruiker = QString();
        BewaarInstelling(kSection, u"domain"_s, u"example.org"_s);
        load();
        QCOMPARE(instellingen().afzender, u"@example.org"_s);
    }

    void saveWritesNineValues()
    {
        Sandbox s;
        // A fixed clock makes the date stamp predictable: 5 February 1997 becomes 05-02-97, day
        // first, with leading zeros and a two-digit year. One second before midnight it must still
        // be the 5th.
        s.clock.set(QDateTime(QDate(1997, 2, 5), QTime(23, 59, 59)));
        Instellingen &i = instellingen();
        i.mailserver = u"10.0.0.1"_s;
        i.domain = u"d.example"_s;
        i.afzender = u"a@d.example"_s;
        i.httpAdres = u"https://"_s;
        i.dataPad = u"/srv/www"_s;
        i.controle = -1;
        i.taal = u"EN"_s;
        i.databasePad = u"/srv/db/"_s;
        SetupInstellingen(false);
        QCOMPARE(lang::teksten().titel, u"Check URL"_s);

        // On disk at once: the program may end without QSettings' own flush.
        QVERIFY(onDisk(s).contains("datum=05-02-97"));
        QSettings file(iniPath(s, u"controleerurl"_s), QSettings::IniFormat);
        file.beginGroup(kSection);
        QStringList keys = file.childKeys();
        keys.sort();
        // The sorted list must match whole, so a key that a save adds or drops fails here; a new
        // setting has to be entered in this list too.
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
        QCOMPARE(file.value(u"controle"_s).toString(), u"-1"_s);
        QCOMPARE(file.value(u"taal"_s).toString(), u"EN"_s);
        QCOMPARE(file.value(u"database"_s).toString(), u"/srv/db/"_s);

        // And the next run reads back what this one saved.
        load();
        QCOMPARE(instellingen().controle, qint16(-1));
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
        // load() assigns into this same record, so i still refers to it afterwards and shows the
        // loaded values below.
        Instellingen &i = instellingen();
        i.beveiliging = beveiliging;
        i.aanmeldnaam = u"jan@d.example"_s;
        i.wachtwoordbestand = u"/home/jan/.wachtwoord"_s;
        i.cabestand = u"/etc/ssl/relay-ca.pem"_s;
        i.wachtrij = aan;
        // The two switches get opposite values so that a mix-up of their keys would show.
        i.verschil = !aan;
        SetupInstellingen(false);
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

    void switchesOnlyByOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("aan");
        QTest::newRow("1") << u"1"_s << true;
        QTest::newRow("0") << u"0"_s << false;
        QTest::newRow("empty") << QString() << false;
        // A word such as "ja" counts as off, just like 0 and an empty value; the text has to be 1.
        QTest::newRow("other") << u"ja"_s << false;
    }
    void switchesOnlyByOne()
    {
        QFETCH(QString, stored);
        QFETCH(bool, aan);
        Sandbox s;
        BewaarInstelling(kSection, u"wachtrij"_s, stored);
        BewaarInstelling(kSection, u"verschil"_s, stored);
        load();
        QCOMPARE(instellingen().wachtrij, aan);
        QCOMPARE(instellingen().verschil, aan);
    }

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
        // QSettings marks typed values with a leading @, so text that starts with one must be
        // escaped on writing or it would come back as something else.
        QTest::newRow("at sign") << u"@Variant(x)"_s;
        QTest::newRow("non-ASCII") << u"café ☃ 日本"_s;
        // Written raw, this value would open a section of its own and set taal to EN; the checks
        // on taal below still expect NL.
        QTest::newRow("line break") << u"one\r\n[applicatie]\ntaal=EN"_s;
    }
    void valuesSurviveExactly()
    {
        QFETCH(QString, value);
        Sandbox s;
        BewaarInstelling(kSection, u"mailserver"_s, value);
        BewaarInstelling(kSection, u"taal"_s, u"NL"_s);
        QCOMPARE(LeesInstelling(kSection, u"mailserver"_s), value);
        // As a later run parses it from disk: a copy has no entry in QSettings' cache.
        QVERIFY(QFile::copy(iniPath(s, u"controleerurl"_s), s.path(u"copy.ini"_s)));
        QSettings copy(s.path(u"copy.ini"_s), QSettings::IniFormat);
        // The type matters as well as the text: QSettings reads an unquoted "a, b" as a list of
        // two strings, so the value must have been quoted.
        QCOMPARE(copy.value(kSection + u"/mailserver"_s).typeId(), QMetaType::QString);
        QCOMPARE(copy.value(kSection + u"/mailserver"_s).toString(), value);
        QCOMPARE(copy.value(kSection + u"/taal"_s).toString(), u"NL"_s);
        QCOMPARE(LeesInstelling(kSection, u"taal"_s), u"NL"_s);

        Instellingen &i = instellingen();
        i = Instellingen{};
        // An empty data path would load as its default instead, so that row uses x for the round
        // trip through the record.
        i.dataPad = value.isEmpty() ? u"x"_s : value;
        i.taal = u"NL"_s;
        SetupInstellingen(false);
        load();
        QCOMPARE(instellingen().dataPad, value.isEmpty() ? u"x"_s : value);
    }

    void emptyValueTakesItsDefault()
    {
        Sandbox s;
        // A key that is present but empty counts as if it were absent.
        BewaarInstelling(kSection, u"http"_s, QString());
        BewaarInstelling(kSection, u"taal"_s, QString());
        load();
        QCOMPARE(instellingen().httpAdres, u"http://www."_s);
        QCOMPARE(instellingen().taal, u"NL"_s);
    }

    void lowerCaseTaalTakenUnchanged()
    {
        Sandbox s;
        BewaarInstelling(kSection, u"taal"_s, u"nl"_s);
        load();
        QCOMPARE(instellingen().taal, u"nl"_s);
        // Texts are chosen by the exact code, so nl matches none and the title stays empty as
        // init() left it.
        QVERIFY(lang::teksten().titel.isEmpty());
    }

    void controleFromText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("controle");
        QTest::addColumn<QString>("saved");
        QTest::newRow("-1") << u"-1"_s << -1 << u"-1"_s;
        QTest::newRow("0") << u"0"_s << 0 << u"0"_s;
        QTest::newRow("1") << u"1"_s << 1 << u"1"_s;
        QTest::newRow("7") << u"7"_s << 7 << u"7"_s;
        QTest::newRow("not a number") << u"x"_s << 0 << u"0"_s;
        // 70000 does not fit in a qint16, whose largest value is 32767; it becomes 0 and not the
        // 4464 that cutting off the upper bits would give.
        QTest::newRow("beyond 16 bits") << u"70000"_s << 0 << u"0"_s;
    }
    void controleFromText()
    {
        QFETCH(QString, stored);
        QFETCH(int, controle);
        QFETCH(QString, saved);
        Sandbox s;
        BewaarInstelling(kSection, u"controle"_s, stored);
        load();
        QCOMPARE(int(instellingen().controle), controle);
        SetupInstellingen(false);
        QCOMPARE(LeesInstelling(kSection, u"controle"_s), saved);
    }

    void otherExecutableHasItsOwnStore()
    {
        Sandbox s;
        BewaarInstelling(kSection, u"mailserver"_s, u"10.1.1.1"_s);
        // The executable's name picks the file, so from here on reads and writes go to anders.ini
        // and the value above is out of sight.
        setExecutable(QDir::toNativeSeparators(s.dir()), u"anders"_s);
        load();
        QCOMPARE(instellingen().mailserver, QStringLiteral(CU_DEFAULT_MAILSERVER));
        instellingen().mailserver = u"10.2.2.2"_s;
        SetupInstellingen(false);
        QVERIFY(QFile::exists(iniPath(s, u"anders"_s)));

        setExecutable(QDir::toNativeSeparators(s.dir()), u"controleerurl"_s);
        QCOMPARE(LeesInstelling(kSection, u"mailserver"_s), u"10.1.1.1"_s);

        // Nor does it read the maker's store shared by every executable name.
        QSettings shared(s.path(u"config/PLUVEK.ini"_s), QSettings::IniFormat);
        // QSettings opened by organisation and application falls back on the organisation's file
        // for missing keys; domain is missing here, so a fallback would return shared.example.
        shared.setValue(kSection + u"/domain"_s, u"shared.example"_s);
        shared.sync();
        QCOMPARE(LeesInstelling(kSection, u"domain"_s), QString());
    }

    void otherRootsAndPaths()
    {
        Sandbox s;
        BewaarInstelling(kSection, u"taal"_s, u"EN"_s);
        // The registry path spells out the executable's name and the section, and leads to the
        // same value that was stored by section and key alone.
        QCOMPARE(RegLeesWaarde(RegRoot::CurrentUser,
                               u"Software\\PLUVEK\\controleerurl\\applicatie"_s, u"taal"_s),
                 u"EN"_s);
        QCOMPARE(RegLeesWaarde(RegRoot::CurrentUser, u"Software\\PLUVEK"_s, u"taal"_s), QString());
        QCOMPARE(RegLeesWaarde(RegRoot::ClassesRoot, u"http\\shell\\open\\command"_s, QString()),
                 QString());
        QCOMPARE(LeesInstelling(u"andere"_s, u"taal"_s), QString());
    }

    void userNameIsTheLoginName()
    {
        const passwd *pw = getpwuid(geteuid());
        if (!pw)
            QSKIP("the process's user has no password entry");
        HaalGebruikersnaam();
        QCOMPARE(instellingen().gebruiker, QString::fromLocal8Bit(pw->pw_name));
    }

    void stripNull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("none") << u"abc"_s << u"abc"_s;
        // The _s literal knows its length, so the NUL is part of the text: five characters go in
        // and the two before it come out.
        QTest::newRow("middle") << QString(u"ab\0cd"_s) << u"ab"_s;
        QTest::newRow("first") << QString(u"\0cd"_s) << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void stripNull()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(StripNull(text), stripped);
    }
};

QTEST_GUILESS_MAIN(TestInstellingen)
#include "test_instellingen.moc"
