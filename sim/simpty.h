#pragma once

#include "simbus.h"
#include "simdriver.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Serves a SimDriver on a pseudo-terminal, so the host opens the slave side
// (portName()) like any serial port and the real serial code runs.
//
// Framing: a byte 0xFA starts a bootloader frame whose second byte is its
// length; while the bootloader waits for a block, raw bytes form the block;
// anything else is a three-byte tool frame. A partial frame that sees no new
// byte for 50 ms is dropped, as the tool's own receiver does.
class SimPtyServer
{
public:
    explicit SimPtyServer(std::shared_ptr<SimDriver> driver = std::make_shared<SimDriver>());
    // A bus of several drivers behind the tool (see SimBus).
    explicit SimPtyServer(QVector<std::shared_ptr<SimDriver>> drivers);
    ~SimPtyServer();

    bool start();
    void stop();
    QString portName() const { return m_slaveName; }

    // Time between a frame's last byte and the reply (default 2 ms).
    void setLatencyMs(int ms) { m_latencyMs = ms; }

    void addFault(const SimFault& fault);
    void clearFaults();
    // Collisions come back as a garbled byte with a good status (SimBus).
    void setGarbledCollisions(bool on);
    // Hears every frame as it is logged (on the serving thread).
    void setFrameSink(std::function<void(const SimFrame&)> sink);

    QVector<SimFrame> frameLog() const;
    void clearLog();
    // Waits until the log holds at least count frames; false on time-out.
    bool waitForFrames(int count, int timeoutMs) const;

    // The device disappears: the master side closes and the host's port fails.
    void vanish();
    bool vanished() const { return m_vanished.load(); }

    // Runs f on the (first) driver while the server does not touch it.
    template <typename F> auto withDriver(F&& f) { return withDriverAt(0, std::forward<F>(f)); }
    // The same for the i-th driver of the bus.
    template <typename F> auto withDriverAt(int i, F&& f)
    {
        QMutexLocker lock(&m_lock);
        return f(m_bus.at(i));
    }
    std::shared_ptr<SimDriver> driver(int i = 0) const { return m_bus.driver(i); }
    int driverCount() const { return m_bus.size(); }

private:
    struct Pending
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    void serve();
    void handleInput(const QByteArray& bytes, qint64 nowMs);
    void dispatch(SimFrame::Kind kind, const QByteArray& frame, qint64 nowMs);
    qint64 nowMs() const;

    SimBus m_bus;
    mutable QMutex m_lock; // driver, log, faults, pending replies
    QVector<SimFrame> m_log;
    QVector<SimFault> m_faults;
    std::function<void(const SimFrame&)> m_sink;
    QVector<Pending> m_pending;
    QByteArray m_rx;
    qint64 m_lastRxMs = 0;
    int m_masterFd = -1;
    int m_slaveKeepFd = -1;
    QString m_slaveName;
    std::atomic<int> m_latencyMs{2};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_vanished{false};
    std::thread m_thread;
    qint64 m_t0Ms = 0;
};
