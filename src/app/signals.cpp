/*
 * Passes stop signals from the handler to a stored callback through a non-blocking pipe, so that
 * the callback runs as ordinary event loop code. The pipe, its notifier and the handlers are set
 * up once; under Windows only the callback is stored.
 */
#include "app/signals.h"

#include "app/runtime.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cu
{
namespace
{

std::function<void()> callback;

#ifndef Q_OS_WIN
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

extern "C" void onStopSignal(int number)
{
    // Only async-signal-safe calls here. The next one of this kind ends the process at once,
    // should the orderly end get stuck.
    std::signal(number, SIG_DFL);
    noteStopSignal();
    // The write may change errno, which the interrupted code may still have to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void readSignals()
{
    unsigned char bytes[16];
    // Reads until the empty pipe reports an error instead of blocking, so signals that piled up
    // lead to one callback.
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    if (callback)
        callback();
}
#endif

} // namespace

void handleStopSignals(std::function<void()> onSignal)
{
    callback = std::move(onSignal);
#ifndef Q_OS_WIN
    if (pipeEnds[0] >= 0)
        return;
    // Non-blocking at both ends: neither the handler nor the draining loop may hang.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { readSignals(); });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kStopSignals)
        sigaction(number, &action, nullptr);
#endif
}

} // namespace cu
