// controleerurl-db create [DIR]: makes an empty page database DIR/zandvlok.mdb with its three
// tables and four message rows; without DIR, in the directory where the program looks for it by
// default. The program itself never creates the database.
// controleerurl-db import SOURCE [DIR] adds many pages at once (a folder, a sitemap, a CSV table);
// controleerurl-db export FILE [DIR] writes every page with its addresses as a CSV table.

#include "app/paths.h"
#include "db/database.h"
#include "import/bulkimport.h"
#include "lang/teksten.h"
#include "mail/address.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>
#include <expected>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

// Makes the page database from the command line, fills it in bulk, or writes it out as a table.
// main answers --help and --version, checks the command and passes the remaining arguments to
// create, importPages or exportPages, whose return value is the exit status. Import and export
// load the program's settings into the shared cu::settings::instellingen() before opening a
// database, because without a directory the path comes from there. Errors go to stderr and results
// to stdout, so the output can be piped.
constexpr const char *kUsage =
    "Usage: controleerurl-db create [DIRECTORY]\n"
    "       controleerurl-db import [--ontvanger ADDRESS]... [--taal NL|EN] [--proef]\n"
    "                               [--bijwerken] [--zonder-submappen] SOURCE [DIRECTORY]\n"
    "       controleerurl-db export FILE [DIRECTORY]\n";
// Printed after kUsage for --help. The exit statuses promised here are made by fail (1), usage (2)
// and the last lines of importPages, so text and code have to change together.
constexpr const char *kHelp =
    "create makes an empty page database zandvlok.mdb for controleerurl in DIRECTORY, or\n"
    "without it where controleerurl looks for the database by default. A file that is there is\n"
    "never touched.\n"
    "\n"
    "import adds the pages of SOURCE to the database in DIRECTORY (without it, the one the\n"
    "settings of controleerurl name), in one transaction; pages already there (the same\n"
    "location and name) are left as they are. SOURCE is\n"
    "  a folder     every .html and .htm file in it and its subfolders; URL the setting http\n"
    "               followed by the file's path in the folder, language from <html lang>\n"
    "  a sitemap    a file or an http(s) address: sitemap.xml, a sitemap index, or either\n"
    "               gzipped; each <loc> a page\n"
    "  a .csv file  the columns naam,locatie,URL,taal,ontvangers (addresses separated by\n"
    "               blanks), as export writes them; ',' or ';' between fields\n"
    "  --ontvanger ADDRESS  an address for every page added (may be given more than once)\n"
    "  --taal NL|EN         the language of a page that names none (default: the setting taal)\n"
    "  --proef              show what would be added, updated, skipped and refused; store nothing\n"
    "  --bijwerken          a CSV row of a page already there updates its URL, language and\n"
    "                       addresses\n"
    "  --zonder-submappen   a folder without the folders under it\n"
    "Example: controleerurl-db import --ontvanger web@example.org /var/www/html\n"
    "\n"
    "export writes every page with its addresses to FILE as CSV (UTF-8, a header row).\n"
    "Example: controleerurl-db export pages.csv\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status: 0 done, also when import had nothing to do (every page of the source stored\n"
    "already: the count says so); 1 nothing done, the reason on stderr, also when nothing of an\n"
    "import's source could be read (not there, not fetched, every sitemap of an index or every\n"
    "row of a table refused); 2 wrong arguments, or for import some entries refused (each with\n"
    "its reason and line on stderr), the rest stored.\n";

// Returns the exit status along with printing, so a caller can end with return fail(...). The text
// is converted to the encoding of the terminal.
[[nodiscard]] int fail(const QString &message)
{
    std::fprintf(stderr, "controleerurl-db: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A null pointer means that an argument is missing and not that one is wrong; then just the usage
// text appears.
[[nodiscard]] int usage(const char *wrong)
{
    if (wrong)
        std::fprintf(stderr, "controleerurl-db: unknown argument: %s\n", wrong);
    std::fputs(kUsage, stderr);
    return 2;
}

// The database in the directory given, or where the program's settings say it is.
QString databaseIn(const QString &dir)
{
    // The setting and the file name are joined as they are, so databasePad has to end in a
    // separator. loadSettings must have run by now. A directory from the command line goes through
    // QDir, which puts the separator in.
    if (dir.isEmpty())
        return cu::settings::instellingen().databasePad + QLatin1String(cu::db::kDatabaseFile);
    return QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(cu::db::kDatabaseFile)));
}

