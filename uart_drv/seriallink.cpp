/*
 * Gives threads a blocking interface to a serial port that is touched on one I/O thread only. A
 * data call first takes the sequence lock on the caller's thread, then runs its body on the I/O
 * thread and waits for the result. The port is created there at the first open() and kept for
 * later ones. An error handler on that thread marks the port closed when the device is lost, so
 * later calls fail in openPort(). Closing bypasses the lock, which lets it cut a sequence short.
 */
#include "seriallink.h"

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
    // Null until the first open(); created, used and deleted on the I/O thread only.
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
    // The settings themselves are not used; it only matters whether the terminal still answers the
    // query.
    termios settings{};
    return port->isOpen() && port->handle() >= 0 && ::tcgetattr(port->handle(), &settings) == 0;
#else
    // Without such a query the device counts as gone, so any read, write or resource error closes
    // the port.
    Q_UNUSED(port);
    return false;
#endif
}

bool portFailed(QSerialPort* port)
{
    // A time-out only means that nothing came within the wait, so it is not a failure of the port.
    const auto e = port->error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

// Lets QSerialPort read whatever the system holds for it right now, without waiting.
bool pump(QSerialPort* port)
{
    // With a wait of zero, a time-out is the normal outcome when no data is there. It is cleared
    // so that it does not linger as the port's error.
    if (!port->waitForReadyRead(0)) {
        if (port->error() == QSerialPort::TimeoutError)
            port->clearError();
    }
    return !portFailed(port);
}

} // namespace

SerialLink::Sequence::Sequence(Sequence&& other) noexcept : m_mutex(other.m_mutex)
{
    // The source must let go of the mutex, or both objects would unlock it.
    other.m_mutex = nullptr;
}

SerialLink::Sequence& SerialLink::Sequence::operator=(Sequence&& other) noexcept
{
    if (this != &other) {
        // The hold this object already has is given up before the new one is taken over. Without
        // the self-check above, that would drop the very lock being assigned.
        release();
        m_mutex = other.m_mutex;
        other.m_mutex = nullptr;
    }
    return *this;
}

SerialLink::Sequence::~Sequence()
{
    release();
}

// May be called again without harm, as the pointer is cleared. It must run on the thread that took
// the lock, because a recursive mutex belongs to its thread.
void SerialLink::Sequence::release()
{
    if (m_mutex) {
        m_mutex->unlock();
        m_mutex = nullptr;
    }
}

SerialLink::SerialLink(const QString& name) : m_name(name)
{
    m_readTimeoutMs = timing::kPortReadTimeoutMs;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial-io"));
    m_io = new SerialIo;
    // SerialIo has no parent, which Qt requires for a move to another thread. From here on, calls
    // queued to it run on the I/O thread.
    m_io->moveToThread(m_thread);
    m_thread->start();
}

SerialLink::~SerialLink()
{
    SerialIo* io = m_io;
    // The port has to be closed and deleted on its own thread, so this must happen while that
    // thread's event loop is still running.
    onIoThread([io] {
        if (io->port) {
            io->port->close();
            delete io->port;
            io->port = nullptr;
        }
        return true;
    });
    m_thread->quit();
    // Only after the thread has ended can its objects be deleted from here.
    m_thread->wait();
    delete m_io;
    delete m_thread;
}

template <typename F> bool SerialLink::onIoThread(F&& f)
{
    bool result = false;
    // A blocking queued call from the I/O thread to itself would deadlock, so the function is
    // called directly. In the other branch the caller waits, which keeps the captured references
    // valid.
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
    // The lock is taken on the calling thread, not on the I/O thread. A caller that already holds
    // a Sequence therefore passes straight through the recursive mutex, while other threads wait.
    // The hold lasts until op has returned.
    Sequence seq = (qApp && QThread::currentThread() == qApp->thread())
                       ? tryLockSequence(timing::ms(timing::kGuiLockWaitMs))
                       : lockSequence();
    if (!seq) {
        m_lastError = Error::Busy;
        return false;
    }
    return op();
}

SerialLink::Sequence SerialLink::lockSequence()
{
    m_sequence.lock();
    return Sequence(&m_sequence);
}

SerialLink::Sequence SerialLink::tryLockSequence(int waitMs)
{
    if (m_sequence.tryLock(waitMs))
        return Sequence(&m_sequence);
    // An empty Sequence tells the caller that the port stayed busy; it has to be tested before
    // use.
    return Sequence();
}

