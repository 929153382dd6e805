#pragma once

#include "sim/simtool.h"

#include <QString>

// Serves the simulated tool to port objects of this process: a port opened on
// portName() talks to it directly, and the protocol's waits pass at once
// (they show in the frame log's times and in pauses()). The tests' own link.
// At the real pace (the demo's) the waits take their time instead, as on a
// serial port. Nothing of it is a port of the machine.
class SimInProcess : public SimTool
{
public:
    enum class Pace
    {
        Instant,
        Real
    };
    using SimTool::SimTool;
    ~SimInProcess() override;

    // Before start().
    void setPace(Pace pace) { m_pace = pace; }
    // Makes the port name known (and opens nothing).
    bool start();
    // The same under a name of the caller's (novira-cli's `sim`, `sim:3,12`).
    bool startAs(const QString& name);
    // The name goes, and a port still open on it fails from then on.
    void stop();
    QString portName() const { return m_name; }

private:
    QString m_name;
    Pace m_pace = Pace::Instant;
};
