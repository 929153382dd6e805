#include "sim/simportdevice.h"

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
    const qint64 now = m_tool.lineTime();
    m_tool.lineQuiet(now);
    dropped = m_unread + m_tool.takeDue(now);
    m_unread.clear();
    return true;
}

bool SimPortDevice::write(const QByteArray& bytes)
{
    if (!isOpen())
        return false;
    const qint64 now = m_tool.lineTime();
    m_tool.lineQuiet(now);
    m_tool.receive(bytes, now);
    return true;
}

bool SimPortDevice::takeAvailable(QByteArray& out)
{
    if (!isOpen())
        return false;
    out = m_unread + m_tool.takeDue(m_tool.lineTime());
    m_unread.clear();
    return true;
}

bool SimPortDevice::read(int maxBytes, int timeoutMs, QByteArray& out)
{
    out.clear();
    const qint64 deadline = m_tool.lineTime() + timeoutMs;
    for (;;) {
        if (!isOpen())
            return false;
        m_unread += m_tool.takeDue(m_tool.lineTime());
        const int n = qMin(maxBytes - out.size(), m_unread.size());
        out += m_unread.left(n);
        m_unread.remove(0, n);
        if (out.size() >= maxBytes)
            return true;
        const qint64 now = m_tool.lineTime();
        const qint64 next = m_tool.nextDueMs();
        if (next < 0 || next > deadline) {
            m_tool.letPass(int(deadline - now));
            return isOpen();
        }
        m_tool.letPass(int(qMax<qint64>(0, next - now)));
    }
}

int SimPortDevice::timerMs(int ms)
{
    m_tool.letPass(ms);
    return 0;
}
