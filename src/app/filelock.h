#pragma once

#include <QString>

namespace cu
{

// An exclusive lock on a file, taken at once or not at all, held while the object lives. The
// system releases it when the process ends, however it ends. The file is made when missing and
// left in place: removing it could let a second holder lock a new file beside the first.
class FileLock
{
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    enum class State {
        Held,        // this object holds the lock
        HeldByOther, // another process (or another open of the file) holds it
        Unavailable, // the file could not be opened or locked; why says why
    };
    State state() const { return state_; }
    // Why it is unavailable, with the system's error number where there is one (errno, or
    // GetLastError on Windows); the caller words it.
    enum class Why {
        None,
        SymbolicLink,
        NotRegularFile,
        CannotOpen,
        CannotLock,
    };
    Why why() const { return why_; }
    int error() const { return error_; }

private:
    State state_ = State::Unavailable;
    Why why_ = Why::None;
    int error_ = 0;
#ifdef Q_OS_WIN
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace cu
