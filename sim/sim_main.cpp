// A stand-alone simulated interface tool and driver on a pseudo-terminal, for
// trying the tool by hand: it prints the port to open and serves until killed.
#include "sim/simpty.h"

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
    SimPtyServer sim;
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
