#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// What is behind a port object: the serial device, or (for the tests) a
// simulated interface tool in the same process. A device moves bytes and
// keeps the time; how an exchange waits for its reply is the port object's.
//
// A device is used by one thread at a time (the holder of the port's turn),
// but open(), close() and isOpen() may come from any thread.
class PortDevice
{
public:
    virtual ~PortDevice() = default;

    // Opens the named port at 19200 baud, 8N1, no flow control. False with
    // `failure` (why, for people) when it cannot be.
    virtual bool open(const QString& name, QString& failure) = 0;
    virtual void close() = 0;
    // False once closed, or when the device went away.
    virtual bool isOpen() const = 0;

    // Drops every byte received so far (handed to `dropped`).
    virtual bool discard(QByteArray& dropped) = 0;
    // Writes all bytes and hands them to the line.
    virtual bool write(const QByteArray& bytes) = 0;
    // The bytes received so far, without waiting.
    virtual bool takeAvailable(QByteArray& out) = 0;
    // Up to maxBytes, waiting at most timeoutMs for them.
    virtual bool read(int maxBytes, int timeoutMs, QByteArray& out) = 0;

    // The device's time: a steady clock in milliseconds, and a wait on it.
    virtual qint64 now() const = 0;
    virtual void sleep(int ms) = 0;
    // Real milliseconds a window's timer waits for `ms` of the device's time
    // to pass. A simulated device lets them pass at once and answers 0.
    virtual int timerMs(int ms) = 0;
};

// Devices in this process, by port name (the simulated tool of the tests):
// a port object opened on a registered name gets one from its factory
// instead of a serial port.
using PortDeviceFactory = std::function<std::unique_ptr<PortDevice>()>;
void registerPortDevice(const QString& name, PortDeviceFactory factory);
void unregisterPortDevice(const QString& name);

// The device for a port name: a registered one, else the serial port.
std::unique_ptr<PortDevice> makePortDevice(const QString& name);
