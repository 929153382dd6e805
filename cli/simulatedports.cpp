#include "simulatedports.h"

#include "sim/simbus.h"
#include "sim/simfaultrule.h"
#include "sim/siminprocess.h"

namespace cli {

namespace {
const QString kSim = QStringLiteral("sim");
const QString kSimBus = QStringLiteral("sim:");
} // namespace

SimulatedPorts::SimulatedPorts() = default;
SimulatedPorts::~SimulatedPorts() = default; // each tool's name goes with it

bool SimulatedPorts::isSimulated(const QString& portName)
{
    return portName == kSim || portName.startsWith(kSimBus);
}

QCommandLineOption SimulatedPorts::faultOption()
{
    return QCommandLineOption(
        QStringLiteral("sim-fault"),
        QStringLiteral("With --port sim: a fault of the simulated tool, repeatable: "
                       "KIND@OP:BANK:LOCATION[xTIMES], KIND silent, status=N, answer=N or "
                       "store=N, OP write or read (as novira-sim --fault)."),
        QStringLiteral("RULE"));
}

bool SimulatedPorts::start(const QStringList& portNames, const QStringList& faultRules,
                           QString& error)
{
    QVector<SimFault> faults;
    for (const QString& rule : faultRules) {
        QString why;
        const auto fault = parseFaultRule(rule, &why);
        if (!fault) {
            error = QStringLiteral("--sim-fault: %1").arg(why);
            return false;
        }
        faults.append(*fault);
    }
    QStringList simulated;
    for (const QString& name : portNames)
        if (isSimulated(name) && !simulated.contains(name))
            simulated << name;
    if (simulated.isEmpty()) {
        if (!faults.isEmpty()) {
            error = QStringLiteral("--sim-fault needs a simulated port (--port sim or "
                                   "--port sim:A,B,...)");
            return false;
        }
        return true;
    }
    for (const QString& name : simulated) {
        QVector<std::shared_ptr<SimDriver>> drivers{std::make_shared<SimDriver>()};
        if (name != kSim) {
            const auto addresses = parseShortAddressList(name.mid(kSimBus.size()));
            if (!addresses) {
                error = QStringLiteral("--port %1: a simulated bus takes short addresses 0..63 "
                                       "or '-' separated by commas (e.g. sim:3,12 or sim:-,-,5)")
                            .arg(name);
                return false;
            }
            drivers = makeSimDrivers(*addresses);
        }
        auto tool = std::make_unique<SimInProcess>(drivers);
        for (const SimFault& f : faults)
            tool->addFault(f);
        tool->startAs(name);
        m_tools.push_back(std::move(tool));
    }
    return true;
}

} // namespace cli
