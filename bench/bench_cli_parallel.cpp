// novira-cli on several simulated drivers at once, as a process, at the real
// pace, each driver on its own pseudo-terminal:
//   - `write` of a full document with verification on 1, 2, 4 and 8 units:
//     time for N units / time for 1 unit (target <= 1.10; the station is
//     bound by the wire, not by the program), and the program's CPU time per
//     unit;
//   - `flash` of a full application image on 4 units: time / one unit's time
//     (target <= 1.10).
//
//   build/bench/bench_cli_parallel [max-units]
//
// POSIX only, as every benchmark here (pseudo-terminals; the children's CPU
// time from getrusage): bench/ is built where the system has them.
#include "benchcli.h"
#include "sim/simbootloader.h"
#include "sim/simhexfile.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
};

// Runs novira-cli with `args` plus one --port per simulated driver.
Run runOn(int units, const QStringList& args)
{
    std::vector<std::unique_ptr<SimPtyServer>> servers;
    QStringList all = args;
    for (int i = 0; i < units; ++i) {
        servers.push_back(std::make_unique<SimPtyServer>());
        if (!servers.back()->start())
            return Run();
        all << QStringLiteral("--port") << servers.back()->portName();
    }
    Run r;
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(NOVIRA_CLI_PATH), all);
    r.ok = p.waitForFinished(30 * 60 * 1000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
    r.seconds = clock.elapsed() / 1000.0;
    r.cpuSeconds = childCpuSeconds() - cpuBefore;
    if (!r.ok)
        std::fprintf(stderr, "novira-cli failed on %d units (exit %d)\n", units, p.exitCode());
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int maxUnits = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("full.json"));
    QByteArray image(SimFlashBootloader::kApplicationRegionSize, '\0');
    QRandomGenerator rng(7);
    for (char& c : image)
        c = char(rng.bounded(255)); // never 0xFF: the whole region is written
    const QString hex = dir.filePath(QStringLiteral("app.hex"));
    if (!writeFile(doc, kFullDocument) || !writeFile(hex, simhex::text({{0x08004000, image}}))) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }

    std::printf("novira-cli write of a full document with verification, real pace\n");
    double one = 0;
    for (int units = 1; units <= maxUnits; units *= 2) {
        const Run r = runOn(units, {QStringLiteral("write"), doc});
        if (!r.ok)
            return 1;
        if (units == 1)
            one = r.seconds;
        std::printf("%d unit(s): %.2f s, N/1 %.3f (target <= 1.10), CPU %.3f s per unit\n", units,
                    r.seconds, r.seconds / one, r.cpuSeconds / units);
        std::fflush(stdout);
    }

    std::printf("novira-cli flash of a full application image (%d bytes), real pace\n",
                int(image.size()));
    const Run flashOne = runOn(1, {QStringLiteral("flash"), hex});
    if (!flashOne.ok)
        return 1;
    std::printf("1 unit: %.2f s, CPU %.3f s\n", flashOne.seconds, flashOne.cpuSeconds);
    std::fflush(stdout);
    const Run flashFour = runOn(4, {QStringLiteral("flash"), hex});
    if (!flashFour.ok)
        return 1;
    std::printf("4 units: %.2f s, 4/1 %.3f (target <= 1.10), CPU %.3f s per unit\n",
                flashFour.seconds, flashFour.seconds / flashOne.seconds, flashFour.cpuSeconds / 4);
    return 0;
}