// The program's settings: the address of the document folder, the language, the CA file.
void loadSettings()
{
    // The tool speaks English, whatever language the settings give the window.
    using Reasons = cu::settings::Store::Reasons;
    // Settings that cannot be loaded are reported but do not stop the command: it goes on with
    // what instellingen() holds at that moment.
    if (auto loaded = cu::settings::Store().load(cu::settings::instellingen(), nullptr,
                                                 Reasons::InLanguageSet);
        !loaded)
        std::fprintf(stderr, "controleerurl-db: settings %s: %s\n",
                     loaded.error().path.toLocal8Bit().constData(),
                     loaded.error().reason.toLocal8Bit().constData());
}

// The error is an exit status, not a text. The message has already been printed here, so a caller
// returns db.error() without reporting it again.
std::expected<std::unique_ptr<cu::db::Database>, int> openDatabase(const QString &dir)
{
    if (!dir.isEmpty() && !QFileInfo(dir).isDir())
        return std::unexpected(fail(QStringLiteral("no such directory: ") + dir));
    const QString path = databaseIn(dir);
    if (!QFileInfo(path).isFile())
        return std::unexpected(fail(path + QStringLiteral(": no such file")));
    auto db = cu::db::Database::open(path);
    if (!db) {
        // The path is put in front only if the reason does not contain it, so the message names
        // the file once.
        const QString &why = db.error().description;
        return std::unexpected(fail(why.contains(path) ? why : path + QStringLiteral(": ") + why));
    }
    // Moves the pointer out of the local result: the caller becomes the owner, and the database
    // object goes when the caller's copy does.
    return std::move(*db);
}

void print(FILE *to, const QString &line)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
}

int create(const QStringList &args)
{
    if (args.size() > 1)
        return usage(args[1].toLocal8Bit().constData());
    // An option is refused here, as create knows none. A lone dash has size 1 and passes as the
    // name of a directory.
    if (args.size() == 1 && args[0].startsWith(u'-') && args[0].size() > 1)
        return usage(args[0].toLocal8Bit().constData());
    // Without an argument the default comes from filesDir() and not from the databasePad setting,
    // since create does not load the settings.
    const QString dir = args.isEmpty() ? cu::filesDir() : args[0];
    if (!QFileInfo(dir).isDir())
        return fail(QStringLiteral("no such directory: ") + dir);

    const QString path =
        QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(cu::db::kDatabaseFile)));
    if (auto made = cu::db::createDatabase(path); !made) {
        // The engine's own texts do not name the file.
        const QString &why = made.error().description;
        return fail(why.contains(path) ? why : path + QStringLiteral(": ") + why);
    }

    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}

int importPages(const QStringList &args)
{
    loadSettings();
    // The settings give the starting values and the options below overwrite them, so --taal wins
    // over the setting taal.
    cu::import::Options options;
    options.http = cu::settings::instellingen().httpAdres;
    options.taal = cu::settings::instellingen().taal;
    bool proef = false;
    QStringList plain;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString a = args[i];
        QString value;
        // Worked out before the argument is split at the equals sign. For --taal=EN it is false,
        // so the next argument is not taken as a value; for a bare --taal it is true.
        const bool takesValue = a == u"--ontvanger" || a == u"--taal";
        if (a.startsWith(u"--ontvanger=") || a.startsWith(u"--taal=")) {
            value = a.section(u'=', 1);
            a = a.section(u'=', 0, 0);
        } else if (takesValue) {
            // Steps on to the value, so the loop does not see it again as an argument of its own.
            // If the option came last, the usage text names that option.
            if (++i == args.size())
                return usage(a.toLocal8Bit().constData());
            value = args[i];
        }
        if (a == u"--ontvanger") {
            // A bad address ends the command with status 2 while the arguments are still being
            // read, before a database is opened or a page added.
            if (!cu::mail::isMailAddress(value)) {
                print(stderr, QStringLiteral("controleerurl-db: not an e-mail address: ") + value);
                return 2;
            }
            options.ontvangers.append(value);
        } else if (a == u"--taal") {
            // Lower case is accepted: nl becomes NL. On a refusal args[i] is shown as typed, which
            // is fr for --taal fr and the whole argument for --taal=fr.
            value = value.toUpper();
            if (value != u"NL" && value != u"EN")
                return usage(args[i].toLocal8Bit().constData());
            options.taal = value;
        } else if (a == u"--proef") {
            proef = true;
        } else if (a == u"--bijwerken") {
            options.bijwerken = true;
        } else if (a == u"--zonder-submappen") {
            options.subfolders = false;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return usage(a.toLocal8Bit().constData());
        } else {
            plain.append(a);
        }
    }
    // One or two plain arguments are needed, first the source and then the directory. With three,
    // the third is named as the wrong one.
    if (plain.isEmpty() || plain.size() > 2)
        return usage(plain.size() > 2 ? plain[2].toLocal8Bit().constData() : nullptr);
    // Opened before the source is read, so a wrong directory is reported without first going
    // through a folder or fetching a sitemap.
    auto db = openDatabase(plain.size() == 2 ? plain[1] : QString());
    if (!db)
        return db.error();

    const cu::import::Reading reading = cu::import::read(plain[0], options);
    // plan and apply give the same kind of result, so the report below serves the dry run and the
    // real one alike.
    auto done = proef ? cu::import::plan(**db, reading, options)
                      : cu::import::apply(**db, reading, options);
    if (!done)
        return fail(done.error().description);
    // Comes before the test of reading.fatal, so the reasons for refusal are still printed when
    // the command ends there with status 1.
    for (const cu::import::Notice &n : done->refused)
        print(stderr, QStringLiteral("controleerurl-db: ") + cu::import::describe(n, true));
    if (reading.fatal)
        return 1;
    if (proef) {
        // Just the dry run lists its pages one by one. A step with a reason in skipped is printed
        // with that reason; the rest are either add or update.
        for (const cu::import::Step &step : done->steps) {
            const QString page = step.entry.page.locatie + step.entry.page.naam;
            if (step.skipped)
                print(stdout,
                      QStringLiteral("skip %1: %2")
                          .arg(page, cu::import::describe(*step.skipped, step.detail, true)));
            else
                print(stdout,
                      (step.action == cu::import::Step::Action::Add ? QStringLiteral("add ")
                                                                    : QStringLiteral("update ")) +
                          page);
        }
    }
    // A dry run with 3 new pages and 1 already stored prints: dry run, nothing stored: 3 added, 0
    // updated, 1 skipped, 0 refused.
    print(stdout, QStringLiteral("%1%2 added, %3 updated, %4 skipped, %5 refused")
                      .arg(proef ? QStringLiteral("dry run, nothing stored: ") : QString())
                      .arg(done->added)
                      .arg(done->updated)
                      .arg(done->skipped)
                      .arg(done->refused.size()));
    if (cu::import::nothingRead(*done)) {
        print(stderr, QStringLiteral("controleerurl-db: %1: no page could be read").arg(plain[0]));
        return 1;
    }
    // Status 2 tells a script that some entries were refused though the command ran to its end. A
    // source where nothing could be read has already returned 1 above.
    return done->refused.empty() ? 0 : 2;
}

