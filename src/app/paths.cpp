#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#ifdef Q_OS_WIN
#include <QTemporaryFile>
#else
#include <sys/stat.h>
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

QString defaultDocumentDir()
{
    QString dir = executableDir();
    return filesBesideExecutable(dir) ? dir : QDir::toNativeSeparators(QDir::homePath());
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
