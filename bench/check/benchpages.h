#pragma once

// What the check benchmarks share: a database of page rows over real page files in a temporary
// directory, and a check over them that mails nobody.

#include "app/progress.h"
#include "check/changecheck.h"
#include "db/database.h"
#include "mail/mailtransport.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

struct sqlite3;

namespace cu::bench
{

class NoList final : public ProgressList
{
public:
    void addLine(const QString &) override {}
    void setVisible(bool) override {}
};

// Runs one statement; prints why it failed.
bool exec(sqlite3 *db, const char *sql);

// The least any check must do, in plain C, doing exactly the program's system calls and writes:
// one SELECT of the rows, then per page one stat (by size or by time: controle 0 or -1), or an
// open, fstat, read and close with the SHA-256 of OpenSSL's libcrypto on `threads` threads (by
// content: controle 1), and an UPDATE only for a changed page, in one transaction; with a log
// file, also one line written to it a changed page, as the program logs one. The number of
// changed pages, or -1 when a page could not be measured or a statement failed.
int bareLoop(sqlite3 *db, qint16 controle, int threads = 1, int logFd = -1);

// The cores this process may run on (taskset limits them).
int allowedCores();

// The peak resident set of the process in MiB, or a negative number where it cannot be read.
double peakResidentMb();

class PageBench
{
public:
    // count page files, page i of size(i) bytes, with rows that hold their current length and
    // time. ok() tells whether all of it was made.
    PageBench(int count, qsizetype (*size)(int));

    bool ok() const { return check_.has_value(); }
    sqlite3 *handle() const { return db_->handle(); }
    // The folder of the page files, page00000.html and on.
    QString pagesDir() const { return tmp_.filePath(QStringLiteral("pages")); }

    struct Cost {
        qint64 wallNs;
        qint64 cpuNs; // of every thread of the process
    };
    // One check run in the given mode, and what it cost.
    Cost run(qint16 controle);
    // Every run ended by the check itself, and nothing was logged since the last call of
    // markClean() (no page seen as changed or missing).
    bool clean() const;
    // What the log holds now is no fault (a first sight's summary line).
    void markClean();

private:
    QTemporaryDir tmp_;
    std::unique_ptr<db::Database> db_;
    NoList list1_;
    std::optional<mail::MailTransport> mail_;
    int runs_ = 0;
    qint64 logSize_ = 0;
    int stops_ = 0;
    std::optional<check::ChangeCheck> check_;
};

} // namespace cu::bench
