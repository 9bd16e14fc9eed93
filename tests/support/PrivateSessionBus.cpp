/*
 * Starts a dbus-daemon child once per process and points DBUS_SESSION_BUS_ADDRESS at it. The
 * daemon writes its address to a pipe whose write end stays open across exec. The parent reads
 * until a newline arrives or a 10 s deadline passes. It then also exports the address under a
 * second variable, which later calls and child processes see and reuse instead of starting another
 * daemon. The static Daemon's destructor sends SIGTERM and reaps the daemon at exit.
 */
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pevra::test {

namespace {

// Set in the environment once a bus is up, so that child processes use it rather than start their own.
const char* const inheritedVariable = "PEVRA_TEST_PRIVATE_SESSION_BUS";

[[noreturn]] void giveUp(const char* what, int error = 0)
{
    std::fprintf(stderr, "cannot start a private D-Bus session bus: %s%s%s\n", what, error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    std::fflush(stderr);
    std::exit(1);
}

class Daemon
{
public:
    Daemon();
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    QByteArray address;

private:
    pid_t m_pid = -1;
};

Daemon::Daemon()
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of other programs this process starts; the child clears the
    // flag on the write end alone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        giveUp("pipe2", errno);
    // The option carries the write end's descriptor number, which the daemon inherits under the
    // same number.
    const std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
    const char* const argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", printAddress.c_str(), nullptr};
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
        giveUp("fork", errno);
    if (m_pid == 0) {
        // Nothing but async-signal-safe calls until exec. The daemon goes with this process, even when killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child exits instead.
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(pipeFds[1], F_SETFD, 0);
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipeFds[1]);

    const QDeadlineTimer deadline(10000);
    // A newline ends the address; a read of 0 means the daemon closed the pipe, and the loop then
    // stops with whatever it has.
    while (!address.contains('\n')) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        // A result of 0 means the deadline passed; any poll error other than EINTR also gives up.
        if (polled <= 0)
            giveUp("dbus-daemon did not tell its address within 10 s");
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the daemon ended, or never started
        address.append(buffer, n);
    }
    ::close(pipeFds[0]);
    address = address.trimmed();
    if (address.isEmpty())
        giveUp("dbus-daemon gave no address (is it installed? scripts/deps installs it)");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv(inheritedVariable, address);
}

Daemon::~Daemon()
{
    ::kill(m_pid, SIGTERM);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

QByteArray usePrivateSessionBus()
{
    if (qEnvironmentVariableIsSet(inheritedVariable))
        return qgetenv("DBUS_SESSION_BUS_ADDRESS");
    static const Daemon daemon; // stopped when the process exits
    return daemon.address;
}

} // namespace pevra::test
