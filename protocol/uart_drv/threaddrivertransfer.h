#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/workerthread.h"

#include <atomic>
#include <functional>

// Worker for a transfer of many memory locations (a whole driver
// configuration): runs one job of the synchronous driver operations on its
// port, each location one sequence (a burst: each bank), so other operations
// get the port between locations (banks). Progress goes out queued after each location; cancel()
// takes effect before the next location; a failed location is tried again
// (driverops::kDefaultRetries). The job keeps its results itself (for the owner to read
// after TransferDone).
class ThreadDriverTransfer : public WorkerThread
{
    Q_OBJECT
public:
    using Job = std::function<void(SerialLink& port, const driverops::Control& control)>;

    ThreadDriverTransfer(SerialPtr port, Job job, QObject* parent = nullptr);
    ~ThreadDriverTransfer() override;

    void cancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }
    SerialPtr port() const { return m_port; }

signals:
    void Progress(int done, int total);
    void TransferDone();

protected:
    void run() override;
    SerialLink* turnPort() const override { return m_port.get(); }

private:
    SerialPtr m_port;
    Job m_job;
    std::atomic<bool> m_cancel{false};
};