// On the I/O thread: the port when it is open, else nothing (and the error says so).
QSerialPort* SerialLink::openPort()
{
    QSerialPort* p = m_io->port;
    // m_open is the flag other threads can read, while the port's own state may be asked on this
    // thread only. Both must agree.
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
        return false;
    }
    const int timeout = m_readTimeoutMs.load();
    const QString name = m_name;
    return guarded([&] {
        return onIoThread([&] {
            // Created on the I/O thread so that it belongs there. Reopening uses the same object,
            // so the error handler is connected just once.
            if (!m_io->port) {
                m_io->port = new QSerialPort(m_io);
                QObject::connect(m_io->port, &QSerialPort::errorOccurred, m_io,
                                 [this](QSerialPort::SerialPortError e) {
                                     // A vanished device (or a line that can no longer be
                                     // read or written): the port is gone for good.
                                     if (e == QSerialPort::ResourceError
                                         || e == QSerialPort::ReadError
                                         || e == QSerialPort::WriteError) {
                                         // The handler runs directly inside the failing port call.
                                         // An error cleared here is gone by the time that call
                                         // returns, so pump() and its like carry on as if nothing
                                         // had happened.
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
            // Opening an open port succeeds and leaves its settings alone.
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
                return false;
            }
            m_readTimeoutMs = timeout;
            m_open = true;
            m_lastError = Error::None;
            return true;
        });
    });
}

void SerialLink::close()
{
    // Closing never waits for a running sequence: that sequence simply fails from here on.
    onIoThread([this] {
        m_open = false;
        if (m_io->port && m_io->port->isOpen())
            m_io->port->close();
        return true;
    });
}

bool SerialLink::discard()
{
    return guarded([this] {
        return onIoThread([this] {
            QSerialPort* p = openPort();
            if (!p)
                return false;
            // The system's bytes are pulled into the port's buffer first and then thrown away with
            // it; the clear that follows also drops input that arrived in between.
            if (!pump(p)) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            p->readAll();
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
            // This only puts the bytes into the port's buffer; the loop below gets them out.
            if (p->write(bytes) != bytes.size()) {
                m_lastError = Error::WriteFailed;
                return false;
            }
            // Hand the bytes to the system now; at 19200 baud a byte takes about 0.52 ms.
            QElapsedTimer t;
            t.start();
            // One second plus 1 ms per byte, about twice the time on the line: 5 bytes need some
            // 2.6 ms and get 1005 ms. The limit covers all waits together, since each pass gets
            // only what is left.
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
            return true;
        });
    });
}

bool SerialLink::takeAvailable(QByteArray& out)
{
    // Emptied before the lock is tried, so a failed call leaves no old bytes behind. After
    // success, an empty result means that nothing had arrived.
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
                // One deadline for the whole read: with a time-out of 500 ms and first bytes after
                // 120 ms, the next wait lasts 380 ms at most.
                const int left = timeout - int(t.elapsed());
                if (left <= 0)
                    break;
                if (!p->waitForReadyRead(left)) {
                    // Running out of time is not a failure: the call returns true with what has
                    // come, perhaps nothing, so callers must check the size.
                    if (p->error() == QSerialPort::TimeoutError) {
                        p->clearError();
                        out += p->read(maxBytes - out.size());
                        break;
                    }
                    m_lastError = Error::ReadFailed;
                    return false;
                }
            }
            // The error handler may have closed the port during a wait above, which shows in
            // m_open.
            if (portFailed(p) || !m_open) {
                m_lastError = Error::ReadFailed;
                return false;
            }
            return true;
        });
    });
}

void SerialLink::setReadTimeout(int ms)
{
    // Takes no lock; a read already under way keeps the value it loaded at its start.
    m_readTimeoutMs = ms;
}

QString SerialLink::errorString() const
{
    // Successful reads and writes do not reset the error, only a fresh open does, so the text is
    // meaningful right after a failed call.
    switch (m_lastError.load()) {
    case Error::None:
        return QString();
    case Error::NotOpen:
        return QStringLiteral("port not open");
    case Error::Busy:
        return QStringLiteral("port busy with another sequence");
    case Error::OpenFailed:
        return QStringLiteral("port could not be opened");
    case Error::WriteFailed:
        return QStringLiteral("write failed");
    case Error::ReadFailed:
        return QStringLiteral("read failed");
    }
    return QString();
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
