#include "protocol/link/portqueue.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>

std::shared_ptr<PortQueue> PortQueue::create()
{
    std::shared_ptr<PortQueue> q(new PortQueue);
    q->m_runner = std::thread(&PortQueue::run, q);
    return q;
}

PortQueue::~PortQueue()
{
    // Only reached once the runner has let go of the queue, so it has ended.
    if (m_runner.joinable())
        m_runner.detach();
}

bool PortQueue::acquire()
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto me = std::this_thread::get_id();
    if (m_held && m_holder == me) {
        ++m_depth;
        return true;
    }
    QThread* self = QThread::currentThread();
    std::shared_ptr<Turn> turn;
    for (const auto& t : m_waiting) {
        if (self && t->bookedFor == self) {
            turn = t; // the place booked when this thread was started
            turn->bookedFor = nullptr;
            break;
        }
    }
    if (!turn) {
        turn = std::make_shared<Turn>();
        m_waiting.push_back(turn);
    }
    for (;;) {
        if (!m_held && m_waiting.front() == turn)
            break;
        if (self && self->isInterruptionRequested()) {
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), turn));
            m_changed.notify_all();
            return false;
        }
        // A stop request cannot wake this wait, so look at it now and then.
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    m_waiting.pop_front();
    m_held = true;
    m_holder = me;
    m_depth = 1;
    m_changed.notify_all();
    return true;
}

void PortQueue::release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_held || --m_depth > 0)
        return;
    m_held = false;
    m_holder = std::thread::id();
    m_changed.notify_all();
}

void PortQueue::reserve(QThread* thread)
{
    if (!thread)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stop)
        return;
    auto turn = std::make_shared<Turn>();
    turn->bookedFor = thread;
    m_waiting.push_back(std::move(turn));
    if (!m_bookers.contains(thread)) {
        // Emitted in the worker's own thread after its run, and before a
        // wait() on it returns: a restart books afresh after this.
        std::weak_ptr<PortQueue> weak = weak_from_this();
        auto drop = [weak, thread] {
            if (auto q = weak.lock()) {
                std::lock_guard<std::mutex> l(q->m_lock);
                q->dropBookingsLocked(thread);
            }
        };
        auto forget = [weak, thread] {
            if (auto q = weak.lock()) {
                std::lock_guard<std::mutex> l(q->m_lock);
                q->dropBookingsLocked(thread);
                q->m_bookers.remove(thread);
            }
        };
        m_bookers.insert(thread, {QObject::connect(thread, &QThread::finished, drop),
                                  QObject::connect(thread, &QObject::destroyed, forget)});
    }
    m_changed.notify_all();
}

void PortQueue::dropBookingsLocked(QThread* thread)
{
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(),
                       [thread](const std::shared_ptr<Turn>& t) { return t->bookedFor == thread; }),
        m_waiting.end());
    m_changed.notify_all();
}

void PortQueue::post(QObject* context, int replaceKey, Job job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stop)
        return;
    if (replaceKey != 0) {
        for (const auto& t : m_waiting) {
            if (t->job && t->context == context && t->key == replaceKey) {
                t->job = std::move(job);
                return;
            }
        }
    }
    auto turn = std::make_shared<Turn>();
    turn->context = context;
    turn->key = replaceKey;
    turn->job = std::move(job);
    m_waiting.push_back(std::move(turn));
    if (context && !m_watched.contains(context)) {
        std::weak_ptr<PortQueue> weak = weak_from_this();
        m_watched.insert(context, QObject::connect(context, &QObject::destroyed, [weak, context] {
                             if (auto q = weak.lock()) {
                                 std::lock_guard<std::mutex> l(q->m_lock);
                                 q->cancelLocked(context);
                                 q->m_watched.remove(context);
                             }
                         }));
    }
    m_changed.notify_all();
}

void PortQueue::cancel(QObject* context)
{
    std::lock_guard<std::mutex> lock(m_lock);
    cancelLocked(context);
}

void PortQueue::cancelLocked(QObject* context)
{
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [context](const std::shared_ptr<Turn>& t) {
                                       return t->job && t->context == context;
                                   }),
                    m_waiting.end());
    if (m_running && m_running->context == context)
        m_running->dropped = true;
    m_changed.notify_all();
}

int PortQueue::waitingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_waiting.size());
}

bool PortQueue::held() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held;
}

void PortQueue::shutdown()
{
    std::deque<std::shared_ptr<Turn>> dropped;
    QList<QMetaObject::Connection> watches;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop)
            return;
        m_stop = true;
        for (const auto& t : m_waiting)
            if (t->job)
                dropped.push_back(t);
        m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                       [](const std::shared_ptr<Turn>& t) { return bool(t->job); }),
                        m_waiting.end());
        watches = m_watched.values();
        m_watched.clear();
        for (const auto& list : qAsConst(m_bookers))
            watches += list;
        m_bookers.clear();
        m_changed.notify_all();
    }
    for (const QMetaObject::Connection& c : watches)
        QObject::disconnect(c);
    if (std::this_thread::get_id() == m_runner.get_id())
        m_runner.detach(); // the job that lets go of the port object ends the runner
    else if (m_runner.joinable())
        m_runner.join();
}

void PortQueue::run(std::shared_ptr<PortQueue> self)
{
    for (;;) {
        std::shared_ptr<Turn> turn;
        {
            std::unique_lock<std::mutex> lock(self->m_lock);
            self->m_changed.wait(lock, [&] {
                return self->m_stop ||
                       (!self->m_held && !self->m_waiting.empty() && self->m_waiting.front()->job);
            });
            if (self->m_stop)
                return;
            turn = self->m_waiting.front();
            self->m_waiting.pop_front();
            self->m_held = true;
            self->m_holder = std::this_thread::get_id();
            self->m_depth = 1;
            self->m_running = turn;
        }
        std::function<void()> done = turn->job();
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            // Under the lock: a context cancels (or is destroyed) either
            // before this, and gets nothing, or after, and Qt drops the
            // posted call with the object.
            if (done && turn->context && !turn->dropped)
                QMetaObject::invokeMethod(turn->context, std::move(done), Qt::QueuedConnection);
            self->m_running.reset();
            self->m_held = false;
            self->m_holder = std::thread::id();
            self->m_depth = 0;
            self->m_changed.notify_all();
        }
        // The closures go outside the lock: one may hold the last reference
        // to the port object, whose end then stops this runner.
        done = nullptr;
        turn.reset();
    }
}
