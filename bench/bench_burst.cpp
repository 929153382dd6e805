// Memory bursts and changed-only writes against the per-location sequences:
// `novira-cli write` of a full configuration document with verification, as
// a process, on the simulated driver over a pseudo-terminal, at the real pace,
// in four modes: per location (530 frames), --burst, --changed-only with three
// settings differing (the trigger point, one current, the midnight shift: five
// locations), and --burst --changed-only. Then `novira-cli read` of the whole
// driver (its settings and its identity), per location and --burst, and
// `novira-cli verify` of the full document on a driver that holds it, per
// location and --burst; and the identity read (memory bank 0 and two
// queries) of a driver at a short address, as the sequence on a port and as
// `novira-cli info`.
//
// Prints frames and seconds per mode and the time over the per-location
// write's. Targets: --burst <= 0.35, --burst --changed-only <= 0.20, a burst
// read of the whole driver <= 7 s for the settings and <= 3 s for the
// identity, verify --burst of the full document <= 7 s, the identity read
// alone <= 3 s with --burst.
//
//   build/bench/bench_burst [runs]
#include "benchcli.h"
#include "protocol/dali/driveridentity.h"
#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/link/seriallink.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Outcome
{
    bool ok = false;
    int frames = 0;
    double seconds = 0;
};

// One novira-cli run on a fresh simulated driver; `holdsDocument` first puts
// the full document into its memory, as a driver programmed before.
Outcome runCli(const QStringList& args, bool holdsDocument)
{
    SimPtyServer server;
    if (!server.start())
        return {};
    if (holdsDocument) {
        const driverconfig::ReadResult doc = driverconfig::parseDocument(kFullDocument);
        server.withDriver([&doc](SimDriver& d) {
            for (const MemoryWrite& w : driverconfig::documentWrites(doc.config))
                d.setMemory(w.cell.bank, w.cell.location, w.value);
            return 0;
        });
    }
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const qint64 start = steadyMs();
    p.start(QStringLiteral(NOVIRA_CLI_PATH), QStringList(args) << "--port" << server.portName());
    if (!p.waitForFinished(10 * 60 * 1000) || p.exitCode() != 0) {
        std::fprintf(stderr, "novira-cli %s failed (exit %d)\n", qPrintable(args.join(' ')),
                     p.exitCode());
        return {};
    }
    return {true, int(server.frameLog().size()), (steadyMs() - start) / 1000.0};
}

// The identity sequence alone on a port to a fresh simulated driver.
Outcome readIdentityOnce(bool burst)
{
    SimPtyServer server;
    if (!server.start())
        return {};
    SerialLink port(server.portName());
    if (!port.open())
        return {};
    const qint64 start = steadyMs();
    const driverops::IdentityRead r = driverops::readIdentity(
        port, DaliTarget::shortAddress(0),
        burst ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation);
    const double seconds = (steadyMs() - start) / 1000.0;
    port.close();
    if (!r.ok()) {
        std::fprintf(stderr, "the identity read failed\n");
        return {};
    }
    return {true, int(server.frameLog().size()), seconds};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;

    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.json"));
    QByteArray three = kFullDocument;
    three.replace(R"("ntcTriggerPoint": 95)", R"("ntcTriggerPoint": 96)");
    three.replace(R"("ch2": 700)", R"("ch2": 800)");
    three.replace(R"("midnightShift": 30)", R"("midnightShift": 45)");
    const QString changed = dir.filePath(QStringLiteral("three.json"));
    if (!writeFile(full, kFullDocument) || !writeFile(changed, three)) {
        std::fprintf(stderr, "cannot write the documents\n");
        return 1;
    }

    struct Mode
    {
        const char* name;
        QStringList args;
        bool holdsDocument;
        double target; // time / per-location time, 0: none
    };
    const Mode modes[] = {
        {"per location", {"write", full}, false, 0},
        {"--burst", {"write", full, "--burst"}, false, 0.35},
        {"--changed-only, 3 settings", {"write", changed, "--changed-only"}, true, 0},
        {"--burst --changed-only, 3 settings",
         {"write", changed, "--burst", "--changed-only"},
         true,
         0.20},
    };
    std::printf("novira-cli write of a full document with verification, real pace\n");
    double plainSeconds = 0;
    for (const Mode& m : modes) {
        Outcome best;
        for (int run = 0; run < runs; ++run) {
            const Outcome o = runCli(m.args, m.holdsDocument);
            if (!o.ok)
                return 1;
            if (!best.ok || o.seconds < best.seconds)
                best = o;
        }
        if (plainSeconds == 0)
            plainSeconds = best.seconds;
        const double ratio = best.seconds / plainSeconds;
        std::printf("%-36s %4d frames  %6.2f s  %.3f x per location", m.name, best.frames,
                    best.seconds, ratio);
        if (m.target > 0)
            std::printf("  (target <= %.2f: %s)", m.target, ratio <= m.target ? "met" : "MISSED");
        std::printf("\n");
    }

    // A read of the whole driver (its settings, <= 7 s, and its identity,
    // <= 3 s), and a verification of the full document on a driver that holds
    // it (<= 7 s): per location, then with --burst.
    struct Read
    {
        const char* title;
        QStringList args;
        bool holdsDocument;
        double target; // seconds with --burst
        const char* targetText;
    };
    const Read reads[] = {
        {"novira-cli read of the whole driver, real pace", {"read"}, false, 10, "7 s + 3 s"},
        {"novira-cli verify of the full document, real pace", {"verify", full}, true, 7, "7 s"}};
    for (const Read& read : reads) {
        std::printf("%s\n", read.title);
        for (const bool burst : {false, true}) {
            Outcome best;
            for (int run = 0; run < runs; ++run) {
                QStringList args = read.args;
                if (burst)
                    args << "--burst";
                const Outcome o = runCli(args, read.holdsDocument);
                if (!o.ok)
                    return 1;
                if (!best.ok || o.seconds < best.seconds)
                    best = o;
            }
            std::printf("%-36s %4d frames  %6.2f s", burst ? "--burst" : "per location",
                        best.frames, best.seconds);
            if (burst)
                std::printf("  (target <= %s: %s)", read.targetText,
                            best.seconds <= read.target ? "met" : "MISSED");
            std::printf("\n");
        }
    }

    std::printf("identity read of the driver at address 0, real pace\n");
    for (const bool burst : {false, true}) {
        Outcome best;
        for (int run = 0; run < runs; ++run) {
            const Outcome o = readIdentityOnce(burst);
            if (!o.ok)
                return 1;
            if (!best.ok || o.seconds < best.seconds)
                best = o;
        }
        // Every frame waits its 0.1 s: the floor of the sequence.
        std::printf("%-36s %4d frames  %6.2f s  floor %.2f s", burst ? "--burst" : "per location",
                    best.frames, best.seconds, best.frames * 0.1);
        if (burst)
            std::printf("  (target <= 3 s: %s)", best.seconds <= 3.0 ? "met" : "MISSED");
        std::printf("\n");
    }
    for (const bool burst : {false, true}) {
        Outcome best;
        for (int run = 0; run < runs; ++run) {
            QStringList args{"info", "--address", "0"};
            if (burst)
                args << "--burst";
            const Outcome o = runCli(args, false);
            if (!o.ok)
                return 1;
            if (!best.ok || o.seconds < best.seconds)
                best = o;
        }
        std::printf("novira-cli info%-21s %4d frames  %6.2f s (process, probe and presence "
                    "included)\n",
                    burst ? " --burst" : "", best.frames, best.seconds);
    }
    return 0;
}
