// Commissioning a bus of n unaddressed drivers with seeded random addresses
// (n = 1, 10, 64): frames per driver found and the total time. At the real
// pace over a pseudo-terminal by default; with --in-process on the simulated
// tool in this process, where the same waits pass at once (the time printed
// is then the tool's own clock: what the real pace takes, less the machine).
// Target: at most 50 frames per driver on average at n = 10 and n = 64, for
// the search; the scan before it (64 addresses and the question to the
// drivers without one) is a fixed 65 frames a run, printed on its own.
//
//   build/bench/bench_commission [--in-process] [n ...]
#include "protocol/dali/commissioning.h"
#include "protocol/link/seriallink.h"
#include "sim/simbus.h"
#include "sim/siminprocess.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Frames of a search by what they are for.
enum Kind
{
    SearchByte, // SEARCHADDRH, M, L
    Compare,
    Placing, // PROGRAM SHORT ADDRESS, VERIFY SHORT ADDRESS, WITHDRAW
    Checks,  // other addressed queries
    Other,   // TERMINATE, INITIALISE, RANDOMISE
    Scan,    // QUERY CONTROL GEAR PRESENT to each address, QUERY MISSING SHORT ADDRESS
    Kinds
};
const char* const kKindNames[Kinds] = {"search bytes",   "COMPARE", "program/verify/withdraw",
                                       "address checks", "other",   "scan"};

Kind kindOf(const QByteArray& frame)
{
    const int data = quint8(frame.at(1));
    if ((quint8(frame.at(0)) < 0x80 && data == 0x91) ||
        (quint8(frame.at(0)) == 0xFF && data == 0x96))
        return Scan;
    switch (quint8(frame.at(0))) {
    case 0xB1:
    case 0xB3:
    case 0xB5:
        return SearchByte;
    case 0xA9:
        return Compare;
    case 0xB7:
    case 0xB9:
    case 0xAB:
        return Placing;
    default:
        return quint8(frame.at(0)) < 0x80 ? Checks : Other;
    }
}

struct Figures
{
    int found = 0;
    int frames = 0;
    int kinds[Kinds] = {};
    double seconds = 0;
    bool ok = false;
};

template <typename Tool> Figures run(Tool& tool, bool inProcess)
{
    Figures f;
    if (!tool.start())
        return f;
    SerialLink port(tool.portName());
    if (!port.open())
        return f;
    QElapsedTimer clock;
    clock.start();
    const qint64 start = port.now();
    const commissioning::Result r = commissioning::commission(port, {});
    f.seconds = (inProcess ? double(port.now() - start) : double(clock.elapsed())) / 1000.0;
    f.ok = r.ok();
    f.found = r.addressed();
    const auto log = tool.frameLog();
    for (const SimFrame& frame : log)
        ++f.kinds[kindOf(frame.bytes)];
    f.frames = log.size() - f.kinds[Scan];
    port.close();
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    bool inProcess = false;
    QVector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--in-process") == 0)
            inProcess = true;
        else if (const int n = std::atoi(argv[i]); n > 0 && n <= 64)
            sizes << n;
    }
    if (sizes.isEmpty())
        sizes = {1, 10, 64};
    std::printf("commissioning unaddressed drivers (extend), %s\n",
                inProcess ? "in process (times on the tool's clock)" : "real pace over a pty");
    const quint32 seeds[] = {11, 22, 33};
    for (int n : sizes) {
        double frames = 0, seconds = 0, kinds[Kinds] = {};
        int runs = 0;
        for (quint32 seed : seeds) {
            const auto drivers = makeSimDrivers(QVector<int>(n, -1), seed);
            Figures f;
            if (inProcess) {
                SimInProcess tool(drivers);
                f = run(tool, true);
            } else {
                SimPtyServer tool(drivers);
                f = run(tool, false);
            }
            if (!f.ok || f.found != n) {
                std::fprintf(stderr, "n = %d seed %u: %d of %d addressed\n", n, seed, f.found, n);
                return 1;
            }
            frames += double(f.frames) / n;
            for (int k = 0; k < Kinds; ++k)
                kinds[k] += double(f.kinds[k]) / n;
            seconds += f.seconds;
            ++runs;
            if (!inProcess)
                break; // one run a size at the real pace: n = 64 takes minutes
        }
        std::printf("n = %2d: %.1f frames per driver for the search, %.0f for the scan; %.1f s "
                    "in all (%d run(s))\n",
                    n, frames / runs, kinds[Scan] * n / runs, seconds / runs, runs);
        std::printf("        per driver:");
        for (int k = 0; k < Scan; ++k)
            std::printf("%s %.1f %s", k ? "," : "", kinds[k] / runs, kKindNames[k]);
        std::printf("\n");
    }
    std::printf("target: at most 50 frames per driver for the search at n = 10 and n = 64 (the "
                "scan: 65 frames a run)\n");
    return 0;
}
