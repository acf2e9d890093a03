/*
 * Opens a file that must be regular and reads a bounded piece of it. On Unix the type, owner and
 * mode are taken from the descriptor that is later read, so they describe the same file as the
 * bytes.
 */
#include "mail/smallfile.h"

#include "lang/teksten.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace cu::mail
{

std::expected<SmallFile, QString> SmallFile::open(const QString &path)
{
    SmallFile small;
    small.file_ = std::make_unique<QFile>(path);
#ifdef Q_OS_UNIX
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(lang::systemReason(errno));
    struct stat st {
    };
    // Asks the descriptor, not the path; a FIFO that opened at once is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    }
    small.owner_ = st.st_uid;
    small.mode_ = st.st_mode & 07777;
    // On success the QFile owns the descriptor and closes it; until then each failing path must
    // close it itself.
    if (!small.file_->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(small.file_->errorString());
    }
#else
    if (!QFileInfo(path).isFile())
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    if (!small.file_->open(QIODevice::ReadOnly))
        return std::unexpected(small.file_->errorString());
#endif
    return small;
}

std::expected<SmallFile::Head, QString> SmallFile::read(qsizetype limit)
{
    // One byte past the limit tells a file of exactly limit bytes from a longer one.
    Head head{file_->read(limit + 1), false};
    // A failed read also returns no bytes, so only the error tells it from an empty file.
    if (file_->error() != QFileDevice::NoError)
        return std::unexpected(file_->errorString());
    // With a limit of 10, a file of 11 bytes yields 11 and is not whole.
    head.whole = head.bytes.size() <= limit;
    head.bytes.truncate(limit);
    return head;
}

} // namespace cu::mail
