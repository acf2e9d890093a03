/*
 * Builds a throw-away database whose rows agree with real page files, then times check runs over
 * them. The constructor works in stages and returns at the first failure; the check object is
 * created last, so its presence tells callers that every earlier stage succeeded. Each run changes
 * the shared settings, counts itself and times one check, while a hook counts the stops that the
 * check reports. Comparing both counts afterwards, along with the absence of a log file, shows
 * whether the timings are usable.
 */
#include "benchpages.h"

#include "app/paths.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace cu::bench
{

bool exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message may still be null after a failure, hence the fallback; SQLite allocates it,
        // so sqlite3_free releases it.
        std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

namespace
{

// Writes the files and inserts their rows in one transaction, so that SQLite need not commit once
// per page.
bool fill(const QString &dir, sqlite3 *db, int count, qsizetype (*size)(int))
{
    const QString locatie = dir + cu::dirSeparator();
    if (!exec(db, "BEGIN"))
        return false;
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, datum, "
                       "taal) VALUES (?1, ?2, ?3, ?4, ?5, 'NL')",
                       -1, &ins, nullptr);
    for (int i = 0; i < count; ++i) {
        // Pads the number to five digits: i = 42 gives page00042.html.
        const QString naam = u"page%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
        QFile f(locatie + naam);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray content(size(i), 'x');
        // The page number, padded to 12 bytes, overwrites the start, so pages of equal length
        // still differ: a 207-byte page 7 holds "7", 11 spaces and 195 x's.
        content.replace(0, qMin<qsizetype>(content.size(), 12),
                        QByteArray::number(i).leftJustified(12));
        f.write(content);
        // Closing flushes the buffered bytes; the size and time read next would otherwise not be
        // final.
        f.close();
        const QFileInfo info(f.fileName());
        const QByteArray n = naam.toUtf8(), l = locatie.toUtf8();
        const QByteArray u = (u"http://www.example.org/"_s + naam).toUtf8();
        const QByteArray t = cu::check::ChangeCheck::tijdTekst(info.lastModified()).toUtf8();
        sqlite3_bind_text(ins, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, l.constData(), int(l.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 4, info.size());
        sqlite3_bind_text(ins, 5, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE)
            return false;
        // A stepped statement must be reset before its parameters can be bound again for the next
        // page.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    return exec(db, "COMMIT");
}

} // namespace

PageBench::PageBench(int count, qsizetype (*size)(int))
{
    if (!tmp_.isValid())
        return;
    cu::setExecutable(QDir::toNativeSeparators(tmp_.path()), u"controleerurl"_s);
    QDir(tmp_.path()).mkpath(u"pages"_s);
    const QString dbPath = tmp_.filePath(QString::fromLatin1(db::kDatabaseFile));
    if (auto made = db::createDatabase(dbPath); !made) {
        std::fprintf(stderr, "createDatabase: %s\n", qUtf8Printable(made.error().description));
        return;
    }
    auto opened = db::Database::open(dbPath);
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", qUtf8Printable(opened.error().description));
        return;
    }
    // From here handle() can dereference the pointer; after an earlier return it is still null.
    db_ = std::move(*opened);
    if (!fill(QDir::toNativeSeparators(tmp_.filePath(u"pages"_s)), db_->handle(), count, size))
        return;
    settings::instellingen().loggen = true; // a page seen as changed or missing would log
    mail_.emplace(list1_);
    // The first hook captures this, so the object must stay where it was built.
    check_.emplace(*db_, list1_, *mail_,
                   check::ChangeCheck::Hooks{[this] { ++stops_; }, {}, {}, {}});
}

PageBench::Cost PageBench::run(qint16 controle)
{
    settings::instellingen().controle = controle;
    ++runs_;
    QElapsedTimer t;
    const std::clock_t cpu = std::clock();
    t.start();
    check_->CheckFile();
    const qint64 wall = t.nsecsElapsed();
    // std::clock counts in ticks; with 1,000,000 a second, one tick becomes 1,000 ns.
    return {wall, qint64((std::clock() - cpu) * (1e9 / CLOCKS_PER_SEC))};
}

bool PageBench::clean() const
{
    if (stops_ == runs_ && !QFile::exists(log::logPath()))
        return true;
    std::fprintf(stderr,
                 "the check did not run cleanly (%d stops of %d runs, or a log was written)\n",
                 stops_, runs_);
    return false;
}

} // namespace cu::bench
