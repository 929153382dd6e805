#include "seriallink.h"

#include "frametrace.h"
#include "portopenfailure.h"
#include "portqueue.h"
#include "timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

// Lives on the link's I/O thread and owns the QSerialPort there.
class SerialIo : public QObject
{
public:
    QSerialPort* port = nullptr;
};

namespace {

// Whether the device behind an open port is still there. QSerialPort also
// reports a read notification that finds nothing to read (a notification
// left over after a waitFor... call took the bytes: EAGAIN, or a read of 0
// bytes) as a read or resource error; the terminal itself still answers
// then. A device that is gone (unplugged, hung up) no longer does.
bool deviceStillThere(QSerialPort* port)
{
#ifdef Q_OS_UNIX
    termios settings{};
    return port->isOpen() && port->handle() >= 0 && ::tcgetattr(port->handle(), &settings) == 0;
#else
    Q_UNUSED(port);
    return false;
#endif
}

bool portFailed(QSerialPort* port)
{
    const auto e = port->error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

// Lets QSerialPort read whatever the system holds for it right now, without waiting.
bool pump(QSerialPort* port)
{
    if (!port->waitForReadyRead(0)) {
        if (port->error() == QSerialPort::TimeoutError)
            port->clearError();
    }
    return !portFailed(port);
}

} // namespace

SerialLink::Sequence::Sequence(Sequence&& other) noexcept : m_queue(std::move(other.m_queue))
{
    other.m_queue.reset();
}

SerialLink::Sequence& SerialLink::Sequence::operator=(Sequence&& other) noexcept
{
    if (this != &other) {
        release();
        m_queue = std::move(other.m_queue);
        other.m_queue.reset();
    }
    return *this;
}

SerialLink::Sequence::~Sequence()
{
    release();
}

void SerialLink::Sequence::release()
{
    if (m_queue) {
        m_queue->release();
        m_queue.reset();
    }
}

SerialLink::SerialLink(const QString& name)
    : m_name(name), m_queue(PortQueue::create()), m_trace(FrameTrace::processTrace())
{
    m_readTimeoutMs = timing::kPortReadTimeoutMs;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial-io"));
    m_io = new SerialIo;
    m_io->moveToThread(m_thread);
    m_thread->start();
}

SerialLink::~SerialLink()
{
    // Operations still waiting are dropped; a running one ends first (or,
    // when its own closure lets go of this object, the runner ends after it).
    m_open = false;
    m_queue->shutdown();
    SerialIo* io = m_io;
    onIoThread([io] {
        if (io->port) {
            io->port->close();
            delete io->port;
            io->port = nullptr;
        }
        return true;
    });
    m_thread->quit();
    m_thread->wait();
    delete m_io;
    delete m_thread;
}

template <typename F> bool SerialLink::onIoThread(F&& f)
{
    bool result = false;
    if (QThread::currentThread() == m_thread) {
        result = f();
    } else {
        QMetaObject::invokeMethod(
            m_io, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    }
    return result;
}

bool SerialLink::guarded(const std::function<bool()>& op)
{
    Sequence seq = lockSequence();
    if (!seq) {
        // Asked to stop before its turn came: nothing was done.
        m_lastError = Error::NotOpen;
        return false;
    }
    return op();
}

SerialLink::Sequence SerialLink::lockSequence()
{
    if (m_queue->acquire())
        return Sequence(m_queue);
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

// On the I/O thread: the port when it is open, else nothing (and the error says so).
QSerialPort* SerialLink::openPort()
{
    QSerialPort* p = m_io->port;
    if (!m_open || !p || !p->isOpen()) {
        m_lastError = Error::NotOpen;
        return nullptr;
    }
    return p;
}

bool SerialLink::open()
{
    if (m_name.isEmpty()) {
        m_lastError = Error::OpenFailed;
        m_openFailure = portopen::text(portopen::Cause::NoSuchPort);
        return false;
    }
    const int timeout = m_readTimeoutMs.load();
    const QString name = m_name;
    return guarded([&] {
        return onIoThread([&] {
            if (!m_io->port) {
                m_io->port = new QSerialPort(m_io);
                QObject::connect(m_io->port, &QSerialPort::errorOccurred, m_io,
                                 [this](QSerialPort::SerialPortError e) {
                                     // A vanished device (or a line that can no longer be
                                     // read or written): the port is gone for good.
                                     if (e == QSerialPort::ResourceError ||
                                         e == QSerialPort::ReadError ||
                                         e == QSerialPort::WriteError) {
                                         if (deviceStillThere(m_io->port)) {
                                             m_io->port->clearError();
                                             return;
                                         }
                                         m_open = false;
                                         m_lastError = Error::ReadFailed;
                                         if (m_io->port->isOpen())
                                             m_io->port->close();
                                     }
                                 });
            }
            QSerialPort* p = m_io->port;
            if (p->isOpen())
                return true;
            p->setPortName(name);
            p->setBaudRate(QSerialPort::Baud19200);
            p->setDataBits(QSerialPort::Data8);
            p->setParity(QSerialPort::NoParity);
            p->setStopBits(QSerialPort::OneStop);
            p->setFlowControl(QSerialPort::NoFlowControl);
            if (!p->open(QIODevice::ReadWrite)) {
                m_lastError = Error::OpenFailed;
                const auto cause = portopen::classify(
                    p->error(), portopen::factsOf(portopen::devicePath(name)));
                m_openFailure = portopen::text(cause, p->errorString());
                p->clearError();
                return false;
            }
            m_readTimeoutMs = timeout;
            m_open = true;
            m_lastError = Error::None;
            m_openFailure.clear();
            return true;
        });
    });
}

void SerialLink::close()
{
    // Closing never waits for the port: from here on every call fails (the
    // I/O thread checks the flag before each step, so nothing more reaches
    // the wire), and the device itself is closed on the I/O thread in turn.
    m_open = false;
    SerialIo* io = m_io;
    QMetaObject::invokeMethod(io, [this, io] {
        if (!m_open && io->port && io->port->isOpen())
            io->port->close();
    });
}

bool SerialLink::discard()
{
    return guarded([this] {
        return onIoThread([this] {
            QSerialPort* p = openPort();
            if (!p)
                return false;
            if (!pump(p)) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            const QByteArray late = p->readAll();
            if (m_trace)
                m_trace->discarded(m_name, late);
            p->clear(QSerialPort::Input);
            if (portFailed(p)) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            return true;
        });
    });
}

bool SerialLink::write(const QByteArray& bytes)
{
    return guarded([&] {
        return onIoThread([&] {
            QSerialPort* p = openPort();
            if (!p)
                return false;
            if (p->write(bytes) != bytes.size()) {
                m_lastError = Error::WriteFailed;
                return false;
            }
            // Hand the bytes to the system now; at 19200 baud a byte takes about 0.52 ms.
            QElapsedTimer t;
            t.start();
            const int limit = 1000 + bytes.size();
            while (p->bytesToWrite() > 0) {
                const int left = limit - int(t.elapsed());
                if (left <= 0 || !p->waitForBytesWritten(left)) {
                    m_lastError = Error::WriteFailed;
                    return false;
                }
            }
            if (portFailed(p)) {
                m_lastError = Error::WriteFailed;
                return false;
            }
            if (m_trace)
                m_trace->sent(m_name, bytes);
            return true;
        });
    });
}

bool SerialLink::takeAvailable(QByteArray& out)
{
    out.clear();
    return guarded([&] {
        return onIoThread([&] {
            QSerialPort* p = openPort();
            if (!p)
                return false;
            if (!pump(p)) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            out = p->readAll();
            if (m_trace)
                m_trace->received(m_name, out);
            return true;
        });
    });
}

bool SerialLink::read(int maxBytes, QByteArray& out)
{
    out.clear();
    return guarded([&] {
        return onIoThread([&] {
            QSerialPort* p = openPort();
            if (!p)
                return false;
            QElapsedTimer t;
            t.start();
            const int timeout = m_readTimeoutMs.load();
            while (out.size() < maxBytes) {
                out += p->read(maxBytes - out.size());
                if (out.size() >= maxBytes)
                    break;
                const int left = timeout - int(t.elapsed());
                if (left <= 0)
                    break;
                if (!p->waitForReadyRead(left)) {
                    if (p->error() == QSerialPort::TimeoutError) {
                        p->clearError();
                        out += p->read(maxBytes - out.size());
                        break;
                    }
                    m_lastError = Error::ReadFailed;
                    return false;
                }
            }
            if (portFailed(p) || !m_open) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            if (m_trace)
                m_trace->received(m_name, out);
            return true;
        });
    });
}

void SerialLink::setReadTimeout(int ms)
{
    m_readTimeoutMs = ms;
}

QString SerialLink::errorString() const
{
    switch (m_lastError.load()) {
    case Error::None:
        return QString();
    case Error::NotOpen:
        return QStringLiteral("port not open");
    case Error::OpenFailed:
        return m_openFailure.isEmpty() ? QStringLiteral("port could not be opened")
                                       : m_openFailure;
    case Error::WriteFailed:
        return QStringLiteral("write failed");
    case Error::ReadFailed:
        return QStringLiteral("read failed");
    }
    return QString();
}

QString SerialLink::openFailure() const
{
    return m_lastError.load() == Error::OpenFailed ? errorString() : QString();
}

void SerialLink::setTrace(std::shared_ptr<FrameTrace> trace)
{
    m_trace = std::move(trace);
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
