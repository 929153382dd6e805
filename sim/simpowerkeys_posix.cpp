// POSIX only: the signal SIGUSR1 and standard input, polled without blocking.
// Other systems get the stubs at the end.
#include "sim/simpowerkeys.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_signals = 0;
bool g_watchInput = false;

void onUser1(int)
{
    g_signals = g_signals + 1;
}
} // namespace

bool simpowerkeys::start()
{
    std::signal(SIGUSR1, onUser1);
    // In the background of a terminal a read would stop the program; with
    // SIGTTIN ignored it fails (EIO) and the program serves on.
    std::signal(SIGTTIN, SIG_IGN);
    g_watchInput = true;
    return true;
}

int simpowerkeys::takeRequests()
{
    int n = 0;
    if (g_signals > 0) {
        n += g_signals;
        g_signals = 0;
    }
    while (g_watchInput) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
            break;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) {
            g_watchInput = false; // end of input: nothing more can come
            break;
        }
        if (got < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EIO)
                g_watchInput = false;
            break;
        }
        for (ssize_t i = 0; i < got; ++i)
            n += buffer[i] == '\n';
    }
    return n;
}

#else

bool simpowerkeys::start()
{
    return false;
}

int simpowerkeys::takeRequests()
{
    return 0;
}

#endif
