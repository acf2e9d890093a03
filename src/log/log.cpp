#include "log/log.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "log/logfile_p.h"
#include "settings/instellingen.h"

#include <QFile>

#include <memory>

namespace cu::log
{
namespace
{

enum class State { NotTried, Open, Failed };

State state = State::NotTried;
std::unique_ptr<QFile> file;

bool loggingOn()
{
    return settings::instellingen().loggen || commandLine().toUpper().contains(QLatin1String("/D"));
}

} // namespace

namespace detail
{

QFile *openLogFile()
{
    if (state == State::Open)
        return file.get();
    auto f = std::make_unique<QFile>(logPath());
    // Read-write creates a missing file and never truncates; append mode makes every write land
    // at the end, also when another run of the program writes to the same log. Unbuffered, so
    // every line is in the file when its write returns, also when the program ends by _Exit.
    if (!f->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        state = State::Failed;
        return nullptr;
    }
    file = std::move(f);
    state = State::Open;
    return file.get();
}

QFile *logFile()
{
    return state == State::Open ? file.get() : nullptr;
}

} // namespace detail

void SchrijfLog(const QString &text)
{
    if (!loggingOn())
        return;
    if (state == State::NotTried)
        detail::openLogFile();
    QFile *f = detail::logFile();
    if (!f)
        return;

    const QByteArray line =
        clock().now().toString(u"dd-MM-yyyy HH:mm:ss").toUtf8() + '\t' + text.toUtf8() + "\r\n";
    // Append mode writes at the end anyway; the seek keeps QFile's position in step after the
    // viewer moved it.
    f->seek(f->size());
    f->write(line);
}

QString logPath()
{
    return executableDir() + dirSeparator() + executableName() + QLatin1String(".LOG");
}

void resetLogState()
{
    file.reset();
    state = State::NotTried;
}

} // namespace cu::log
