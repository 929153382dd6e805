// A stand-alone simulated interface tool and driver on a pseudo-terminal, for
// trying the tool by hand: it prints the port to open and serves until killed.
// With --bus A,B,... the tool has a DALI bus of several drivers with those
// short addresses (and settings that tell them apart) instead of one.
#include "sim/simpty.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated interface tool and DALI driver on a pseudo-terminal; prints "
                       "the device path to open and serves until killed."));
    parser.addHelpOption();
    const QCommandLineOption busOption(
        QStringLiteral("bus"),
        QStringLiteral("A bus of several drivers with these short addresses (0..63, comma "
                       "separated); the i-th has 1000 + 100 i mA on every channel and trigger "
                       "point 90 + i. Default: one driver at short address 0."),
        QStringLiteral("A,B,..."));
    parser.addOption(busOption);
    parser.process(app);
    QVector<std::shared_ptr<SimDriver>> drivers{std::make_shared<SimDriver>()};
    if (parser.isSet(busOption)) {
        const auto addresses = parseShortAddressList(parser.value(busOption));
        if (!addresses) {
            std::fprintf(stderr, "novira-sim: --bus takes short addresses 0..63 separated by "
                                 "commas\n");
            return 2;
        }
        drivers = makeSimDrivers(*addresses);
    }
    SimPtyServer sim(drivers);
    if (!sim.start()) {
        std::fprintf(stderr, "novira-sim: could not create a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(sim.portName()));
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::usleep(50 * 1000);
    sim.stop();
    return 0;
}
