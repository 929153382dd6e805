#pragma once

#include "busscan.h"
#include "seriallink.h"
#include "workerthread.h"

#include <atomic>

// Runs the bus scan in its own thread for a window: progress after each
// address, one completion signal, cancellable between two addresses. The
// port is held for one address at a time, so the window's other operations
// keep their turns while a scan runs.
class ThreadScanBus : public WorkerThread
{
    Q_OBJECT
public:
    explicit ThreadScanBus(SerialPtr port, QObject* parent = nullptr);
    ~ThreadScanBus() override;

    // The port whose bus is scanned.
    SerialPtr port() const { return m_port; }

    // Stops the scan before its next address (any thread).
    void cancel() { m_cancel = true; }

    // The outcome; read after ScanState.
    driverops::ScanResult Result;

signals:
    void ScanProgress(int done, int total);
    void ScanState();

protected:
    void run() override;
    SerialLink* turnPort() const override { return m_port.get(); }

private:
    SerialPtr m_port;
    std::atomic<bool> m_cancel{false};
};
