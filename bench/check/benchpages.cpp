/*
 * Builds a temporary database with one row for each generated page file, times a check over it,
 * and offers a bare SQLite, POSIX and OpenSSL loop as the floor to compare with. The PageBench
 * constructor makes the database, has fill write files and rows in step, and creates the check
 * last, so ok() turns true only once the earlier steps succeeded. After that run() sets the mode
 * in the shared settings and times one CheckFile call, while clean() compares counted stops and
 * log size with what is expected. bareLoop reads the rows, measures the files and passes them to
 * one store step that writes only differences.
 */
#include "benchpages.h"

#include "app/paths.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace cu::bench
{

bool exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
        // SQLite allocated the message, so SQLite must free it; a null pointer is accepted here.
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Takes the kernel's high-water mark from procfs, given in kB: a value of 20480 returns 20.0.
double peakResidentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The label is six characters long; trimming the padding after it makes the number the
        // first field.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Where the mask cannot be read the answer is 1, so a caller can use it as a thread count.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

namespace
{

// The stored time text of a modification time, "ddMMyyHHmmss" in local time, digit by digit.
void timeText(time_t modified, char (&text)[13])
{
    struct tm t;
    localtime_r(&modified, &t);
    // tm_mon counts from 0 and tm_year from 1900: March 2026 is stored as 2 and 126, and comes out
    // as 03 and 26.
    const int parts[] = {t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec};
    char *digit = text;
    // Each part is below 100, so it takes exactly two digits, 7 becoming "07". Six parts fill 12
    // characters and leave the 13th for the terminator.
    for (const int part : parts) {
        *digit++ = char('0' + part / 10);
        *digit++ = char('0' + part % 10);
    }
    *digit = 0;
}

// The stored values of a page beside the measured ones. st and digest are not initialised, so they
// may be used only after a successful stat or digestFile.
struct BareRow {
    sqlite3_int64 id;
    std::string path;
    sqlite3_int64 grootte;
    std::string datum;
    std::string stored; // the stored digest, empty when there is none
    // What was measured.
    bool read = false;
    struct stat st;
    std::array<unsigned char, 32> digest;
};

// open, fstat, read to the end, close, and the digest; false when the file could not be read.
bool digestFile(BareRow &row, EVP_MD_CTX *ctx, const EVP_MD *md, char *block, size_t size)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = open(row.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fstat on the descriptor describes the very file being read, even if the path is replaced
    // meanwhile. The init also resets ctx, which is reused from file to file.
    bool ok = fstat(fd, &row.st) == 0 && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    // With 64 KiB blocks a file of 100,000 bytes takes two reads, 65,536 and 34,464, and ends at
    // the short one. A file of exactly 65,536 bytes fills the block, so a further read returning 0
    // ends it.
    for (off_t total = 0; ok;) {
        const ssize_t n = read(fd, block, size);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx, block, size_t(n)) == 1;
        total += n;
        if (size_t(n) < size && total == row.st.st_size)
            break; // a short read at the size fstat gave is the end, as the program reads
    }
    close(fd);
    unsigned length = 0;
    return ok && EVP_DigestFinal_ex(ctx, row.digest.data(), &length) == 1 && length == 32;
}

} // namespace

