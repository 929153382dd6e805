// The standard DALI settings of one driver at the real pace, over a
// pseudo-terminal: reading the whole dali group (target: at most 4 s), then
// writing it changed-only with three settings differing (target: at most
// 2 s), the way the DALI settings window does it (against the read just
// done) and the way novira-cli write --changed-only does it (its own compare
// read of every setting of the record first, which alone takes longer than
// the target). Frames and wall time of each; the floor is 0.1 s a frame.
//
//   build/bench/bench_dalisettings
#include "protocol/dali/settingstransfer.h"
#include "protocol/link/seriallink.h"
#include "sim/simbus.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

namespace {

const DaliTarget kTarget = DaliTarget::shortAddress(4);

struct Figure
{
    int frames = 0;
    double seconds = 0;
    bool ok = false;
};

Figure measure(SimPtyServer& sim, const std::function<bool()>& work)
{
    sim.clearLog();
    QElapsedTimer clock;
    clock.start();
    Figure f;
    f.ok = work();
    f.seconds = clock.elapsed() / 1000.0;
    f.frames = sim.frameLog().size();
    return f;
}

void print(const char* what, const Figure& f, double target)
{
    std::printf("%-58s %3d frames  %5.2f s  (floor %4.1f s)  target <= %.0f s  %s%s\n", what,
                f.frames, f.seconds, f.frames * 0.1, target, f.seconds <= target ? "met" : "MISSED",
                f.ok ? "" : "  (FAILED)");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto drivers = makeSimDrivers({4});
    drivers[0]->setGroups(0x0003);
    drivers[0]->setSceneLevel(2, 120);
    SimPtyServer sim(drivers);
    if (!sim.start()) {
        std::fprintf(stderr, "bench_dalisettings: no pseudo-terminal\n");
        return 1;
    }
    SerialLink port(sim.portName());
    if (!port.open()) {
        std::fprintf(stderr, "bench_dalisettings: cannot open %s\n", qPrintable(sim.portName()));
        return 1;
    }

    dalisettings::ReadResult read;
    const Figure readFigure = measure(sim, [&] {
        read = dalisettings::readAll(port, kTarget);
        return read.outcome.ok();
    });
    print("read the whole dali group (address 4)", readFigure, 4);
    dalisettings::ReadResult broadcast;
    const Figure broadcastFigure = measure(sim, [&] {
        broadcast = dalisettings::readAll(port, DaliTarget::broadcast());
        return broadcast.outcome.ok();
    });
    print("read the whole dali group (broadcast, presence first)", broadcastFigure, 4);

    // The record as read, with three settings changed.
    dalisettings::StandardSettings wanted = read.settings;
    wanted.physicalMinimum.reset();
    wanted.actualLevel.reset();
    wanted.maxLevel = 200;
    wanted.groups[5] = true;
    wanted.scenes[2] = 60;
    dalisettings::WriteResult w;
    const Figure known = measure(sim, [&] {
        w = dalisettings::writeSettings(port, wanted, kTarget, true, {}, &read.settings);
        return w.outcome.ok() && w.differences.isEmpty() && w.sent == 3;
    });
    print("write changed-only, 3 differing, against the read (window)", known, 2);

    // Three others, novira-cli's way: the record's settings are read to compare.
    wanted.maxLevel = 210;
    wanted.groups[6] = true;
    wanted.scenes[3] = 70;
    const Figure compared = measure(sim, [&] {
        w = dalisettings::writeSettings(port, wanted, kTarget, true);
        return w.outcome.ok() && w.differences.isEmpty() && w.sent == 3;
    });
    print("write changed-only, 3 differing, compare read first (cli)", compared, 2);
    std::printf("(its compare read asks every setting of the record, %d queries, 16 of them the "
                "scenes: %.1f s of floor before anything is sent)\n",
                dalisettings::queriesFor(dalisettings::settingsOf(wanted), false),
                dalisettings::queriesFor(dalisettings::settingsOf(wanted), false) * 0.1);
    sim.stop();
    return 0;
}
