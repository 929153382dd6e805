#pragma once

#include "sim/simtool.h"

#include <QString>

#include <atomic>
#include <thread>

// Serves the simulated tool on a pseudo-terminal, so the host opens the slave
// side (portName()) like any serial port and the real serial code runs at the
// real pace: for the demo, novira-sim, and the tests that need real time.
class SimPtyServer : public SimTool
{
public:
    using SimTool::SimTool;
    ~SimPtyServer() override;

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
