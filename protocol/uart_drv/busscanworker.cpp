/*
 * Wraps driverops::scanBus in a worker thread, turning its progress callback into ScanProgress and
 * storing the outcome in Result before ScanState is emitted.
 */
#include "busscanworker.h"

ThreadScanBus::ThreadScanBus(SerialPtr port, QObject* parent)
    : WorkerThread(parent), m_port(std::move(port))
{
}

ThreadScanBus::~ThreadScanBus()
{
    // The port object and the results must outlive the run.
    waitForRunEnd();
}

void ThreadScanBus::run()
{
    driverops::Control control;
    control.progress = [this](int done, int total) { emit ScanProgress(done, total); };
    control.cancelled = [this] { return m_cancel.load() || isInterruptionRequested(); };
    if (m_port) {
        Result = driverops::scanBus(*m_port, control);
    } else {
        // Without a port the run still ends with ScanState, and Result reads Failed.
        Result = {};
        Result.outcome = driverops::TransferResult::Failed;
    }
    emit ScanState();
}
