#include "browser/browserlink.h"

#include "app/runtime.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace cu::browser
{

namespace
{

// Error number of a program that could not be started (file not found).
constexpr int kCannotStart = 53;
// Error number of an address the desktop cannot take (invalid procedure call).
constexpr int kBadAddress = 5;
// Error number of an opener that ran and reported failure (the application would not do it).
constexpr int kOpenerFailed = 285;
// Seconds the desktop's opener has to report on the address.
constexpr int kOpenerSeconds = 5;

BrowserLink *installed = nullptr;

#ifndef Q_OS_WIN
// Output of a short helper program, or "" when it is missing, fails or takes too long.
QString outputOf(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments, QIODevice::ReadOnly);
    if (!p.waitForStarted(2000))
        return {};
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The desktop entry id of the default web browser, such as "firefox.desktop".
QString defaultBrowserId()
{
    QString id = outputOf(QStringLiteral("xdg-settings"),
                          {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (id.isEmpty())
        id = outputOf(QStringLiteral("xdg-mime"),
                      {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/http")});
    // Only a plain desktop file name: it is looked up in the applications directories.
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')))
        return {};
    return id;
}

// The Exec line of a desktop entry's main group, without its field codes.
QString launchCommand(const QString &desktopId)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    bool mainGroup = false;
    QString exec;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            mainGroup = line == QLatin1String("[Desktop Entry]");
        } else if (mainGroup && line.startsWith(QLatin1String("Exec="))) {
            exec = line.mid(5);
            break;
        }
    }
    // Field codes stand for the files or addresses given at launch; the browser starts bare.
    QStringList kept;
    for (const QString &arg : QProcess::splitCommand(exec)) {
        if (arg.size() == 2 && arg.at(0) == QLatin1Char('%') && arg.at(1) != QLatin1Char('%'))
            continue;
        QString plain = arg;
        plain.replace(QLatin1String("%%"), QLatin1String("%"));
        if (plain.contains(QLatin1Char(' ')) || plain.contains(QLatin1Char('"')))
            plain = QLatin1Char('"') + plain.replace(QLatin1Char('"'), QLatin1String("\"\"\"")) +
                    QLatin1Char('"');
        kept << plain;
    }
    return kept.join(QLatin1Char(' '));
}

// Hands the address to the desktop's opener and waits a few seconds at most for its verdict,
// handling events meanwhile. Some openers stay in the foreground for as long as the browser they
// started runs: one still running after the wait has found its browser and is left to run.
std::expected<void, int> runOpener(const QUrl &url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return std::unexpected(kNoApplicationAnswered);
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    if (!process->waitForStarted()) {
        delete process;
        return std::unexpected(kNoApplicationAnswered);
    }
    const QDateTime deadline = clock().now().addSecs(kOpenerSeconds);
    while (process->state() != QProcess::NotRunning) {
        processPending(timeLeft(deadline));
        if (programEnded() || clock().now() >= deadline) {
            // Not killed when this call is over: it goes when it ends.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return {};
        }
    }
    const bool succeeded =
        process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    if (!succeeded)
        return std::unexpected(kOpenerFailed);
    return {};
}
#endif

} // namespace

QString SystemBrowserLink::classValue(const QString &key)
{
#ifdef Q_OS_WIN
    // The key's default value, "" when it is missing or not a text.
    const QVariant v =
        QSettings(QStringLiteral("HKEY_CLASSES_ROOT\\") + key, QSettings::NativeFormat)
            .value(QStringLiteral("Default"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
#else
    const QString id = defaultBrowserId();
    if (id.isEmpty())
        return {};
    if (key == QStringView(kCommandKey))
        return launchCommand(id);
    if (key == QStringView(kApplicationKey))
        return id.chopped(int(sizeof(".desktop") - 1));
    if (key == QStringView(kTopicKey))
        return QStringLiteral("WWW_OpenURL");
    return {};
#endif
}

std::expected<void, int> SystemBrowserLink::startConversation(const QString &, const QString &item)
{
    // The desktop takes the address itself; the item's trailing flags are for the browser.
    address_ = item;
    if (address_.endsWith(QLatin1String(",,-1")))
        address_.chop(4);
    const QUrl url(address_, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::unexpected(kBadAddress);
#ifdef Q_OS_WIN
    // The shell reports there and then whether the address found a program.
    if (!QDesktopServices::openUrl(url))
        return std::unexpected(kNoApplicationAnswered);
    return {};
#else
    return runOpener(url);
#endif
}

std::expected<void, int> SystemBrowserLink::request()
{
    // The address went to the desktop with the conversation.
    return {};
}

std::expected<void, int> SystemBrowserLink::startProgram(const QString &commandLine)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    // A command line registered for opening a document names it as "%1": the browser starts bare.
    arguments.removeIf([](const QString &arg) {
        return arg.compare(QLatin1String("%1")) == 0 ||
               arg.compare(QLatin1String("%L"), Qt::CaseInsensitive) == 0;
    });
    if (arguments.isEmpty())
        return std::unexpected(kCannotStart);
    const QString program = arguments.takeFirst();
    if (!QProcess::startDetached(program, arguments))
        return std::unexpected(kCannotStart);
    return {};
}

BrowserLink &browserLink()
{
    static SystemBrowserLink system;
    return installed ? *installed : system;
}

void setBrowserLink(BrowserLink *link)
{
    installed = link;
}

} // namespace cu::browser
