#include "protocol/uart_drv/workerthread.h"

#include "protocol/link/seriallink.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>

namespace {
QMutex g_registryLock;
QSet<WorkerThread*>& registry()
{
    static QSet<WorkerThread*> workers;
    return workers;
}
} // namespace

WorkerThread::WorkerThread(QObject* parent) : QThread(parent)
{
    QMutexLocker lock(&g_registryLock);
    registry().insert(this);
}

WorkerThread::~WorkerThread()
{
    {
        QMutexLocker lock(&g_registryLock);
        registry().remove(this);
    }
    Q_ASSERT_X(!isRunning(), "~WorkerThread", "the concrete destructor waits for the run");
    wait();
}

void WorkerThread::waitForRunEnd()
{
    wait();
}

void WorkerThread::start(QThread::Priority priority)
{
    if (isRunning())
        return; // QThread::start would do nothing either: book nothing
    if (SerialLink* port = turnPort())
        port->reserveTurn(this);
    QThread::start(priority);
}

void WorkerThread::restart()
{
    wait();
    start();
}

void WorkerThread::finish()
{
    wait();
    quit();
    deleteLater();
}

void WorkerThread::abandon()
{
    // A run still waiting for the port gives up its turn, and one under way
    // stops before its next frame.
    requestInterruption();
    disconnect(this, nullptr, nullptr, nullptr);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (!isRunning())
        deleteLater();
}

bool WorkerThread::waitForAll(int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QList<WorkerThread*> running;
        {
            QMutexLocker lock(&g_registryLock);
            for (WorkerThread* w : registry())
                if (w->isRunning())
                    running << w;
        }
        if (running.isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        // A worker can only be deleted by its owner in the GUI thread, which
        // is the thread waiting here, so the pointers stay valid.
        for (WorkerThread* w : running)
            w->wait(deadline);
    }
}
