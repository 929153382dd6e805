#pragma once

#include "protocol/link/portdevice.h"

#include <atomic>

class QSerialPort;
class QThread;
class SerialIo;

// The serial port itself. The QSerialPort lives on an I/O thread of its own,
// and every call is carried out there through a blocking queued call: a
// QSerialPort must only be touched from its thread, and the GUI thread, the
// port's runner and the worker threads all use the port. Bytes reach the
// port's buffer on that thread's event loop or in a waitFor... call.
class SerialPortDevice : public PortDevice
{
public:
    SerialPortDevice();
    ~SerialPortDevice() override;

    bool open(const QString& name, QString& failure) override;
    void close() override;
    bool isOpen() const override { return m_open.load(); }

    bool discard(QByteArray& dropped) override;
    bool write(const QByteArray& bytes) override;
    bool takeAvailable(QByteArray& out) override;
    bool read(int maxBytes, int timeoutMs, QByteArray& out) override;

    qint64 now() const override;
    void sleep(int ms) override;
    int timerMs(int ms) override { return ms; }

private:
    template <typename F> bool onIoThread(F&& f);
    QSerialPort* openPort();

    QThread* m_thread = nullptr;
    SerialIo* m_io = nullptr;
    std::atomic<bool> m_open{false};
};
