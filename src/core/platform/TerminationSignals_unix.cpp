/*
 * Turns termination signals into a Qt signal through a self-pipe. The constructor makes a
 * non-blocking socket pair and installs onSignal for SIGTERM and SIGINT. The handler writes the
 * signal number as one byte. A socket notifier on the read end drains the bytes in the event loop
 * and emits terminationRequested for each. The destructor restores the earlier handlers and closes
 * the pair.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pevra {

namespace {

// Written by the handler, read on the main thread: a handler may do nothing but async-signal-safe calls.
int g_pipe[2] = {-1, -1};

void onSignal(int number)
{
    // write may change errno, and the interrupted code may be reading it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The socket is non-blocking, so when its buffer is full this write fails at once instead of
    // stalling inside the handler.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

struct TerminationSignals::Private
{
    QSocketNotifier* notifier = nullptr;
    struct sigaction previousTerm
    {
    }, previousInt{};
};

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
    , d(new Private)
{
    std::signal(SIGXFSZ, SIG_IGN);
    // While one instance holds the pair, another gets neither a notifier nor handlers.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    d->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Reads until the non-blocking socket is empty, so signals that arrive together each get
        // their own emission.
        while (::read(g_pipe[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &d->previousTerm);
    ::sigaction(SIGINT, &action, &d->previousInt);
}

TerminationSignals::~TerminationSignals()
{
    // Only the instance that made the pair restores the handlers and closes it.
    if (d->notifier) {
        ::sigaction(SIGTERM, &d->previousTerm, nullptr);
        ::sigaction(SIGINT, &d->previousInt, nullptr);
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        // Reset so that a later instance can make a fresh pair.
        g_pipe[0] = g_pipe[1] = -1;
    }
    delete d;
}

} // namespace pevra
