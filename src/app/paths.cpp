#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#ifdef Q_OS_WIN
#include <QTemporaryFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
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

std::optional<ForeignLink> foreignLink(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return std::nullopt;
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat link {
    };
    struct stat target {
    };
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        ::stat(name.constData(), &target) != 0 || link.st_uid == target.st_uid)
        return std::nullopt;
    return ForeignLink{path, QFileInfo(path).canonicalFilePath()};
#endif
}

std::optional<ForeignLink> foreignLinkOnPath(const QString &path)
{
    // Each step as written, ".." included: the links it passes are those the system follows.
    for (qsizetype at = path.indexOf(u'/', 1); at >= 0; at = path.indexOf(u'/', at + 1)) {
        if (path.at(at - 1) == u'/')
            continue;
        if (auto found = foreignLink(path.left(at)))
            return found;
    }
    return foreignLink(path);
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
