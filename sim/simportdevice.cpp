#include "sim/simportdevice.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
// The real pace's clock, one for the process.
qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

qint64 SimPortDevice::now() const
{
    return m_realPace ? steadyMs() : m_tool.lineTime();
}

void SimPortDevice::sleep(int ms)
{
    if (!m_realPace)
        m_tool.letPass(ms);
    else if (ms > 0)
        QThread::msleep(ulong(ms));
}

bool SimPortDevice::open(const QString& name, QString& failure)
{
    Q_UNUSED(name);
    if (m_tool.vanished()) {
        failure = QStringLiteral("no such port (is the interface tool plugged in?)");
        return false;
    }
    m_open = true;
    return true;
}

bool SimPortDevice::discard(QByteArray& dropped)
{
    if (!isOpen())
        return false;
    const qint64 t = now();
    m_tool.lineQuiet(t);
    dropped = m_unread + m_tool.takeDue(t);
    m_unread.clear();
    return true;
}

bool SimPortDevice::write(const QByteArray& bytes)
{
    if (!isOpen())
        return false;
    const qint64 t = now();
    m_tool.lineQuiet(t);
    m_tool.receive(bytes, t);
    return true;
}

bool SimPortDevice::takeAvailable(QByteArray& out)
{
    if (!isOpen())
        return false;
    out = m_unread + m_tool.takeDue(now());
    m_unread.clear();
    return true;
}

bool SimPortDevice::read(int maxBytes, int timeoutMs, QByteArray& out)
{
    out.clear();
    const qint64 deadline = now() + timeoutMs;
    for (;;) {
        if (!isOpen())
            return false;
        m_unread += m_tool.takeDue(now());
        const int n = qMin(maxBytes - out.size(), m_unread.size());
        out += m_unread.left(n);
        m_unread.remove(0, n);
        if (out.size() >= maxBytes)
            return true;
        const qint64 t = now();
        const qint64 next = m_tool.nextDueMs();
        if (next < 0 || next > deadline) {
            sleep(int(deadline - t));
            return isOpen();
        }
        // At the real pace the reply is due in the clock's next millisecond
        // at the latest; a wait of 0 would spin.
        sleep(int(qMax<qint64>(m_realPace ? 1 : 0, next - t)));
    }
}

int SimPortDevice::timerMs(int ms)
{
    if (m_realPace)
        return ms;
    m_tool.letPass(ms);
    return 0;
}
