#pragma once

#include <QHash>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;
class QThread;

// The turns of one port, served first come first served.
//
// A turn is either a thread that waits for it (acquire) or a job that the
// queue's runner thread carries out when its turn comes (post). A worker
// thread's turn can be booked when it is started (reserve), so that it keeps
// the place of the press that started it however late the thread gets going;
// its first acquire then claims that place. Whoever has
// the turn holds the port until it releases it; the holder's thread may take
// it again (nested holds count). A job returns the completion it wants to
// deliver; the runner posts that, queued, to the job's context object unless
// the context was cancelled meanwhile.
//
// The runner thread shares the queue (shared_ptr), so the port object that
// owns the queue may even be released by a job's own closure on the runner.
struct PortQueue : std::enable_shared_from_this<PortQueue>
{
    using Job = std::function<std::function<void()>()>;

    static std::shared_ptr<PortQueue> create();
    ~PortQueue();

    // Waits in the calling thread for its turn, or takes it again when this
    // thread holds it. False (nothing held) when the calling QThread is asked
    // to stop before its turn comes.
    bool acquire();
    void release();

    // Books a turn for thread's next acquire, in the order of the calls. A
    // booking that the thread has not claimed when its run ends (finished)
    // or when it is destroyed is given up, so it never blocks the port.
    void reserve(QThread* thread);

    // Queues a job (GUI thread); see SerialLink::submit.
    void post(QObject* context, int replaceKey, Job job);
    void cancel(QObject* context);
    int waitingCount() const;
    bool held() const;

    // Ends the runner; jobs that have not started are dropped. A running job
    // is waited for, unless this is called from that job's own thread.
    void shutdown();

private:
    struct Turn
    {
        QObject* context = nullptr;
        int key = 0;
        Job job; // empty for a waiting thread
        bool dropped = false;
        QThread* bookedFor = nullptr; // a booked turn not yet claimed
    };

    PortQueue() = default;
    static void run(std::shared_ptr<PortQueue> self);
    void cancelLocked(QObject* context);
    void dropBookingsLocked(QThread* thread);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Turn>> m_waiting;
    bool m_held = false;
    std::thread::id m_holder;
    int m_depth = 0;
    std::shared_ptr<Turn> m_running;
    bool m_stop = false;
    std::thread m_runner;
    QHash<QObject*, QMetaObject::Connection> m_watched;
    QHash<QThread*, QList<QMetaObject::Connection>> m_bookers;
};
