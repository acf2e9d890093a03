/*
 * Gets a password from a file or from the platform's credential store and turns each failure into
 * a PasswordError that tells whether a later try may help. The file's bytes, owner and mode come
 * from SmallFile, and its first line is accepted only after those pass. Each store operation
 * builds a job and gives it to run, which waits for the asynchronous answer by handling events,
 * then judges the job's error itself. Callers must therefore expect other events to be handled
 * before a store call returns.
 */
#include "mail/password.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "lang/teksten.h"
#include "mail/smallfile.h"

#include <QDeadlineTimer>

#include <memory>

#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

// The error is marked as not passing, since the same file would be refused again until somebody
// changes it.
[[nodiscard]] std::unexpected<PasswordError> refused(const QString &path, const QString &why)
{
    return std::unexpected(
        PasswordError{lang::reden(lang::Reden::Wachtwoordbestand) + path + u": "_s + why, false});
}

// Runs a credential store job to its end or to the bound. A job still running at the bound is
// left to delete itself when its answer comes; the caller gets nothing then.
template <typename Job>
[[nodiscard]] std::expected<std::unique_ptr<Job>, PasswordError> run(Job *job)
{
    // Shared with the lambda, because a job that outlives this call still sets the flag when it
    // finishes; a local variable would be gone by then.
    auto done = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, [done] { *done = true; });
    // A job deletes itself after finishing by default, but the callers still have to read its
    // error and its data.
    job->setAutoDelete(false);
    job->start();
    const QDeadlineTimer deadline{std::chrono::seconds(credentials::kStoreWait)};
    while (!*done && !deadline.hasExpired() && !programEnded())
        processPending();
    // The end of the program leaves the loop too and gives the same error as the passed deadline.
    if (!*done) {
        job->setAutoDelete(true);
        return std::unexpected(PasswordError{
            lang::reden(lang::Reden::SleutelbosStil).arg(credentials::kStoreWait), true});
    }
    return std::unique_ptr<Job>(job);
}

PasswordError storeError(const QKeychain::Job &job)
{
    // Every error but a missing entry may pass: the store locked, not running, not reachable.
    return {lang::reden(lang::Reden::Sleutelbos) + job.errorString(),
            job.error() != QKeychain::EntryNotFound};
}

} // namespace

std::expected<QString, PasswordError> readPasswordFile(const QString &path)
{
    auto file = SmallFile::open(path);
    if (!file)
        return refused(path, file.error());
#ifdef Q_OS_UNIX
    if (file->owner() != ::geteuid())
        return refused(path, lang::reden(lang::Reden::NietVanGebruiker));
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600
    // and 0400 leave 0. The message shows the mode as four octal digits, such as 0640.
    if ((file->mode() & 077) != 0)
        return refused(path, lang::reden(lang::Reden::AnderenMogenErbij)
                                 .arg(file->mode() & 0777, 4, 8, QChar(u'0')));
#endif
    // The line and its line end; a longer one is no password that was meant.
    const auto head = file->read(kMaxPasswordLine + 2);
    if (!head)
        return refused(path, head.error());
    QByteArray line = head->bytes;
    const qsizetype lf = line.indexOf('\n');
    if (lf >= 0)
        line.truncate(lf);
    // Drops the carriage return of a file with CRLF line ends, which would otherwise become part
    // of the password.
    while (line.endsWith('\r'))
        line.chop(1);
    // The second test catches a line whose end was not read: 4096 characters, two carriage returns
    // and more text shrink to 4096 above, yet no line feed was seen and the file goes on.
    if (line.size() > kMaxPasswordLine || (lf < 0 && !head->whole))
        return refused(path, lang::reden(lang::Reden::EersteRegelTeLang).arg(kMaxPasswordLine));
    if (line.isEmpty())
        return refused(path, lang::reden(lang::Reden::EersteRegelLeeg));
    // Blanks at either end stay, as they may belong to the password.
    return QString::fromUtf8(line);
}

namespace credentials
{

QString key(const QString &user, const QString &server)
{
    return user + u'@' + server;
}

std::expected<std::optional<QString>, PasswordError> read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(executableName());
    job->setKey(key);
    auto done = run(job);
    if (!done)
        return std::unexpected(done.error());
    // Must come before the general error test: a missing entry is a valid answer here, not a
    // failure.
    if ((*done)->error() == QKeychain::EntryNotFound)
        return std::optional<QString>();
    if ((*done)->error() != QKeychain::NoError)
        return std::unexpected(storeError(**done));
    return std::optional<QString>((*done)->textData());
}

std::expected<void, PasswordError> write(const QString &key, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(executableName());
    job->setKey(key);
    job->setTextData(password);
    auto done = run(job);
    if (!done)
        return std::unexpected(done.error());
    if ((*done)->error() != QKeychain::NoError)
        return std::unexpected(storeError(**done));
    return {};
}

std::expected<void, PasswordError> remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(executableName());
    job->setKey(key);
    auto done = run(job);
    if (!done)
        return std::unexpected(done.error());
    const QKeychain::Error error = (*done)->error();
    // Removing an entry that does not exist counts as done, so the call can be repeated.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        return std::unexpected(storeError(**done));
    return {};
}

std::expected<QString, PasswordError> password(const QString &key)
{
    auto stored = read(key);
    if (!stored)
        return std::unexpected(stored.error());
    const std::optional<QString> &found = *stored;
    if (!found)
        return std::unexpected(
            PasswordError{lang::reden(lang::Reden::SleutelbosLeeg).arg(key), false});
    return *found;
}

} // namespace credentials

} // namespace cu::mail
