#pragma once

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QSerialPort;
class QThread;
class SerialIo;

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
// Sequences: the driver only understands a sequence of frames when nothing
// else is sent between them. A caller that sends several frames holds a
// Sequence for the whole of it; every single call takes the same (recursive)
// lock for itself, so a frame sent from elsewhere waits until the running
// sequence is over and never lands inside it. Workers wait as long as needed;
// the GUI thread waits at most timing::kGuiLockWaitMs and then gets a failure
// instead of a frozen window.
//
// Ownership: the object is shared (SerialPtr). The connection probe may
// replace the main window's port while a worker or a dialog still holds the
// old one; the old object stays valid and simply fails once it is closed.
class SerialLink
{
public:
    enum class Error { None, NotOpen, Busy, OpenFailed, WriteFailed, ReadFailed };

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
        bool held() const { return m_mutex != nullptr; }
        explicit operator bool() const { return held(); }
        void release();

    private:
        friend class SerialLink;
        explicit Sequence(QRecursiveMutex* m) : m_mutex(m) {}
        QRecursiveMutex* m_mutex = nullptr;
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

    // Holds the port for a sequence: blocks until it is free (worker threads).
    Sequence lockSequence();
    // Holds the port for a sequence, waiting at most waitMs (GUI thread).
    Sequence tryLockSequence(int waitMs);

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

private:
    template <typename F> bool onIoThread(F&& f);
    bool guarded(const std::function<bool()>& op);
    QSerialPort* openPort();

    const QString m_name;
    QThread* m_thread = nullptr;
    SerialIo* m_io = nullptr;
    QRecursiveMutex m_sequence;
    std::atomic<bool> m_open{false};
    std::atomic<int> m_readTimeoutMs{500};
    std::atomic<Error> m_lastError{Error::None};
};

using SerialPtr = std::shared_ptr<SerialLink>;

// Lists the serial ports by name, in the system's order.
using PortLister = std::function<QStringList()>;
QStringList systemPortNames();
