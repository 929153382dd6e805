#pragma once

#include "protocol/link/framelink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class FrameTrace;
class PortDevice;
class QObject;
class QThread;
struct PortQueue;

// The one port object of the tool (CurrentSerial), and the one runner of the
// protocol: every exchange of every sequence is carried out here, with its
// reply wait, on the port's device (a serial port, or the simulated tool of
// the tests, whose time passes at once).
//
// One queue per port: the driver only understands a sequence of frames when
// nothing else is sent between them, so every use of the port takes a turn,
// in the order asked for, and holds the port for the whole of it.
// - A worker thread calls lockSequence() (or hold()): it waits in its own
//   thread until its turn comes and holds the port until the hold is
//   released. Its place is booked when it is started, so the order is that of
//   the presses.
// - The GUI thread never waits: submit() queues an operation and returns at
//   once; the operation runs on the port's runner thread in its turn, and
//   its outcome reaches a context object queued, in that object's thread.
// - An exchange takes a turn of its own, unless the calling thread holds the
//   port already: then it is part of that turn.
// Waiting is never a failure; only a port that is closed, gone or failing
// fails an exchange. No call throws.
class SerialLink : public FrameLink
{
public:
    using Sequence = FrameLink::Hold;

    // A port object carrying a name; it is not open until open() succeeds.
    explicit SerialLink(const QString& name = QString());
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    QString name() const override { return m_name; }

    // Opens the named port at 19200 baud, 8N1, no flow control.
    bool open();
    bool isOpen() const override;
    void close();
    // Why the last open() failed, in words a user can act on ("no such
    // port", "no permission to open it (...)", ...); empty after a good open.
    QString openFailure() const;

    // FrameLink: one exchange, a pause, the time, a hold.
    Reply exchange(const QByteArray& frame, const ReplyWait& wait, bool flushFirst = true) override;
    void pause(int ms) override;
    qint64 now() const override;
    Hold hold() override { return lockSequence(); }
    // Into the trace, when there is one.
    void note(const QString& text) override;

    // Real milliseconds a window's timer waits for `ms` of the port's time
    // (the same, but 0 on the simulated tool, whose time it lets pass).
    int timerMs(int ms);

    // Holds the port for a sequence: blocks the calling (worker) thread until
    // its turn comes, first come first served. A worker thread asked to
    // stop (QThread::requestInterruption) before its turn gets nothing held.
    Sequence lockSequence();
    // Books the next turn of worker (not yet running) in the order asked
    // for: its first lockSequence() takes that place in the queue, however
    // late its thread starts. A booking not claimed by the end of the run
    // is given up. WorkerThread::start() books for the workers' port.
    void reserveTurn(QThread* worker);

    // Queues op(SerialLink&) -> R to run in its turn on the port's runner
    // thread and returns at once; done(R) then runs queued in context's
    // thread. An operation of a context that is destroyed, or cancelled with
    // cancel(), before it starts is dropped; done never runs for a context
    // that is gone. With a non-zero replaceKey, an operation of the same
    // context and key that still waits is replaced by this one (in its place
    // in the queue): the latest wins.
    template <typename Op, typename Done>
    void submit(QObject* context, Op op, Done done, int replaceKey = 0)
    {
        enqueue(context, replaceKey,
                [op = std::move(op),
                 done = std::move(done)](SerialLink& link) mutable -> std::function<void()> {
                    auto result = op(link);
                    return [done, result]() mutable { done(std::move(result)); };
                });
    }
    // Drops every operation of context that has not started yet; the outcome
    // of one that runs is not delivered.
    void cancel(QObject* context);
    // Operations and sequences waiting for their turn (the one running not counted).
    int queuedCount() const;
    // Whether a turn is under way (someone holds the port).
    bool inUse() const;

    // Every frame written and every reply taken goes to this trace (by
    // default the process's trace, if any, when the object was made).
    void setTrace(std::shared_ptr<FrameTrace> trace);

private:
    using Job = std::function<std::function<void()>(SerialLink&)>;
    void enqueue(QObject* context, int replaceKey, Job job);
    bool failed();

    const QString m_name;
    std::unique_ptr<PortDevice> m_device;
    std::shared_ptr<PortQueue> m_queue;
    std::atomic<bool> m_open{false};
    QString m_openFailure; // written by open(), read after it
    std::shared_ptr<FrameTrace> m_trace;
};

using SerialPtr = std::shared_ptr<SerialLink>;

// Lists the serial ports by name, in the system's order.
using PortLister = std::function<QStringList()>;
QStringList systemPortNames();
