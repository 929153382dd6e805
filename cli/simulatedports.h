#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class SimInProcess;

namespace cli {

// `--port sim` and `--port sim:A,B,...`: the command runs against a simulated
// interface tool and drivers in this process (one driver at short address 0,
// or a bus with those short addresses, '-' for a driver without one, as
// `novira-sim --bus`), on every platform. The simulated line's waits pass at
// once and show in the units' times. `--sim-fault RULE` (repeatable, as
// `novira-sim --fault`) makes every simulated tool of the command misbehave.
class SimulatedPorts
{
public:
    SimulatedPorts();
    ~SimulatedPorts();

    static bool isSimulated(const QString& portName);
    static QCommandLineOption faultOption();

    // Serves every simulated port among `portNames` under its name, with
    // the faults. False with `error` (for people) on a bad bus or rule, or
    // faults without a simulated port.
    bool start(const QStringList& portNames, const QStringList& faultRules, QString& error);

private:
    std::vector<std::unique_ptr<SimInProcess>> m_tools;
};

} // namespace cli