int bareLoop(sqlite3 *db, qint16 controle, int threads, int logFd)
{
    const bool content = controle == 1;
    sqlite3_stmt *sel = nullptr, *upd = nullptr, *keep = nullptr;
    // The LEFT JOIN keeps pages that have no digest yet. The path is a plain concatenation, so
    // locatie must end in a separator.
    sqlite3_prepare_v2(db,
                       content ? "SELECT p.applicatieID, p.locatie || p.naam, p.grootte, p.datum, "
                                 "i.sha256 FROM beschikbare_applicaties p LEFT JOIN "
                                 "applicatie_inhoud i ON i.applicatieID = p.applicatieID"
                               : "SELECT applicatieID, locatie || naam, grootte, datum FROM "
                                 "beschikbare_applicaties",
                       -1, &sel, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE beschikbare_applicaties SET grootte = ?1, datum = ?2 "
                       "WHERE applicatieID = ?3",
                       -1, &upd, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO applicatie_inhoud (applicatieID, sha256) "
                       "VALUES (?1, ?2)",
                       -1, &keep, nullptr);
    bool begun = false, ok = true;
    int changed = 0;
    // Stores a measured row where it differs from the stored one.
    const auto store = [&](const BareRow &row) {
        char text[13];
        timeText(row.st.st_mtime, text);
        // The length is tested first, so memcmp never reads past a missing or short digest; such a
        // row counts as changed.
        const bool digestDiffers =
            content &&
            (row.stored.size() != 32 || std::memcmp(row.stored.data(), row.digest.data(), 32) != 0);
        // An unchanged page leaves here, before any log line or transaction, so a run without
        // changes writes nothing.
        if (row.grootte == row.st.st_size && row.datum == text && !digestDiffers)
            return;
        ++changed;
        if (logFd >= 0) {
            // Time stamp, TAB, the path and the word, CR LF: one write a line.
            static time_t stampSecond = -1;
            // The stamp is kept between calls and formatted again only when the second changes.
            static char stamp[32];
            if (const time_t now = time(nullptr); now != stampSecond) {
                struct tm t;
                localtime_r(&now, &t);
                strftime(stamp, sizeof stamp, "%d-%m-%Y %H:%M:%S\t", &t);
                stampSecond = now;
            }
            const std::string line = stamp + row.path + " is gewijzigd\r\n";
            // The write stands before the && so that it is still made after an earlier failure,
            // which ok remembers.
            ok = write(logFd, line.data(), line.size()) == ssize_t(line.size()) && ok;
        }
        if (!begun)
            begun = ok = exec(db, "BEGIN") && ok;
        sqlite3_bind_int64(upd, 1, row.st.st_size);
        sqlite3_bind_text(upd, 2, text, 12, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upd, 3, row.id);
        ok = sqlite3_step(upd) == SQLITE_DONE && ok;
        // A statement must be reset before it can take the next row's values.
        sqlite3_reset(upd);
        if (digestDiffers) {
            sqlite3_bind_int64(keep, 1, row.id);
            sqlite3_bind_blob(keep, 2, row.digest.data(), 32, SQLITE_TRANSIENT);
            ok = sqlite3_step(keep) == SQLITE_DONE && ok;
            sqlite3_reset(keep);
        }
    };
    // Copies the column, as SQLite's pointer lasts only until the next step; NULL becomes an empty
    // string.
    const auto text = [&](int column) {
        const auto *s = reinterpret_cast<const char *>(sqlite3_column_text(sel, column));
        return std::string(s ? s : "");
    };
    if (!content) {
        BareRow row;
        // A failed stat ends this loop at once, whereas the content branch still goes through its
        // remaining rows.
        while (ok && sqlite3_step(sel) == SQLITE_ROW) {
            row.id = sqlite3_column_int64(sel, 0);
            row.path = text(1);
            row.grootte = sqlite3_column_int64(sel, 2);
            row.datum = text(3);
            if (stat(row.path.c_str(), &row.st) != 0)
                ok = false;
            else
                store(row);
        }
    } else {
        // All rows are loaded before the threads start, so the workers need no database access and
        // the vector no longer moves its elements.
        std::vector<BareRow> rows;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            BareRow row;
            row.id = sqlite3_column_int64(sel, 0);
            row.path = text(1);
            row.grootte = sqlite3_column_int64(sel, 2);
            row.datum = text(3);
            row.stored.assign(static_cast<const char *>(sqlite3_column_blob(sel, 4)),
                              size_t(sqlite3_column_bytes(sel, 4)));
            rows.push_back(std::move(row));
        }
        EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        // fetch_add hands out each index once, so no two threads touch the same row and a thread
        // with small files simply takes more of them.
        std::atomic<size_t> next{0};
        const auto work = [&] {
            constexpr size_t kBlock = 64 * 1024;
            // Block and digest context hold the state of one file in progress, so each thread has
            // its own.
            std::vector<char> block(kBlock);
            EVP_MD_CTX *ctx = EVP_MD_CTX_new();
            for (size_t i; (i = next.fetch_add(1)) < rows.size();)
                rows[i].read = digestFile(rows[i], ctx, md, block.data(), kBlock);
            EVP_MD_CTX_free(ctx);
        };
        {
            // The calling thread works too, so 4 threads means 3 helpers. The jthreads join at the
            // end of this block, before md is freed and the results are read.
            std::vector<std::jthread> helpers;
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back(work);
            work();
        }
        EVP_MD_free(md);
        // Storing happens on this thread alone, in the order of the SELECT, so the statements and
        // the log need no lock.
        for (const BareRow &row : rows) {
            if (!row.read)
                ok = false;
            else
                store(row);
        }
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    sqlite3_finalize(keep);
    // Changes already made are committed even when another page failed and the result is -1.
    if (begun)
        ok = exec(db, "COMMIT") && ok;
    return ok ? changed : -1;
}