int exportPages(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2)
        return usage(args.size() > 2 ? args[2].toLocal8Bit().constData() : nullptr);
    // Export has no options, so an argument that starts with a dash is refused before the settings
    // are loaded or a file is written. A lone dash passes as a file name.
    for (const QString &a : args)
        if (a.startsWith(u'-') && a.size() > 1)
            return usage(a.toLocal8Bit().constData());
    loadSettings();
    auto db = openDatabase(args.size() == 2 ? args[1] : QString());
    if (!db)
        return db.error();
    const auto written = cu::import::exportCsv(**db, args[0]);
    if (!written)
        return fail(written.error());
    print(stdout, QStringLiteral("%1 pages written to %2").arg(*written).arg(args[0]));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    cu::lang::setReasonLanguage(QStringLiteral("EN"));
    // Looks through the whole command line before the command is checked, so import --help shows
    // the help and does no work. It compares plain C strings, as no Qt application exists yet.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("controleerurl-db %s\n", CU_VERSION);
            return 0;
        }
    }
    // Without arguments the command is an empty string, which matches none of the three names.
    // usage then gets a null pointer and prints no complaint about a wrong argument.
    const char *command = argc < 2 ? "" : argv[1];
    const bool known = std::strcmp(command, "create") == 0 || std::strcmp(command, "import") == 0 ||
                       std::strcmp(command, "export") == 0;
    if (!known)
        return usage(argc < 2 ? nullptr : argv[1]);

#ifdef Q_OS_UNIX
    // The database, a data directory made for it and an exported table are the user's alone:
    // they hold the recipients' addresses.
    ::umask(077);
#endif
    // On Unix the mask is already set here, so files made from now on lose the rights of group and
    // others: a file asked for with 0666 gets 0600, and a directory asked for with 0777 gets 0700.
    QCoreApplication app(argc, argv);
    // The tool stands next to the program, so it shares the program's choice of directory and
    // its settings.
    cu::nameProgram(QStringLiteral("controleerurl"));
    cu::setExecutable(cu::executableDir(), QStringLiteral("controleerurl"));
    QStringList args;
    // Starts at 2, past the program name and the command. The arguments are read in the local
    // encoding, the same one in which print, fail and usage write them back.
    for (int i = 2; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (std::strcmp(command, "import") == 0)
        return importPages(args);
    if (std::strcmp(command, "export") == 0)
        return exportPages(args);
    // The command was checked above, so what is neither import nor export can only be create.
    return create(args);
}
