#include "protocol/link/serialportdevice.h"

#include "protocol/link/portopenfailure.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <termios.h>
#endif

// Lives on the device's I/O thread and owns the QSerialPort there.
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
#ifdef Q_OS_WIN
    // The serial driver still answers for its line: the port is there.
    DCB settings{};
    settings.DCBlength = sizeof settings;
    return port->isOpen() && port->handle() != INVALID_HANDLE_VALUE &&
           ::GetCommState(port->handle(), &settings) != 0;
#elif defined(Q_OS_UNIX)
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

SerialPortDevice::SerialPortDevice()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial-io"));
    m_io = new SerialIo;
    m_io->moveToThread(m_thread);
    m_thread->start();
}

SerialPortDevice::~SerialPortDevice()
{
    m_open = false;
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

template <typename F> bool SerialPortDevice::onIoThread(F&& f)
{
    bool result = false;
    if (QThread::currentThread() == m_thread)
        result = f();
    else
        QMetaObject::invokeMethod(
            m_io, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// On the I/O thread: the port when it is open, else nothing.
QSerialPort* SerialPortDevice::openPort()
{
    QSerialPort* p = m_io->port;
    return m_open && p && p->isOpen() ? p : nullptr;
}

bool SerialPortDevice::open(const QString& name, QString& failure)
{
    return onIoThread([&] {
        if (!m_io->port) {
            m_io->port = new QSerialPort(m_io);
            QObject::connect(m_io->port, &QSerialPort::errorOccurred, m_io,
                             [this](QSerialPort::SerialPortError e) {
                                 // A vanished device (or a line that can no longer be
                                 // read or written): the port is gone for good.
                                 if (e == QSerialPort::ResourceError ||
                                     e == QSerialPort::ReadError || e == QSerialPort::WriteError) {
                                     if (deviceStillThere(m_io->port)) {
                                         m_io->port->clearError();
                                         return;
                                     }
                                     m_open = false;
                                     if (m_io->port->isOpen())
                                         m_io->port->close();
                                 }
                             });
        }
        QSerialPort* p = m_io->port;
        if (p->isOpen())
            return true;
#ifdef Q_OS_WIN
        p->setPortName(portopen::devicePath(name)); // COM12 as \\.\COM12
#else
        p->setPortName(name);
#endif
        p->setBaudRate(QSerialPort::Baud19200);
        p->setDataBits(QSerialPort::Data8);
        p->setParity(QSerialPort::NoParity);
        p->setStopBits(QSerialPort::OneStop);
        p->setFlowControl(QSerialPort::NoFlowControl);
        if (!p->open(QIODevice::ReadWrite)) {
            const auto cause =
                portopen::classify(p->error(), portopen::factsOf(portopen::devicePath(name)));
            failure = portopen::text(cause, p->errorString());
            p->clearError();
            return false;
        }
        m_open = true;
        return true;
    });
}

void SerialPortDevice::close()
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

bool SerialPortDevice::discard(QByteArray& dropped)
{
    dropped.clear();
    return onIoThread([&] {
        QSerialPort* p = openPort();
        if (!p || !pump(p))
            return false;
        dropped = p->readAll();
        p->clear(QSerialPort::Input);
        return !portFailed(p);
    });
}

bool SerialPortDevice::write(const QByteArray& bytes)
{
    return onIoThread([&] {
        QSerialPort* p = openPort();
        if (!p || p->write(bytes) != bytes.size())
            return false;
        // Hand the bytes to the system now; at 19200 baud a byte takes about 0.52 ms.
        QElapsedTimer t;
        t.start();
        const int limit = 1000 + bytes.size();
        while (p->bytesToWrite() > 0) {
            const int left = limit - int(t.elapsed());
            if (left <= 0 || !p->waitForBytesWritten(left))
                return false;
        }
        return !portFailed(p);
    });
}

bool SerialPortDevice::takeAvailable(QByteArray& out)
{
    out.clear();
    return onIoThread([&] {
        QSerialPort* p = openPort();
        if (!p || !pump(p))
            return false;
        out = p->readAll();
        return true;
    });
}

bool SerialPortDevice::read(int maxBytes, int timeoutMs, QByteArray& out)
{
    out.clear();
    return onIoThread([&] {
        QSerialPort* p = openPort();
        if (!p)
            return false;
        QElapsedTimer t;
        t.start();
        while (out.size() < maxBytes) {
            out += p->read(maxBytes - out.size());
            if (out.size() >= maxBytes)
                break;
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0)
                break;
            if (!p->waitForReadyRead(left)) {
                if (p->error() == QSerialPort::TimeoutError) {
                    p->clearError();
                    out += p->read(maxBytes - out.size());
                    break;
                }
                return false;
            }
        }
        return !portFailed(p) && m_open;
    });
}

qint64 SerialPortDevice::now() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SerialPortDevice::sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
