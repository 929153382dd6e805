#include "protocol/uart_drv/threaddrivertransfer.h"

ThreadDriverTransfer::ThreadDriverTransfer(SerialPtr port, Job job, QObject* parent)
    : WorkerThread(parent), m_port(std::move(port)), m_job(std::move(job))
{
}

ThreadDriverTransfer::~ThreadDriverTransfer()
{
    // The job and the port object must outlive the run.
    waitForRunEnd();
}

void ThreadDriverTransfer::run()
{
    driverops::Control control;
    control.progress = [this](int done, int total) { emit Progress(done, total); };
    control.cancelled = [this] { return m_cancel.load(); };
    // A whole-driver transfer gets over a passing glitch as the command line
    // does; the main window's own chains run their sequences once.
    control.retries = driverops::kDefaultRetries;
    if (m_port && m_job)
        m_job(*m_port, control);
    emit TransferDone();
}
