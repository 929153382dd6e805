// One document into a whole bus: `novira-cli write FILE --address all
// --burst` (the scan, every driver's identity, one write to every driver at
// once, each driver read back by its address) beside the same drivers
// written one by one, `novira-cli write FILE --address A --burst` for each in
// turn, both as processes on a bus of simulated drivers served on a
// pseudo-terminal (as `novira-sim --bus 0,1,...`), at the real pace, with the
// full document.
//
// Prints per bus size the frames and seconds of each phase of the whole-bus
// write (from its log line), the per-driver frames beside the floor of one
// burst verification read of one driver, both times and their ratio.
// Targets: 16 drivers <= 0.50, 64 drivers <= 0.45 of the one-by-one time.
// The one-by-one run of 64 drivers takes about 17 minutes.
//
//   build/bench/bench_bus [16|64 ...]   (default: 16 64)
#include "benchcli.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/link/seriallink.h"
#include "sim/simbus.h"
#include "sim/siminprocess.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Run
{
    bool ok = false;
    double seconds = 0;
    int frames = 0;
};

Run runCli(SimPtyServer& server, const QStringList& args)
{
    const int before = server.frameLog().size();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral(NOVIRA_CLI_PATH), QStringList(args) << "--port" << server.portName());
    Run r;
    r.ok = p.waitForFinished(60 * 60 * 1000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
    r.seconds = clock.elapsed() / 1000.0;
    r.frames = server.frameLog().size() - before;
    if (!r.ok)
        std::fprintf(stderr, "novira-cli %s failed (exit %d)\n", qPrintable(args.join(' ')),
                     p.exitCode());
    return r;
}

QVector<int> firstAddresses(int n)
{
    QVector<int> a;
    for (int i = 0; i < n; ++i)
        a << i;
    return a;
}

// The frames of one burst verification read of the full document on one
// driver that holds it (nothing read again): the floor of a driver's read
// back.
int verificationFloor(const QVector<MemoryWrite>& writes)
{
    SimInProcess sim;
    if (!sim.start())
        return -1;
    sim.withDriver([&writes](SimDriver& d) {
        for (const MemoryWrite& w : writes)
            d.setMemory(w.cell.bank, w.cell.location, w.value);
        return 0;
    });
    SerialLink port(sim.portName());
    if (!port.open())
        return -1;
    driverops::burstVerifyWrites(port, writes, {}, DaliTarget::shortAddress(0));
    return sim.frameLog().size();
}

// The last line of the log whose address is "all": the bus's.
QJsonObject busLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonObject last;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("address")).toString() == QLatin1String("all"))
            last = o;
    }
    return last;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QVector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::max(1, std::min(64, atoi(argv[i])));
    if (sizes.isEmpty())
        sizes = {16, 64};

    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("full.json"));
    if (!writeFile(doc, kFullDocument)) {
        std::fprintf(stderr, "cannot write the document\n");
        return 1;
    }
    const QVector<MemoryWrite> writes =
        driverconfig::documentWrites(driverconfig::parseDocument(kFullDocument).config);
    const int floor = verificationFloor(writes);

    for (int n : sizes) {
        const double target = n >= 64 ? 0.45 : 0.50;
        std::printf("bus of %d drivers, full document (%d locations), --burst, real pace\n", n,
                    int(writes.size()));

        // The whole bus at once.
        SimPtyServer bus(makeSimDrivers(firstAddresses(n)));
        if (!bus.start())
            return 1;
        const QString log = dir.filePath(QStringLiteral("bus-%1.log").arg(n));
        const Run all = runCli(bus, {"write", doc, "--address", "all", "--burst", "--log", log});
        if (!all.ok)
            return 1;
        const QJsonObject line = busLine(log);
        int perDriverFrames = 0;
        for (const QJsonValue& v : line.value(QStringLiteral("phases")).toArray()) {
            const QJsonObject p = v.toObject();
            const int frames = p.value(QStringLiteral("frames")).toInt();
            const QString name = p.value(QStringLiteral("phase")).toString();
            if (name == QLatin1String("identity") || name == QLatin1String("verify"))
                perDriverFrames += frames;
            std::printf("  %-10s %5d frames  %7.1f s  (%.1f frames a driver)\n", qPrintable(name),
                        frames, p.value(QStringLiteral("ms")).toDouble() / 1000.0,
                        double(frames) / n);
        }
        std::printf("  per driver (identity and read back): %.1f frames; floor of one burst "
                    "verification read of one driver: %d frames\n",
                    double(perDriverFrames) / n, floor);
        std::printf("  write --address all            %5d frames  %7.1f s\n", all.frames,
                    all.seconds);

        // The same drivers one by one.
        SimPtyServer single(makeSimDrivers(firstAddresses(n)));
        if (!single.start())
            return 1;
        Run each;
        each.ok = true;
        for (int a = 0; a < n; ++a) {
            const Run r =
                runCli(single, {"write", doc, "--address", QString::number(a), "--burst"});
            if (!r.ok)
                return 1;
            each.seconds += r.seconds;
            each.frames += r.frames;
        }
        std::printf("  write --address A, each in turn %5d frames  %7.1f s\n", each.frames,
                    each.seconds);
        const double ratio = all.seconds / each.seconds;
        std::printf("  ratio %.3f, frames %.3f  (target <= %.2f: %s)\n", ratio,
                    double(all.frames) / each.frames, target, ratio <= target ? "met" : "MISSED");
    }
    return 0;
}
