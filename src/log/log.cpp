#include "log/log.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "log/logfile_p.h"
#include "settings/instellingen.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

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

bool isControl(char16_t c)
{
    // C0, DEL and C1 (NEL among them), and the Unicode line and paragraph separators: each
    // breaks a line for some reader of the log.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// A logged text can come from outside (a page name, an address, a server's reply). Its control
// characters are written as visible escapes, so it can neither split its line nor forge one:
// every line of the log stays time stamp, TAB, text, CR LF.
QString escaped(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isControl(c)) {
            out += ch;
            continue;
        }
        out += u'\\';
        switch (c) {
        case u'\r':
            out += u'r';
            break;
        case u'\n':
            out += u'n';
            break;
        case u'\t':
            out += u't';
            break;
        default:
            out += c < 0x100 ? u'x' : u'u';
            out += QString::number(c, 16).rightJustified(c < 0x100 ? 2 : 4, u'0');
        }
    }
    return out;
}

// Opens the log only when it is a regular file, or creates it: a FIFO that nobody reads would
// block a write for ever, and a device or socket is no place for the log.
bool openRegularFile(QFile &f)
{
    const QIODevice::OpenMode mode =
        QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
    // A new log is the user's alone: it names pages and recipients' addresses. Non-blocking, so
    // opening a FIFO cannot wait for a partner; the type is checked on the file that was opened,
    // so nothing can be swapped in between the check and the writes.
    const int fd = ::open(QFile::encodeName(f.fileName()).constData(),
                          O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0 ||
        !f.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    const QFileInfo info(f.fileName());
    return (!info.exists() || info.isFile()) && f.open(mode);
#endif
}

QtMessageHandler passedOn = nullptr;

void platformChatterFilter(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The offscreen plugin says so on every window shown, and cron sets no runtime directory on
    // every run: nothing a reader can act on, and cron mails whatever reaches stderr.
    if (type == QtWarningMsg &&
        (text.startsWith(QLatin1String("This plugin does not support ")) ||
         text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    passedOn(type, context, text);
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
    if (!openRegularFile(*f)) {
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

    // The stamp has whole seconds: a check that logs many lines a second formats it once.
    static QDateTime stampTime;
    static QByteArray stamp;
    if (const QDateTime now = clock().now(); now != stampTime || stamp.isEmpty()) {
        stampTime = now;
        stamp = now.toString(u"dd-MM-yyyy HH:mm:ss").toUtf8();
    }
    const QByteArray line = stamp + '\t' + escaped(text).toUtf8() + "\r\n";
#ifndef Q_OS_UNIX
    // Append mode there only starts at the end: after the viewer moved the position, the line
    // must be put at the end again. On Unix the file has O_APPEND, and every write lands at the
    // end whatever the position (a seek there costs a stat and a seek a line).
    f->seek(f->size());
#endif
    f->write(line);
}

void writeFailure(const QString &text)
{
    SchrijfLog(text);
    if (quietRun())
        std::fprintf(stderr, "%s\n", qUtf8Printable(escaped(text)));
}

void writeFatalFailure(const QString &text)
{
    SchrijfLog(text);
    std::fprintf(stderr, "%s\n", qUtf8Printable(escaped(text)));
}

void dropPlatformChatter()
{
    if (!passedOn)
        passedOn = qInstallMessageHandler(platformChatterFilter);
}

QString logPath()
{
    return filesDir() + dirSeparator() + executableName() + QLatin1String(".LOG");
}

void resetLogState()
{
    file.reset();
    state = State::NotTried;
}

} // namespace cu::log
