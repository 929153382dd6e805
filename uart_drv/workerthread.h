#pragma once

#include <QThread>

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
};
