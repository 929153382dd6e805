// POSIX only (a pseudo-terminal pair); simpty_none.cpp stands in where the
// system has none.
#include "sim/simpty.h"

#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

SimPtyServer::~SimPtyServer()
{
    stop();
}

qint64 SimPtyServer::nowMs() const
{
    return steadyMs() - m_t0Ms;
}

bool SimPtyServer::start()
{
    if (m_running)
        return true;
    m_t0Ms = steadyMs();
    m_masterFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_masterFd < 0)
        return false;
    char name[128] = {};
    if (grantpt(m_masterFd) != 0 || unlockpt(m_masterFd) != 0 ||
        ptsname_r(m_masterFd, name, sizeof name) != 0) {
        ::close(m_masterFd);
        m_masterFd = -1;
        return false;
    }
    m_slaveName = QString::fromLocal8Bit(name);
    // Keep one slave descriptor open so the master never sees a hang-up
    // between two openings by the host; make the line raw from the start.
    m_slaveKeepFd = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slaveKeepFd >= 0) {
        termios t{};
        if (tcgetattr(m_slaveKeepFd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_slaveKeepFd, TCSANOW, &t);
        }
    }
    fcntl(m_masterFd, F_SETFL, fcntl(m_masterFd, F_GETFL) | O_NONBLOCK);
    m_running = true;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void SimPtyServer::stop()
{
    if (!m_running.exchange(false)) {
        if (m_thread.joinable())
            m_thread.join();
        return;
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_masterFd >= 0)
        ::close(m_masterFd);
    if (m_slaveKeepFd >= 0)
        ::close(m_slaveKeepFd);
    m_masterFd = m_slaveKeepFd = -1;
}

void SimPtyServer::serve()
{
    bool closed = false;
    while (m_running) {
        if (vanished() && !closed) {
            // The device disappears: the master side closes and the host's port fails.
            ::close(m_masterFd);
            if (m_slaveKeepFd >= 0)
                ::close(m_slaveKeepFd);
            m_masterFd = m_slaveKeepFd = -1;
            closed = true;
        }
        if (closed) {
            QThread::msleep(5);
            continue;
        }
        qint64 now = nowMs();
        int timeout = 10;
        const qint64 next = nextDueMs();
        if (next >= 0)
            timeout = int(std::max<qint64>(0, std::min<qint64>(timeout, next - now)));
        pollfd pfd{m_masterFd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, timeout);
        now = nowMs();
        if (r > 0 && (pfd.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(m_masterFd, buf, sizeof buf);
            if (n > 0)
                receive(QByteArray(buf, int(n)), now);
        } else if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) {
            QThread::msleep(2);
        }
        const QByteArray due = takeDue(now);
        lineQuiet(now);
        if (!due.isEmpty() && !vanished())
            (void)!::write(m_masterFd, due.constData(), size_t(due.size()));
    }
}

bool SimPtyServer::available()
{
    return true;
}

QString SimPtyServer::unavailableReason()
{
    return QString();
}
