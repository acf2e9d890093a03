#include "support/settingsfile.h"

#include "app/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace cu::test
{
namespace
{

const QString kGroup = QStringLiteral("applicatie/");

// QSettings keeps the files it read in a cache shared by the process, which would not see what
// the program wrote since: each access goes through a copy under a name of its own.
QString freshCopy()
{
    static int copies = 0;
    const QString copy = settingsFilePath() + QStringLiteral(".copy") + QString::number(++copies);
    QFile::remove(copy);
    if (QFile::exists(settingsFilePath()) && !QFile::copy(settingsFilePath(), copy))
        qFatal("cannot copy %s", qPrintable(settingsFilePath()));
    return copy;
}

} // namespace

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/PLUVEK/") + executableName() + QStringLiteral(".ini");
}

void storeSetting(const QString &name, const QString &value)
{
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    const QString copy = freshCopy();
    {
        QSettings file(copy, QSettings::IniFormat);
        file.setValue(kGroup + name, value);
        file.sync();
        if (file.status() != QSettings::NoError)
            qFatal("cannot write %s", qPrintable(copy));
    }
    QFile::remove(settingsFilePath());
    if (!QFile::rename(copy, settingsFilePath()))
        qFatal("cannot replace %s", qPrintable(settingsFilePath()));
}

QString storedSetting(const QString &name)
{
    const QString copy = freshCopy();
    const QString value = QSettings(copy, QSettings::IniFormat).value(kGroup + name).toString();
    QFile::remove(copy);
    return value;
}

} // namespace cu::test
