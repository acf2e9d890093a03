#include "app/filelock.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cu
{

#ifdef Q_OS_WIN

FileLock::FileLock(const QString &path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why_ = Why::CannotOpen;
        error_ = int(GetLastError());
        return;
    }
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        handle_ = h;
        state_ = State::Held;
        return;
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        state_ = State::HeldByOther;
    else {
        why_ = Why::CannotLock;
        error_ = int(error);
    }
}

FileLock::~FileLock()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_)); // releases the lock
}

#else

FileLock::FileLock(const QString &path)
{
    // Never through a symbolic link, never blocking on a FIFO put in its place.
    fd_ = ::open(QFile::encodeName(path).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        // O_NOFOLLOW's refusal reads as a loop of links; what is there is one link.
        why_ = errno == ELOOP ? Why::SymbolicLink : Why::CannotOpen;
        error_ = errno;
        return;
    }
    struct stat info = {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        why_ = Why::NotRegularFile;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // flock locks belong to the open file description: a second open conflicts even within
    // one process, and the lock goes with the last descriptor of it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK)
        state_ = State::HeldByOther;
    else {
        why_ = Why::CannotLock;
        error_ = error;
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

#endif

} // namespace cu
