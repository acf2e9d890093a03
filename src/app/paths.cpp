#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#ifdef Q_OS_WIN
#include <QTemporaryFile>
#else
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace cu
{
namespace
{
QString overrideDir;
QString overrideName;
QString cmdLine;
bool cmdLineSet = false;

// Whether the log and the default database stay beside the executable: unless its directory is
// there and not the user's to write.
bool filesBesideExecutable(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        return true;
#ifdef Q_OS_WIN
    // Access rights live in ACLs that QFileInfo does not read: try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("probe")));
    return probe.open();
#else
    // Root passes every access test, so what is read-only by convention counts for root too:
    // the tree under /usr, where packages install, and a directory that grants nobody writing.
    const QString real = info.canonicalFilePath();
    if (real == QLatin1String("/usr") || real.startsWith(QLatin1String("/usr/")))
        return false;
    if (!(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
        return false;
    return info.isWritable();
#endif
}

// Makes the directory and its missing parents for the user alone: the log and the database in it
// name pages and recipients' addresses. Directories that are there keep their modes.
void makePrivateDir(const QString &path)
{
#ifdef Q_OS_WIN
    QDir().mkpath(path);
#else
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).path();
    if (parent != path)
        makePrivateDir(parent);
    ::mkdir(QFile::encodeName(path).constData(), 0700);
#endif
}
} // namespace

QString executableDir()
{
    if (!overrideDir.isEmpty())
        return overrideDir;
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString executableName()
{
    if (!overrideName.isEmpty())
        return overrideName;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void setExecutable(const QString &dir, const QString &name)
{
    overrideDir = dir;
    overrideName = name;
}

void nameProgram(const QString &program)
{
    QCoreApplication::setOrganizationName(QStringLiteral("PLUVEK"));
    QCoreApplication::setApplicationName(program);
}

QString filesDir()
{
    QString dir = executableDir();
    if (filesBesideExecutable(dir))
        return dir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateDir(data);
    return QDir::toNativeSeparators(data);
}

QString makeOwnDataPrivate(const QStringList &files)
{
#ifdef Q_OS_WIN
    Q_UNUSED(files);
    return {};
#else
    if (filesBesideExecutable(executableDir()))
        return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const int dir = ::open(QFile::encodeName(data).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return {};
    constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
    struct stat st = {};
    bool changed = false;
    if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & kOthers) != 0) {
        for (const QString &name : files) {
            const int f = ::openat(dir, QFile::encodeName(name).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (f < 0)
                continue;
            struct stat fst = {};
            if (::fstat(f, &fst) == 0 && S_ISREG(fst.st_mode) && fst.st_uid == ::geteuid() &&
                (fst.st_mode & kOthers) != 0)
                ::fchmod(f, 0600);
            ::close(f);
        }
        changed = ::fchmod(dir, 0700) == 0;
    }
    ::close(dir);
    return changed ? QDir::toNativeSeparators(data) : QString();
#endif
}

QString defaultDocumentDir()
{
    QString dir = executableDir();
    return filesBesideExecutable(dir) ? dir : QDir::toNativeSeparators(QDir::homePath());
}

#ifndef Q_OS_WIN
namespace
{
// An open descriptor, closed when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One walk to a file: each step opened without following a link from the folder the step before
// opened, each link read and followed by hand, its owner set against its target's.
struct LinkWalk {
    static constexpr int kMaxLinks = 40; // where the system gives up (ELOOP)
    int links = 0;
    std::optional<ForeignLink> foreign;

    // What rest leads to from the folder at (AT_FDCWD: the current one), whose name is base;
    // none where it leads nowhere.
    Descriptor follow(int at, const QByteArray &rest, QByteArray base)
    {
        Descriptor current;
        if (rest.startsWith('/')) {
            current = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!current)
                return {};
            at = current.get();
            base = "/";
        }
        for (const QByteArray &part : rest.split('/')) {
            if (part.isEmpty() || part == ".")
                continue;
            QByteArray name = base;
            if (!name.isEmpty() && !name.endsWith('/'))
                name += '/';
            name += part;
            Descriptor next(::openat(at, part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat entry {
            };
            if (!next || ::fstat(next.get(), &entry) != 0)
                return {};
            if (S_ISLNK(entry.st_mode)) {
                std::array<char, PATH_MAX> text{};
                const ssize_t n = ::readlinkat(next.get(), "", text.data(), text.size());
                if (++links > kMaxLinks || n <= 0 || size_t(n) >= text.size())
                    return {};
                next = follow(at, QByteArray(text.data(), n), base);
                struct stat target {
                };
                if (!next || ::fstat(next.get(), &target) != 0)
                    return {};
                // Root's links and the user's own are no other user's trap.
                const bool trusted = entry.st_uid == 0 || entry.st_uid == ::geteuid();
                if (!trusted && target.st_uid != entry.st_uid && !foreign) {
                    const QString link = QFile::decodeName(name);
                    foreign = ForeignLink{link, QFileInfo(link).canonicalFilePath()};
                }
            }
            current = std::move(next);
            at = current.get();
            base = std::move(name);
        }
        if (!current)
            current = Descriptor(::openat(at, ".", O_PATH | O_CLOEXEC));
        return current;
    }
};
} // namespace
#endif

ReachedPath reachPath(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    const QByteArray name = QFile::encodeName(path);
    ReachedPath out;
    // Mostly no link is on the way: the kernel says so in one call, as safely as the walk.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    Descriptor reached(int(::syscall(SYS_openat2, AT_FDCWD, name.constData(), &how, sizeof how)));
    if (!reached && (errno == ELOOP || errno == ENOSYS || errno == EPERM)) {
        LinkWalk walk;
        reached = walk.follow(AT_FDCWD, name, {});
        out.foreign = std::move(walk.foreign);
    }
    struct stat st {
    };
    if (reached && ::fstat(reached.get(), &st) == 0)
        out.file = FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
    return out;
#endif
}

std::optional<ForeignLink> foreignLink(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return std::nullopt;
#else
    // Its folder as the system reaches it; the entry and its target by the walk.
    const QByteArray name = QFile::encodeName(path);
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : name.left(std::max(slash, qsizetype(1)));
    const Descriptor at(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at)
        return std::nullopt;
    LinkWalk walk;
    walk.follow(at.get(), name.mid(slash + 1), slash < 0 ? QByteArray() : folder);
    return walk.foreign;
#endif
}

std::optional<ForeignLink> foreignLinkOnPath(const QString &path)
{
    return reachPath(path).foreign;
}

QString dirSeparator()
{
    return QString(QDir::separator());
}

QString commandLine()
{
    // The arguments only: the program's own path may well hold "/d" (/srv/data/...).
    if (!cmdLineSet && QCoreApplication::instance())
        return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    return cmdLine;
}

void setCommandLine(const QString &line)
{
    cmdLine = line;
    cmdLineSet = true;
}

bool quietRun()
{
    return commandLine()
        .split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .contains(QLatin1String("/S"), Qt::CaseInsensitive);
}

} // namespace cu
