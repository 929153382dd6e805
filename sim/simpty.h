#pragma once

#include "sim/simtool.h"

#include <QString>

#include <atomic>
#include <thread>

// Serves the simulated tool on a pseudo-terminal, so the host opens the slave
// side (portName()) like any serial port and the real serial code runs at the
// real pace: for novira-sim, and the tests and benchmarks that need real time.
// Where the system has no pseudo-terminals (Windows), start() fails and
// unavailableReason() says why.
class SimPtyServer : public SimTool
{
public:
    using SimTool::SimTool;
    ~SimPtyServer() override;

    // Whether this system has pseudo-terminals to serve on; when not, why.
    static bool available();
    static QString unavailableReason();

    bool start();
    void stop();
    QString portName() const { return m_slaveName; }

private:
    void serve();
    qint64 nowMs() const;

    int m_masterFd = -1;
    int m_slaveKeepFd = -1;
    QString m_slaveName;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    qint64 m_t0Ms = 0;
};
