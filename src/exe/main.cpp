#include "app/firstpaint.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "app/signals.h"
#include "check/showntext.h"
#include "exe/splash.h"
#include "log/log.h"
#include "ui/form1.h"
#include "ui/icon.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

namespace
{

constexpr const char *kHelp =
    "Usage: controleerurl [/D] [/S]\n"
    "       controleerurl --toon NAME-OR-ID\n"
    "Checks the watched pages, mails a warning for each changed one and ends, unless a menu is\n"
    "opened within the first ten seconds.\n"
    "\n"
    "  /D         log whatever the settings say\n"
    "  /S         show no message box: what it would say goes to the log and to stderr\n"
    "  --toon NAME-OR-ID\n"
    "             print what the check compares of the page with that id or name (naam): its\n"
    "             text by its rule, or its bytes; status 0, or 2 with the reason on stderr\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status:\n"
    "  0  every warning due in this run was accepted, or none was due\n"
    "  1  the database could not be opened\n"
    "  2  at least one warning was not delivered in this run (queued or lost), or a page could\n"
    "     not be checked: its file could not be read, or it could not be fetched\n"
    "  3  the run was ended early by SIGTERM, SIGINT or SIGHUP\n"
    "  4  the check could not read or store the database (a page not checked or its row not\n"
    "     stored; no mail goes out after it), another program held its lock for more than\n"
    "     60 s when the run opened it, or the lock file beside the database could not be\n"
    "     taken (nothing checked)\n"
    "  127 a library loaded at its first use is missing (named on stderr)\n"
    "When several apply, the highest is the status.\n";

// --help and --version answer on stdout without a window (and without a display).
bool answersAtOnce(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("controleerurl %s\n", CU_VERSION);
            return true;
        }
    }
    return false;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Whether a local stream socket takes a connection; a name that starts with NUL is abstract. The
// socket does not block, so a server with a full backlog counts as there.
bool acceptsConnection(const QByteArray &name)
{
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return true; // not a name this check can try: leave it to Qt
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 ||
                       errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return taken;
}

// DISPLAY as [host]:number[.screen]. Only a local server (no host, or "unix") is tried, through
// the sockets libxcb uses; one over TCP (ssh's forwarding) counts as there.
bool xServerThere(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return true;
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix")
        return true;
    QByteArray number = display.mid(colon + 1);
    number.truncate(number.indexOf('.') < 0 ? number.size() : number.indexOf('.'));
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    return acceptsConnection('\0' + path) || acceptsConnection(path);
}

bool waylandCompositorThere(const QByteArray &name)
{
    if (name.startsWith('/'))
        return acceptsConnection(name);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = runtime + "/bus";
    return !runtime.isEmpty() && acceptsConnection(runtime + '/' + name);
}
#endif

// From cron or ssh there is no display to connect to, and Qt would abort: an unattended run then
// goes on the offscreen platform. So does one whose display is named but gone (DISPLAY=:0 in a
// crontab after the session ended). A platform the user chose is left alone, but a list that
// falls back to offscreen (as the service's does) goes there at once, without a warning on stderr
// for each platform that needs a display.
void chooseOffscreenWithoutDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if ((!x.isEmpty() && xServerThere(x)) ||
        (!wayland.isEmpty() && waylandCompositorThere(wayland)))
        return;
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen.isEmpty() || chosen.split(';').contains("offscreen"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

// A window manager that is starting itself can drop a map request made meanwhile, and the
// window then never comes on the screen. A map request for a window already mapped does
// nothing, so it is safe to ask again.
void askToMapAgain(QWidget &window)
{
#if QT_CONFIG(xcb)
    // The offscreen platform answers for X11 too, without a connection or with one of its own
    // (for GLX) that knows none of its windows: only the X platform's windows are X windows.
    if (QGuiApplication::platformName() != u"xcb")
        return;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
        xcb_map_window(x11->connection(), xcb_window_t(window.winId()));
        xcb_flush(x11->connection());
    }
#else
    Q_UNUSED(window);
#endif
}

bool onScreen(const QWidget &window)
{
    return window.windowHandle() && window.windowHandle()->isExposed();
}

bool minimised(const QWidget &window)
{
    return window.windowState().testFlag(Qt::WindowMinimized);
}

constexpr int kAskAgainMs = 50;

// The window system maps a window asynchronously: events are handled until `window` is on the
// screen (or minimised), half a second at most after `shown` started, asking again every 50 ms.
void waitUntilExposed(QWidget &window, const QElapsedTimer &shown)
{
    constexpr qint64 kAtMost = 500;
    qint64 asked = 0;
    while (!onScreen(window) && !minimised(window) && shown.elapsed() < kAtMost) {
        if (shown.elapsed() - asked >= kAskAgainMs) {
            askToMapAgain(window);
            asked = shown.elapsed();
        }
        cu::processPending();
    }
}

// The same for a window the event loop shows: asked again every 50 ms until it is on the
// screen, for a second at most. A window that has been on the screen, or that the user or the
// window manager minimised, is placed: asking again would bring it back.
class MapAsker : public QObject
{
public:
    explicit MapAsker(QWidget &window) : QObject(&window), window_(window)
    {
        since_.start();
        window.installEventFilter(this);
        if (QWindow *handle = window.windowHandle())
            handle->installEventFilter(this);
        timer_.callOnTimeout(this, &MapAsker::ask);
        timer_.start(kAskAgainMs);
    }

protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if ((event->type() == QEvent::Expose && onScreen(window_)) ||
            (event->type() == QEvent::WindowStateChange && minimised(window_)))
            stop();
        return false;
    }

