/*
 * Uses a self-pipe: the signal handler writes one byte to a socket pair, and a QSocketNotifier on
 * the read end runs the callback in the event loop of the watch's thread. The pair is file-scope
 * state because a signal handler receives no object to work with.
 */
#include "core/TerminationWatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int)
{
    // Only async-signal-safe work here: wake the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

TTerminationWatch::TTerminationWatch(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), FOnTerminate(std::move(onTerminate))
{
    // When the socket pair cannot be made, no notifier or handlers are installed and the signals
    // keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
        return;
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The read end is non-blocking, so the loop drains every pending byte and stops. Several
        // signals that arrive before the loop runs can give a single callback.
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        FOnTerminate();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

TTerminationWatch::~TTerminationWatch()
{
    // Default handlers go back before the descriptors close, so a late signal no longer writes to
    // a closed socket.
    for (int sig : kSignals)
        ::signal(sig, SIG_DFL);
    delete FNotifier;
    if (gSignalPipe[0] >= 0) {
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
}
