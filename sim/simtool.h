#pragma once

#include "sim/simbus.h"
#include "sim/simdriver.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>

#include <functional>
#include <memory>

// The simulated interface tool with its DALI bus and the drivers' bootloader,
// as seen from the serial line: bytes in, frames out of them, replies due at
// some time. The line's time is given by whoever serves it: a pseudo-terminal
// in real milliseconds (SimPtyServer), or a port object in this process in
// milliseconds that pass only when the host waits (SimInProcess), so that a
// test runs at once and still sees every wait of the protocol in its frame
// log's times.
//
// Framing: a byte 0xFA starts a bootloader frame whose second byte is its
// length; while the bootloader waits for a block, raw bytes form the block;
// anything else is a three-byte tool frame. A partial frame that sees no new
// byte for 50 ms is dropped, as the tool's own receiver does.
//
// A copy shares the tool: the serving side and the test hold the same one.
// Every call is safe from any thread.
class SimTool
{
public:
    explicit SimTool(std::shared_ptr<SimDriver> driver = std::make_shared<SimDriver>());
    // A bus of several drivers behind the tool (see SimBus).
    explicit SimTool(QVector<std::shared_ptr<SimDriver>> drivers);
    virtual ~SimTool();

    // The serving side. Bytes from the host at `nowMs`; the reply bytes due
    // by `nowMs`; when the next reply is due (-1: none waits); the line's
    // quiet times (partial frames dropped, a block given up).
    void receive(const QByteArray& bytes, qint64 nowMs);
    QByteArray takeDue(qint64 nowMs);
    qint64 nextDueMs() const;
    void lineQuiet(qint64 nowMs);

    // The time of a line served in this process: it passes when the host
    // waits (each wait is kept, see pauses()).
    qint64 lineTime() const;
    void letPass(int ms);
    struct Pause
    {
        qint64 atMs;
        int ms;
    };
    QVector<Pause> pauses() const;

    // Time between a frame's last byte and the reply (default 2 ms).
    void setLatencyMs(int ms);

    void addFault(const SimFault& fault);
    void clearFaults();
    // Collisions come back as a garbled byte with a good status (SimBus).
    void setGarbledCollisions(bool on);
    // Hears every frame once it is logged, in the thread that sent it, with
    // nothing of the tool locked: it may block the sender (a gate in a test)
    // or change the drivers.
    void setFrameSink(std::function<void(const SimFrame&)> sink);

    QVector<SimFrame> frameLog() const;
    void clearLog();
    // Waits until the log holds at least count frames; false on time-out.
    bool waitForFrames(int count, int timeoutMs) const;

    // The device disappears: the host's port fails, and it cannot be opened
    // again.
    void vanish();
    bool vanished() const;

    // Runs f on the (first) driver while the tool does not touch it.
    template <typename F> auto withDriver(F&& f) { return withDriverAt(0, std::forward<F>(f)); }
    // The same for the i-th driver of the bus.
    template <typename F> auto withDriverAt(int i, F&& f)
    {
        QMutexLocker lock(&d->lock);
        return f(d->bus.at(i));
    }
    std::shared_ptr<SimDriver> driver(int i = 0) const { return d->bus.driver(i); }
    int driverCount() const { return d->bus.size(); }

protected:
    struct Pending
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    struct State
    {
        explicit State(QVector<std::shared_ptr<SimDriver>> drivers) : bus(std::move(drivers)) {}
        SimBus bus;
        mutable QMutex lock; // everything below, and the drivers
        QVector<SimFrame> log;
        QVector<SimFault> faults;
        QVector<Pending> pending;
        QVector<Pause> pauses;
        std::function<void(const SimFrame&)> sink;
        QByteArray rx;
        qint64 lastRxMs = 0;
        qint64 lineMs = 0;
        int latencyMs = 2;
        bool vanished = false;
    };
    std::shared_ptr<State> d;

private:
    void dispatch(SimFrame::Kind kind, const QByteArray& frame, qint64 nowMs,
                  QVector<SimFrame>& heard);
};