private:
    void ask()
    {
        if (onScreen(window_) || !window_.isVisible() || minimised(window_) ||
            since_.elapsed() >= 1000)
            stop();
        else
            askToMapAgain(window_);
    }
    void stop()
    {
        timer_.stop();
        deleteLater();
    }

    QWidget &window_;
    QTimer timer_;
    QElapsedTimer since_;
};

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// A session that names no D-Bus (cron, a bare X server) makes D-Bus fork dbus-launch for a bus
// of its own at the first window's show, while the start's other threads run: a child forked
// amid their locks can hang before its exec, and the start with it, for ever. Such a bus serves
// nobody (no screen reader and no credential store are on it), so none is asked for. The
// session's bus at $XDG_RUNTIME_DIR/bus is found without a fork, and stays found.
void withoutBusAutolaunch()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = runtime + "/bus";
    struct stat bus {
    };
    if (!runtime.isEmpty() && ::stat(path.constData(), &bus) == 0 && S_ISSOCK(bus.st_mode))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
#endif

} // namespace

// --toon prints what a page's rule compares, without a window.
std::optional<int> showsCompared(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--toon") != 0)
            continue;
        if (i + 1 >= argc) {
            std::fputs("--toon needs a page's name or id\n", stderr);
            return 2;
        }
        QCoreApplication app(argc, argv);
        cu::nameProgram(cu::executableName());
        return cu::check::showCompared(QString::fromLocal8Bit(argv[i + 1]));
    }
    return std::nullopt;
}

int main(int argc, char *argv[])
{
    cu::readTimeZoneOnce();
    if (answersAtOnce(argc, argv))
        return 0;
    if (const auto shown = showsCompared(argc, argv))
        return *shown;
    chooseOffscreenWithoutDisplay();
    cu::log::dropPlatformChatter();
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    withoutBusAutolaunch();
#endif
    QApplication app(argc, argv);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The fonts' configuration (some 60 files and the font caches, 5 to 8 ms) is read when the
    // main window's controls first measure a text. Read on a thread of its own while the splash
    // is shown, it is there by then; Qt's own FcInit finds it. (Begun before the application, it
    // slowed the platform's loading of its plugins beside it as much.)
    std::jthread fontConfiguration([] { FcInit(); });
    // The first window shown asks the accessibility bus for the session's D-Bus and waits until
    // the D-Bus thread has connected or failed to (some 3 ms). Asked here, on a thread of its
    // own, the answer is there by then.
    std::jthread sessionBus;
    if (QGuiApplication::platformName() == u"xcb")
        sessionBus = std::jthread([] { QDBusConnection::sessionBus(); });
#endif
    // The splash's logo and the icon's pictures are read on a thread of their own while the
    // splash's window is made and shown.
    QStringList pictureFiles = cu::ui::programIconFiles();
    pictureFiles.prepend(QStringLiteral(":/logo.png"));
    cu::ui::PicturesAhead pictures(std::move(pictureFiles));
    cu::nameProgram(cu::executableName());
    cu::ui::QtMessageBoxes boxes;
    cu::setMessageBoxes(&boxes);

    // A stop signal ends the run the way Stoppen does, from inside whatever wait is running.
    QPointer<cu::ui::Form1> form1;
    cu::handleStopSignals([&form1] {
        if (form1) {
            form1->stopOnSignal();
        } else {
            cu::noteExitStatus(cu::ExitStatus::Signalled);
            cu::endProgram(static_cast<int>(cu::exitStatus()));
        }
    });

    // The splash's load: centred, shown and painted before the main window loads behind it.
    cu::app::PLUVEKfrm splash;
    QElapsedTimer shown;
    shown.start();
    cu::ui::CentreerForm(&splash);
    // The logo comes before any event is handled, so before the splash's first paint.
    QList<QImage> read = pictures.take();
    splash.showLogo(read.takeFirst());
    const QIcon icon = cu::ui::programIcon(read);
    // The splash takes the smallest picture only: its window has no frame and no place on a
    // task bar, and the eight sizes cost some 1 ms to hand to the window system once more. The
    // main window and the dialogs take them all from the application, before they are made.
    if (!read.isEmpty())
        splash.setWindowIcon(cu::ui::programIcon({*std::ranges::min_element(
            read, {}, [](const QImage &picture) { return picture.width(); })}));
    app.setWindowIcon(icon);
    // The main window's controls are built while the window system maps the splash (none of
    // them is on the screen before its load shows it); then the picture is waited for, so that
    // it is really on the screen while the main window loads. A stop signal before the load
    // still ends the program at once.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    fontConfiguration.join();
#endif
    auto *built = new cu::ui::Form1;
    waitUntilExposed(splash, shown);
    splash.repaint();

    form1 = built;
    form1->Form_Load();
    cu::exitAfterFirstPaintWhenAsked(form1);
    form1->show();
    new MapAsker(*form1);
    splash.close();
    form1->startupComplete();
    return app.exec();
}
