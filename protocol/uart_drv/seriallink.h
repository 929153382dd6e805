#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class FrameTrace;
class QObject;
class QSerialPort;
class QThread;
class SerialIo;
struct PortQueue;

// The one port object of the tool (CurrentSerial).
//
// Design: the QSerialPort lives on an I/O thread that this object owns, and
// every public call is carried out there through a blocking queued call. A
// QSerialPort must only be touched from the thread it lives in, and the GUI
// thread, the memory-location workers and the firmware workers all use the
// port; routing everything through one thread keeps QSerialPort on its own
// event loop (bytes reach its buffer there or in a waitFor... call) while the
// callers keep a plain synchronous interface. No call throws; every failure
// comes back as a result.
//
// One queue per port: the driver only understands a sequence of frames when
// nothing else is sent between them, so every use of the port takes a turn,
// in the order asked for, and holds the port for the whole of it.
// - A worker thread calls lockSequence(): it waits in its own thread until
//   its turn comes and holds the port until the Sequence is released. Its
//   place is booked when it is started, so the order is that of the presses.
// - The GUI thread never waits: submit() queues an operation and returns at
//   once; the operation runs on the port's runner thread in its turn, and
//   its outcome reaches a context object queued, in that object's thread.
// - A single call (write, discard, ...) takes a turn of its own, unless the
//   calling thread holds the port already: then it is part of that turn.
// Waiting is never a failure; only a port that is closed, gone or failing
// fails a call.
//
class SerialLink
{
public:
    enum class Error
    {
        None,
        NotOpen,
        OpenFailed,
        WriteFailed,
        ReadFailed
    };

    // RAII hold on the port for a whole exchange sequence.
    class Sequence
    {
    public:
        Sequence() = default;
        Sequence(Sequence&& other) noexcept;
        Sequence& operator=(Sequence&& other) noexcept;
        Sequence(const Sequence&) = delete;
        Sequence& operator=(const Sequence&) = delete;
        ~Sequence();
        bool held() const { return m_queue != nullptr; }
        explicit operator bool() const { return held(); }
        void release();

    private:
        friend class SerialLink;
        explicit Sequence(std::shared_ptr<PortQueue> q) : m_queue(std::move(q)) {}
        std::shared_ptr<PortQueue> m_queue;
    };

    // A port object carrying a name; it is not open until open() succeeds.
    explicit SerialLink(const QString& name = QString());
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    QString name() const { return m_name; }

    // Opens the named port at 19200 baud, 8N1, no flow control, read time-out 0.5 s.
    bool open();
    bool isOpen() const { return m_open.load(); }
    void close();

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

    // Drops every byte received so far.
    bool discard();
    // Writes all bytes; fails when the port is not open or the write fails.
    bool write(const QByteArray& bytes);
    // Takes the bytes already received, without waiting.
    bool takeAvailable(QByteArray& out);
    // Reads up to maxBytes, waiting at most the read time-out for them.
    bool read(int maxBytes, QByteArray& out);
    void setReadTimeout(int ms);
    int readTimeout() const { return m_readTimeoutMs.load(); }

    Error lastError() const { return m_lastError.load(); }
    QString errorString() const;
    // Why the last open() failed, in words a user can act on ("no such
    // port", "no permission to open it (...)", ...); empty after a good open.
    QString openFailure() const;

    // Every frame written and every reply taken goes to this trace (by
    // default the process's trace, if any, when the object was made).
    void setTrace(std::shared_ptr<FrameTrace> trace);

private:
    using Job = std::function<std::function<void()>(SerialLink&)>;
    void enqueue(QObject* context, int replaceKey, Job job);
    template <typename F> bool onIoThread(F&& f);
    bool guarded(const std::function<bool()>& op);
    QSerialPort* openPort();

    const QString m_name;
    QThread* m_thread = nullptr;
    SerialIo* m_io = nullptr;
    std::shared_ptr<PortQueue> m_queue;
    std::atomic<bool> m_open{false};
    std::atomic<int> m_readTimeoutMs{500};
    std::atomic<Error> m_lastError{Error::None};
    QString m_openFailure; // written on the I/O thread inside open(), read after it
    std::shared_ptr<FrameTrace> m_trace;
};

using SerialPtr = std::shared_ptr<SerialLink>;

// Lists the serial ports by name, in the system's order.
using PortLister = std::function<QStringList()>;
QStringList systemPortNames();
