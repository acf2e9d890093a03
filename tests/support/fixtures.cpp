/*
 * Puts a test in control of the program's process-wide state: the constructor hooks the sandbox's
 * clock, pump, message boxes and program end into it and moves its directories into a temporary
 * one. The destructor unhooks them again with null pointers. The hooks are shared by the whole
 * process, so only one sandbox can be in effect at a time. The free functions then set file times
 * and read back the log.
 */
#include "support/fixtures.h"

#include "app/paths.h"
#include "db/database.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <utime.h>

namespace cu::test
{

Sandbox::Sandbox()
{
    tmp.setAutoRemove(true);
    if (!tmp.isValid() || !QDir(tmp.path()).mkpath(QStringLiteral("config")))
        qFatal("cannot make the sandbox directory: %s", qPrintable(tmp.errorString()));
    // QStandardPaths takes the generic configuration directory from this variable, so lookups
    // through it land in the sandbox as well.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(tmp.path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       tmp.filePath(QStringLiteral("config")));
    log::resetLogState();
    setExecutable(QDir::toNativeSeparators(tmp.path()), QStringLiteral("controleerurl"));
    setCommandLine(QStringLiteral("controleerurl"));
    setClock(&clock);
    setPump(&pump);
    setMessageBoxes(&boxes);
    setProgramEnd(&programEnd);
    resetProgramEnded();
    settings::instellingen() = settings::Instellingen{};
}

Sandbox::~Sandbox()
{
    // The hooks point at members of this object, which are destroyed after this body, so they are
    // cleared first.
    setClock(nullptr);
    setPump(nullptr);
    setMessageBoxes(nullptr);
    setProgramEnd(nullptr);
    resetProgramEnded();
    log::resetLogState();
    setExecutable(QString(), QString());
}

QString Sandbox::makeDatabase() const
{
    const QString p = tmp.filePath(QString::fromLatin1(db::kDatabaseFile));
    QFile::remove(p);
    if (auto made = db::createDatabase(p); !made)
        qFatal("cannot create %s: %s", qPrintable(p), qPrintable(made.error().description));
    return p;
}

bool setFileTime(const QString &path, const QDateTime &mtime)
{
    utimbuf times;
    times.actime = static_cast<time_t>(mtime.toSecsSinceEpoch());
    times.modtime = static_cast<time_t>(mtime.toSecsSinceEpoch());
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

QStringList logTexts()
{
    QFile f(log::logPath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Only the first TAB splits: "12:00\ta\tb" gives "a\tb", and a line without a TAB is kept
        // whole.
        const int tab = line.indexOf('\t');
        out << QString::fromUtf8(tab >= 0 ? line.mid(tab + 1) : line);
    }
    return out;
}

} // namespace cu::test
