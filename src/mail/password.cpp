#include "mail/password.h"

#include "app/paths.h"
#include "app/runtime.h"

#include <QDeadlineTimer>
#include <QFile>

#include <memory>

#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace cu::mail
{
namespace
{

std::unexpected<PasswordError> refused(const QString &path, const QString &why)
{
    return std::unexpected(PasswordError{u"password file "_s + path + u": "_s + why, false});
}

// Runs a credential store job to its end or to the bound. A job still running at the bound is
// left to delete itself when its answer comes; the caller gets nothing then.
template <typename Job> std::expected<std::unique_ptr<Job>, PasswordError> run(Job *job)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, [done] { *done = true; });
    job->setAutoDelete(false);
    job->start();
    const QDeadlineTimer deadline(std::chrono::seconds(credentials::kStoreWait));
    while (!*done && !deadline.hasExpired() && !programEnded())
        processPending();
    if (!*done) {
        job->setAutoDelete(true);
        return std::unexpected(PasswordError{
            u"credential store: no answer within %1 s"_s.arg(credentials::kStoreWait), true});
    }
    return std::unique_ptr<Job>(job);
}

PasswordError storeError(const QKeychain::Job &job)
{
    // Every error but a missing entry may pass: the store locked, not running, not reachable.
    return {u"credential store: "_s + job.errorString(), job.error() != QKeychain::EntryNotFound};
}

} // namespace

std::expected<QString, PasswordError> readPasswordFile(const QString &path)
{
    QFile file(path);
#ifdef Q_OS_UNIX
    // The checks look at the file that was opened, not at a name that may change meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(path, QString::fromLocal8Bit(strerror(errno)));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(path, u"not a regular file"_s);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return refused(path, u"does not belong to the user running the program"_s);
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        return refused(path, u"others may read or write it (mode %1; 0600 or 0400 is needed)"_s.arg(
                                 st.st_mode & 0777, 4, 8, QChar(u'0')));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(path, file.errorString());
    }
#else
    if (!file.open(QIODevice::ReadOnly))
        return refused(path, file.errorString());
#endif
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return refused(path, u"the first line is empty"_s);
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
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        return std::unexpected(storeError(**done));
    return {};
}

std::expected<QString, PasswordError> password(const QString &key)
{
    auto stored = read(key);
    if (!stored)
        return std::unexpected(stored.error());
    if (!*stored)
        return std::unexpected(
            PasswordError{u"credential store: no password stored for "_s + key, false});
    return **stored;
}

} // namespace credentials

} // namespace cu::mail
