#include "simpty.h"

#include "simbootloader.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr quint8 kBootloaderStart = 0xFA;
constexpr int kPartialFrameDropMs = 50;
constexpr int kBlockGiveUpMs = 1000; // a bootloader stops waiting for a block after this much quiet

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

SimPtyServer::SimPtyServer(std::shared_ptr<SimDriver> driver)
    : SimPtyServer(QVector<std::shared_ptr<SimDriver>>{std::move(driver)})
{
}

SimPtyServer::SimPtyServer(QVector<std::shared_ptr<SimDriver>> drivers) : m_bus(std::move(drivers))
{
    m_t0Ms = steadyMs();
}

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
    m_vanished = false;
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

void SimPtyServer::vanish()
{
    m_vanished = true; // the serving thread closes the descriptors
}

void SimPtyServer::addFault(const SimFault& fault)
{
    QMutexLocker lock(&m_lock);
    m_faults.append(fault);
}

void SimPtyServer::clearFaults()
{
    QMutexLocker lock(&m_lock);
    m_faults.clear();
}

void SimPtyServer::setGarbledCollisions(bool on)
{
    QMutexLocker lock(&m_lock);
    m_bus.setGarbledCollisions(on);
}

void SimPtyServer::setFrameSink(std::function<void(const SimFrame&)> sink)
{
    QMutexLocker lock(&m_lock);
    m_sink = std::move(sink);
}

QVector<SimFrame> SimPtyServer::frameLog() const
{
    QMutexLocker lock(&m_lock);
    return m_log;
}

void SimPtyServer::clearLog()
{
    QMutexLocker lock(&m_lock);
    m_log.clear();
}

bool SimPtyServer::waitForFrames(int count, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        {
            QMutexLocker lock(&m_lock);
            if (m_log.size() >= count)
                return true;
        }
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

void SimPtyServer::serve()
{
    bool closed = false;
    while (m_running) {
        if (m_vanished && !closed) {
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
        {
            QMutexLocker lock(&m_lock);
            for (const Pending& p : m_pending)
                timeout = int(std::max<qint64>(0, std::min<qint64>(timeout, p.dueMs - now)));
        }
        pollfd pfd{m_masterFd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, timeout);
        now = nowMs();
        if (r > 0 && (pfd.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(m_masterFd, buf, sizeof buf);
            if (n > 0)
                handleInput(QByteArray(buf, int(n)), now);
        } else if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) {
            QThread::msleep(2);
        }
        // Send what is due.
        QVector<QByteArray> due;
        {
            QMutexLocker lock(&m_lock);
            for (int i = 0; i < m_pending.size();) {
                if (m_pending[i].dueMs <= now) {
                    due << m_pending[i].bytes;
                    m_pending.remove(i);
                } else {
                    ++i;
                }
            }
            SimBootloader* bl = m_bus.bootloader();
            if (bl && bl->pendingBlockBytes() > 0 && now - m_lastRxMs > kBlockGiveUpMs) {
                bl->lineIdle();
                m_rx.clear();
            } else if (!m_rx.isEmpty() && now - m_lastRxMs > kPartialFrameDropMs &&
                       !(bl && bl->pendingBlockBytes() > 0)) {
                m_rx.clear();
            }
        }
        for (const QByteArray& b : due)
            if (!b.isEmpty() && !m_vanished)
                (void)!::write(m_masterFd, b.constData(), size_t(b.size()));
    }
}

void SimPtyServer::handleInput(const QByteArray& bytes, qint64 now)
{
    QMutexLocker lock(&m_lock);
    m_rx += bytes;
    m_lastRxMs = now;
    while (!m_rx.isEmpty() && !m_vanished) {
        SimBootloader* bl = m_bus.bootloader();
        if (bl && bl->pendingBlockBytes() > 0) {
            const int need = bl->pendingBlockBytes();
            if (m_rx.size() < need)
                break;
            const QByteArray block = m_rx.left(need);
            m_rx.remove(0, need);
            dispatch(SimFrame::Block, block, now);
            continue;
        }
        if (quint8(m_rx[0]) == kBootloaderStart) {
            if (m_rx.size() < 2)
                break;
            const int len = quint8(m_rx[1]);
            if (len < 4) {
                m_rx.remove(0, 1);
                continue;
            }
            if (m_rx.size() < len)
                break;
            const QByteArray frame = m_rx.left(len);
            m_rx.remove(0, len);
            dispatch(SimFrame::Bootloader, frame, now);
            continue;
        }
        if (m_rx.size() < 3)
            break;
        const QByteArray frame = m_rx.left(3);
        m_rx.remove(0, 3);
        dispatch(SimFrame::Tool, frame, now);
    }
}

// Called with m_lock held.
void SimPtyServer::dispatch(SimFrame::Kind kind, const QByteArray& frame, qint64 now)
{
    SimFrame f;
    f.kind = kind;
    f.bytes = frame;
    f.dtr0 = m_bus.at(0).dtr0();
    f.dtr1 = m_bus.at(0).dtr1();
    f.atMs = now;

    // Every rule sees every frame (counting matchers rely on it); the first one that hits applies.
    SimFault* hit = nullptr;
    for (SimFault& rule : m_faults) {
        if (rule.times == 0 || !rule.match)
            continue;
        if (rule.match(f) && !hit)
            hit = &rule;
    }
    const SimFault::Kind faultKind = hit ? hit->kind : SimFault::NoReply;
    if (hit && hit->times > 0)
        --hit->times;

    if (hit && faultKind == SimFault::Vanish) {
        m_log.append(f);
        if (m_sink)
            m_sink(f);
        m_vanished = true;
        m_pending.clear();
        return;
    }

    QByteArray reply;
    const bool forwarded = !(hit && faultKind == SimFault::FailStatus);
    if (forwarded) {
        SimBootloader* bl = m_bus.bootloader();
        switch (kind) {
        case SimFrame::Tool:
            if (hit && faultKind == SimFault::StoreOther && quint8(frame[0]) == 0xC7) {
                QByteArray stored = frame;
                stored[1] = char(hit->value);
                reply = m_bus.handleToolFrame(stored, &f.acted);
                if (reply.size() >= 2)
                    reply[1] = frame[1];
            } else {
                reply = m_bus.handleToolFrame(frame, &f.acted);
            }
            break;
        case SimFrame::Bootloader:
            reply = bl ? bl->handleFrame(frame) : QByteArray();
            break;
        case SimFrame::Block:
            reply = bl ? bl->handleBlock(frame) : QByteArray();
            break;
        }
    }
    qint64 delay = m_latencyMs.load();
    if (hit) {
        switch (faultKind) {
        case SimFault::NoReply:
            reply.clear();
            break;
        case SimFault::FailStatus:
            reply = QByteArray(1, char(hit->value));
            break;
        case SimFault::WrongEcho:
            if (reply.size() >= 2)
                reply[1] = char(hit->value);
            break;
        case SimFault::LateReply:
            delay = hit->value;
            break;
        case SimFault::StrayBefore:
            m_pending.append({now + delay + hit->value, hit->bytes});
            break;
        case SimFault::NoAnswerByte:
            reply = reply.left(1);
            break;
        case SimFault::StoreOther:
            break;
        case SimFault::Vanish:
            break;
        }
    }
    f.reply = reply;
    m_log.append(f);
    if (m_sink)
        m_sink(f);
    if (!reply.isEmpty())
        m_pending.append({now + delay, reply});
}
