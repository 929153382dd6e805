#pragma once

#include "sim/simtool.h"

#include <QString>

// Serves the simulated tool to port objects of this process: a port opened on
// portName() talks to it directly, and the protocol's waits pass at once
// (they show in the frame log's times and in pauses()). The tests' own link.
class SimInProcess : public SimTool
{
public:
    using SimTool::SimTool;
    ~SimInProcess() override;

    // Makes the port name known (and opens nothing).
    bool start();
    // The name goes, and a port still open on it fails from then on.
    void stop();
    QString portName() const { return m_name; }

private:
    QString m_name;
};
