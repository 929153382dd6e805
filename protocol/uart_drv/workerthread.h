#pragma once

#include <QThread>

class SerialLink;

// Base of every worker thread of the tool.
//
// A worker runs one sequence per start and reports through a queued signal.
// Its owner may start it again from the completion handler (a chain), end it
// when the chain is done, or abandon it when the owner goes away while a run
// is still under way. All live workers are known, so shut-down can wait for
// the runs that are still going.
//
// Destruction: run() uses the members of the concrete class, which are gone
// by the time this base destructor runs. Every concrete worker therefore
// calls waitForRunEnd() first thing in its own destructor.
class WorkerThread : public QThread
{
    Q_OBJECT
public:
    explicit WorkerThread(QObject* parent = nullptr);
    ~WorkerThread() override;

    // Starts a run. A worker that uses a port books its turn on it first, so
    // its sequence keeps the place of the press that started it. (Hides
    // QThread::start: always start workers through this.)
    void start(QThread::Priority priority = QThread::InheritPriority);

    // Starts the next run of a chain. The completion signal is delivered
    // queued, so the previous run may still be returning when the handler
    // calls this; it waits for that run's end first, so the start always
    // takes effect.
    void restart();

    // End of a chain: waits for the run, asks the thread to quit and
    // releases the worker for deletion.
    void finish();

    // The owner is going away: no signal of this worker reaches anyone any
    // more, and the worker deletes itself once its run is over. A running
    // worker is never destroyed.
    void abandon();

    // Waits until no worker run is under way, at most ms; true when none is left.
    static bool waitForAll(int ms);

protected:
    // Waits for the run under way, if any (from the concrete destructor).
    void waitForRunEnd();
    // The port whose turn a run takes, booked by start(); none by default.
    virtual SerialLink* turnPort() const { return nullptr; }
};
