/*
 * Opens a serial link on a simulated tool, builds the frames the tests expect on the wire, and can
 * hold a sender at a chosen frame. SimLink and PtyLink share openOn() and differ in the server
 * behind them; both close the port before they stop the server. The gate's sink runs in the
 * sender's call and meets the test through a mutex and a condition variable.
 */
#include "testsupport.h"

#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {
template <typename Link> void openOn(Link& link)
{
    // A failed start leaves port null, which ok() and the destructors check before they use it.
    link.started = link.server.start();
    if (link.started) {
        link.port = std::make_shared<SerialLink>(link.server.portName());
        link.port->open();
    }
}
} // namespace

SimLink::SimLink() : SimLink(QVector<std::shared_ptr<SimDriver>>{std::make_shared<SimDriver>()}) {}

SimLink::SimLink(QVector<std::shared_ptr<SimDriver>> drivers) : server(std::move(drivers))
{
    openOn(*this);
}

SimLink::~SimLink()
{
    if (port)
        port->close();
    server.stop();
}

QList<QByteArray> SimLink::toolFrames() const
{
    return ::toolFrames(server);
}

PtyLink::PtyLink() : PtyLink(QVector<std::shared_ptr<SimDriver>>{std::make_shared<SimDriver>()}) {}

PtyLink::PtyLink(QVector<std::shared_ptr<SimDriver>> drivers) : server(std::move(drivers))
{
    openOn(*this);
}

PtyLink::~PtyLink()
{
    if (port)
        port->close();
    server.stop();
}

QList<QByteArray> PtyLink::toolFrames() const
{
    return ::toolFrames(server);
}

QList<QByteArray> toolFrames(const SimTool& tool)
{
    QList<QByteArray> out;
    for (const SimFrame& f : tool.frameLog())
        if (f.kind == SimFrame::Tool)
            out << f.bytes;
    return out;
}

qint64 gapBetween(const QVector<SimFrame>& log, int first, int second)
{
    return log.value(second).atMs - log.value(first).atMs;
}

QByteArray frame3(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

QList<QByteArray> writeSequenceFrames(int bank, int location, int data)
{
    return {frame3(0xC3, bank, 1), frame3(0xA3, 0x02, 1), frame3(0xFF, 0x81, 2),
            frame3(0xFF, 0x81, 1), frame3(0xC7, 0x55, 3), frame3(0xA3, location, 1),
            frame3(0xFF, 0x81, 2), frame3(0xFF, 0x81, 1), frame3(0xC7, data, 3)};
}

QList<QByteArray> addressedWriteFrames(int a, int bank, int location, int data)
{
    QList<QByteArray> f = writeSequenceFrames(bank, location, data);
    // Just the frames that begin with 0xFF change: for a = 3 that byte becomes 7, while the 0xC3,
    // 0xA3 and 0xC7 frames stay as they are.
    for (QByteArray& b : f)
        if (quint8(b[0]) == 0xFF)
            b[0] = char(2 * a + 1);
    f << frame3(2 * a + 1, 0x90, 1); // clears the driver's write enable
    return f;
}

QList<QByteArray> readSequenceFrames(int bank, int location)
{
    return {frame3(0xC3, bank, 1), frame3(0xA3, location, 1), frame3(0xFF, 0xC5, 3)};
}

struct FrameGate::State
{
    std::mutex lock;
    std::condition_variable changed;
    int seen = 0;
    int frame = 0;
    bool reached = false;
    bool released = false;
};

FrameGate::FrameGate(SimTool tool, int frame)
    : m_tool(std::move(tool)), m_state(std::make_shared<State>())
{
    m_state->frame = frame;
    auto state = m_state;
    m_tool.setFrameSink([state](const SimFrame&) {
        std::unique_lock<std::mutex> lock(state->lock);
        // The count must match exactly, so earlier and later frames pass without waiting.
        if (++state->seen != state->frame)
            return;
        state->reached = true;
        state->changed.notify_all();
        // Waiting gives up the mutex, so waitReached() and release() can take it while the sender
        // is held.
        state->changed.wait(lock, [&state] { return state->released; });
    });
}

FrameGate::~FrameGate()
{
    // Released first, so that a sender still waiting in the sink can leave it.
    release();
    m_tool.setFrameSink({});
}

bool FrameGate::waitReached(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            std::lock_guard<std::mutex> lock(m_state->lock);
            return m_state->reached;
        },
        timeoutMs);
}

void FrameGate::release()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->released = true;
    m_state->changed.notify_all();
}
