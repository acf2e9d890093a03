#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace cu
{
namespace
{
QString overrideDir;
QString overrideName;
QString cmdLine;
bool cmdLineSet = false;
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

} // namespace cu
