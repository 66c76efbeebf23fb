/*
 * Carries Unix signals into the Qt event loop through a socket pair: the handler writes the signal
 * number as one byte, a notifier wakes the loop, and ReadPending emits Received from ordinary
 * code. The pair and the saved handlers are global because a signal handler gets no object.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
// The pair's ends: the handler writes into [0], the event loop reads [1].
int Pair[2] = { -1, -1 };
struct sigaction Previous[2];
constexpr int Watched[2] = { SIGTERM, SIGHUP };

void OnSignal(int number)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char byte = char(number);
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(Pair[0], &byte, 1);
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // An open pair means another watcher is active. This one then keeps a null Notifier, and its
    // destructor touches nothing.
    if (Pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Pair) != 0)
        return;
    Notifier = new QSocketNotifier(Pair[1], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &QuitSignals::ReadPending);
    // Installed last, when the pair is already open for OnSignal to write into.
    for (int i = 0; i < 2; ++i) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(Watched[i], &action, &Previous[i]);
    }
}

QuitSignals::~QuitSignals()
{
    if (!Notifier)
        return;
    // The old handlers go back before the pair is closed, or a late signal would write into a
    // closed or reused descriptor.
    for (int i = 0; i < 2; ++i)
        ::sigaction(Watched[i], &Previous[i], nullptr);
    delete Notifier;
    ::close(Pair[0]);
    ::close(Pair[1]);
    Pair[0] = Pair[1] = -1;
}

void QuitSignals::ReadPending()
{
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(Pair[1], bytes, sizeof bytes);
        // The socket does not block, so an emptied one gives -1 and ends the loop.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit Received(int(bytes[i]));
    }
}

} // namespace platform