namespace
{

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
        // Padded to five digits: 7 gives page00007.html.
        const QString naam = u"page%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
        QFile f(locatie + naam);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray content(size(i), 'x');
        // The page number at the start gives pages of equal length different digests.
        content.replace(0, qMin<qsizetype>(content.size(), 12),
                        QByteArray::number(i).leftJustified(12));
        f.write(content);
        // Closing flushes the content, so the size and time read next are those of the finished
        // file.
        f.close();
        const QFileInfo info(f.fileName());
        const QByteArray n = naam.toUtf8(), l = locatie.toUtf8();
        const QByteArray u = (u"http://www.example.org/"_s + naam).toUtf8();
        // Uses the check's own formatting, so the stored time can match the text the check makes.
        const QByteArray t = cu::check::ChangeCheck::tijdTekst(info.lastModified()).toUtf8();
        sqlite3_bind_text(ins, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, l.constData(), int(l.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 4, info.size());
        sqlite3_bind_text(ins, 5, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE)
            return false;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    return exec(db, "COMMIT");
}

} // namespace

// Each early return leaves check_ empty, which is how ok() reports a failure.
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
    db_ = std::move(*opened);
    if (!fill(QDir::toNativeSeparators(tmp_.filePath(u"pages"_s)), db_->handle(), count, size))
        return;
    settings::instellingen().loggen = true; // a page seen as changed or missing would log
    lang::ZetTaal(u"NL"_s, nullptr);
    mail_.emplace(list1_);
    // The first hook counts stops for clean(). check_ is the last member, so it is destroyed
    // before the database, list and mail it was given.
    check_.emplace(*db_, list1_, *mail_,
                   check::ChangeCheck::Hooks{[this] { ++stops_; }, {}, {}, {}});
}

PageBench::Cost PageBench::run(qint16 controle)
{
    settings::instellingen().controle = settings::CheckMode(controle);
    ++runs_;
    QElapsedTimer t;
    // clock() adds up the CPU time of all threads, so it can exceed the wall time.
    const std::clock_t cpu = std::clock();
    t.start();
    check_->CheckFile();
    const qint64 wall = t.nsecsElapsed();
    return {wall, qint64((std::clock() - cpu) * (1e9 / CLOCKS_PER_SEC))};
}

void PageBench::markClean()
{
    // A log that does not exist has size 0, the same as the initial logSize_.
    logSize_ = QFileInfo(log::logPath()).size();
}

bool PageBench::clean() const
{
    // Stops and runs are counted since construction; markClean() moves only the log size.
    if (stops_ == runs_ && QFileInfo(log::logPath()).size() == logSize_)
        return true;
    std::fprintf(stderr,
                 "the check did not run cleanly (%d stops of %d runs, or a log was written)\n",
                 stops_, runs_);
    return false;
}

} // namespace cu::bench
