#include "protocol/link/seriallink.h"

#include "protocol/link/frametrace.h"
#include "protocol/link/portdevice.h"
#include "protocol/link/portopenfailure.h"
#include "protocol/link/portqueue.h"

#include <QSerialPortInfo>
#include <QThread>

namespace {

// The port's turn as a hold token: releasing it ends the turn.
std::shared_ptr<void> turnToken(const std::shared_ptr<PortQueue>& queue)
{
    return std::shared_ptr<void>(queue.get(), [queue](void*) { queue->release(); });
}

// A worker whose window went away is asked to stop: it sends no further
// frame, and its sequence ends as if the port had failed.
bool stopRequested()
{
    QThread* t = QThread::currentThread();
    return t && t->isInterruptionRequested();
}

} // namespace

SerialLink::SerialLink(const QString& name)
    : m_name(name), m_device(makePortDevice(name)), m_queue(PortQueue::create()),
      m_trace(FrameTrace::processTrace())
{
}

SerialLink::~SerialLink()
{
    // Operations still waiting are dropped; a running one ends first (or,
    // when its own closure lets go of this object, the runner ends after it).
    m_open = false;
    m_queue->shutdown();
    m_device.reset();
}

SerialLink::Sequence SerialLink::lockSequence()
{
    if (m_queue->acquire())
        return Sequence(turnToken(m_queue));
    return Sequence();
}

void SerialLink::reserveTurn(QThread* worker)
{
    m_queue->reserve(worker);
}

void SerialLink::enqueue(QObject* context, int replaceKey, Job job)
{
    m_queue->post(context, replaceKey, [this, job = std::move(job)] { return job(*this); });
}

void SerialLink::cancel(QObject* context)
{
    m_queue->cancel(context);
}

int SerialLink::queuedCount() const
{
    return m_queue->waitingCount();
}

bool SerialLink::inUse() const
{
    return m_queue->held();
}

void SerialLink::setTrace(std::shared_ptr<FrameTrace> trace)
{
    m_trace = std::move(trace);
}

void SerialLink::note(const QString& text)
{
    if (m_trace)
        m_trace->note(m_name, text);
}

bool SerialLink::isOpen() const
{
    return m_open.load() && m_device->isOpen();
}

bool SerialLink::open()
{
    if (m_name.isEmpty()) {
        m_openFailure = portopen::text(portopen::Cause::NoSuchPort);
        return false;
    }
    Sequence turn = lockSequence();
    if (!turn)
        return false;
    if (isOpen())
        return true;
    QString failure;
    if (!m_device->open(m_name, failure)) {
        m_openFailure = failure;
        return false;
    }
    m_openFailure.clear();
    m_open = true;
    return true;
}

void SerialLink::close()
{
    // Closing never waits for the port: from here on every exchange fails,
    // so nothing more reaches the wire.
    m_open = false;
    m_device->close();
}

QString SerialLink::openFailure() const
{
    return m_openFailure;
}

// A failed step: the port is no longer to be used if its device went away.
bool SerialLink::failed()
{
    if (!m_device->isOpen())
        m_open = false;
    return false;
}

Reply SerialLink::exchange(const QByteArray& frame, const ReplyWait& wait, bool flushFirst)
{
    Reply reply;
    reply.portFailed = true;
    Sequence turn = lockSequence();
    if (!turn || !isOpen() || stopRequested())
        return reply;
    if (flushFirst) {
        QByteArray late;
        const bool ok = m_device->discard(late);
        if (m_trace)
            m_trace->discarded(m_name, late);
        if (!ok) {
            failed();
            return reply;
        }
    }
    if (!frame.isEmpty()) {
        if (!m_device->write(frame)) {
            failed();
            return reply;
        }
        if (m_trace)
            m_trace->sent(m_name, frame);
    }
    reply.writtenAt = m_device->now();

    QByteArray& got = reply.bytes;
    auto take = [&]() {
        QByteArray more;
        if (!m_device->takeAvailable(more))
            return failed();
        if (m_trace)
            m_trace->received(m_name, more);
        got += more;
        return true;
    };
    auto readUpTo = [&](int count, int timeoutMs) {
        QByteArray more;
        if (!m_device->read(count, timeoutMs, more))
            return failed();
        if (m_trace)
            m_trace->received(m_name, more);
        got += more;
        return true;
    };
    switch (wait.kind) {
    case ReplyWait::None:
        break;
    case ReplyWait::Pace:
        m_device->sleep(wait.ms);
        if (!take())
            return reply;
        break;
    case ReplyWait::Polls:
        if (!take())
            return reply;
        for (int n = 0; got.isEmpty() && n < wait.count; ++n) {
            m_device->sleep(wait.ms);
            if (!take())
                return reply;
        }
        break;
    case ReplyWait::Read:
        // The first byte within the time-out; once it is in, the rest of a
        // short answer is not waited on long.
        if (!readUpTo(1, wait.ms))
            return reply;
        if (!got.isEmpty() && wait.count > 1 && !readUpTo(wait.count - 1, wait.settleMs))
            return reply;
        break;
    }
    reply.portFailed = false;
    return reply;
}

void SerialLink::pause(int ms)
{
    m_device->sleep(ms);
}

qint64 SerialLink::now() const
{
    return m_device->now();
}

int SerialLink::timerMs(int ms)
{
    return m_device->timerMs(ms);
}

QStringList systemPortNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    names.reserve(ports.size());
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    return names;
}
