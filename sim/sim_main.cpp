// A stand-alone simulated interface tool and driver on a pseudo-terminal, for
// trying the tool by hand: it prints the port to open and serves until killed.
// With --bus A,B,... the tool has a DALI bus of several drivers with those
// short addresses ('-' for none) and settings that tell them apart, instead of one.
// A line on standard input or SIGUSR1 power-cycles the drivers; with
// --power-cycle they are power-cycled whenever a firmware update asks for it.
#include "protocol/link/framemeaning.h"
#include "sim/simfaultrule.h"
#include "sim/simpowerkeys.h"
#include "sim/simpowerswitch.h"
#include "sim/simpty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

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
                       "the device path to open and serves until killed. Where the system has "
                       "no pseudo-terminals (Windows), novira-cli --port sim and "
                       "novira-tool-demo run the same simulation in their own process."));
    parser.addHelpOption();
    const QCommandLineOption busOption(
        QStringLiteral("bus"),
        QStringLiteral("A bus of several drivers with these short addresses (0..63, comma "
                       "separated; '-' for a driver without one, as from the factory); the i-th "
                       "has 1000 + 100 i mA on every channel, trigger point 90 + i and a random "
                       "address drawn from a fixed seed. Default: one driver at short address "
                       "0."),
        QStringLiteral("A,B,..."));
    parser.addOption(busOption);
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Append every frame the simulated tool receives, with its reply, to FILE "
                       "(one JSON line each)."),
        QStringLiteral("FILE"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("A fault, repeatable: KIND@OP:BANK:LOCATION[xTIMES], KIND silent, "
                       "status=N, answer=N or store=N, OP write or read; e.g. "
                       "silent@write:5:13 (exit code 4), answer=99@read:4:13 (exit code 5)."),
        QStringLiteral("RULE"));
    const QCommandLineOption noStepOption(
        QStringLiteral("no-dtr0-step"),
        QStringLiteral("Drivers of an older kind: DTR0 stays where it is after a memory read or "
                       "write instead of moving on by one."));
    const QCommandLineOption noBank0Option(
        QStringLiteral("no-bank0"),
        QStringLiteral("Drivers of an older kind without memory bank 0: they have no identity "
                       "(GTIN, identification number, versions)."));
    const QCommandLineOption physicalMinimumOption(
        QStringLiteral("physical-minimum"),
        QStringLiteral("The drivers' physical minimum level (1..254; default 1): the lowest "
                       "minimum level they store, and what QUERY PHYSICAL MINIMUM answers."),
        QStringLiteral("LEVEL"));
    const QCommandLineOption powerCycleOption(
        QStringLiteral("power-cycle"),
        QStringLiteral("Switch the drivers off and on again by themselves whenever a firmware "
                       "update asks for it (a power-up entry, the check of a new bootloader). "
                       "A line on standard input (Enter) or SIGUSR1 power-cycles them at any "
                       "time."));
    const QCommandLineOption offTimeOption(
        QStringLiteral("off-time"),
        QStringLiteral("Seconds the drivers stay off in a power cycle (default 2)."),
        QStringLiteral("S"), QStringLiteral("2"));
    parser.addOption(logOption);
    parser.addOption(faultOption);
    parser.addOption(noStepOption);
    parser.addOption(noBank0Option);
    parser.addOption(physicalMinimumOption);
    parser.addOption(powerCycleOption);
    parser.addOption(offTimeOption);
    parser.process(app);
    if (!SimPtyServer::available()) {
        std::fprintf(stderr,
                     "novira-sim: %s, so it cannot serve the simulated interface tool here.\n"
                     "novira-sim: use 'novira-cli COMMAND --port sim' (or --port sim:A,B,... and "
                     "--sim-fault RULE) or novira-tool-demo, which run the simulation in their "
                     "own process; novira-sim itself serves on Linux.\n",
                     qPrintable(SimPtyServer::unavailableReason()));
        return 1;
    }
    int physicalMinimum = 1;
    if (parser.isSet(physicalMinimumOption)) {
        bool ok = false;
        physicalMinimum = parser.value(physicalMinimumOption).toInt(&ok);
        if (!ok || physicalMinimum < 1 || physicalMinimum > 254) {
            std::fprintf(stderr, "novira-sim: --physical-minimum takes a level 1..254\n");
            return 2;
        }
    }
    bool offTimeOk = false;
    const double offSeconds = parser.value(offTimeOption).toDouble(&offTimeOk);
    if (!offTimeOk || offSeconds < 0.5 || offSeconds > 600) {
        std::fprintf(stderr, "novira-sim: --off-time takes seconds, 0.5 to 600\n");
        return 2;
    }
    QVector<SimFault> faults;
    for (const QString& rule : parser.values(faultOption)) {
        QString error;
        const auto fault = parseFaultRule(rule, &error);
        if (!fault) {
            std::fprintf(stderr, "novira-sim: %s\n", qPrintable(error));
            return 2;
        }
        faults.append(*fault);
    }
    QFile logFile;
    if (parser.isSet(logOption)) {
        logFile.setFileName(parser.value(logOption));
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "novira-sim: cannot append to %s: %s\n",
                         qPrintable(logFile.fileName()), qPrintable(logFile.errorString()));
            return 2;
        }
    }
    QVector<std::shared_ptr<SimDriver>> drivers{std::make_shared<SimDriver>()};
    if (parser.isSet(busOption)) {
        const auto addresses = parseShortAddressList(parser.value(busOption));
        if (!addresses) {
            std::fprintf(stderr, "novira-sim: --bus takes short addresses 0..63 or '-' "
                                 "separated by commas\n");
            return 2;
        }
        drivers = makeSimDrivers(*addresses);
    }
    for (const auto& d : drivers) {
        d->setStepsDtr0(!parser.isSet(noStepOption));
        if (parser.isSet(noBank0Option))
            d->removeBank(0);
        d->setPhysicalMinimum(physicalMinimum);
    }
    SimPtyServer sim(drivers);
    for (const SimFault& f : faults)
        sim.addFault(f);
    QElapsedTimer clock;
    clock.start();
    SimPowerSwitch power(sim, int(offSeconds * 1000.0), parser.isSet(powerCycleOption),
                         [&clock] { return clock.elapsed(); });
    power.setReporter([](const QString& text) {
        std::fprintf(stderr, "novira-sim: %s\n", qPrintable(text));
        std::fflush(stderr);
    });
    sim.setFrameSink([&logFile, &power](const SimFrame& f) {
        power.frameSeen(f);
        if (!logFile.isOpen())
            return;
        const bool tool = f.kind == SimFrame::Tool;
        QString meaning = f.kind == SimFrame::Block
                              ? QStringLiteral("block, %1 bytes").arg(f.bytes.size())
                          : tool ? framemeaning::toolFrame(f.bytes)
                                 : framemeaning::bootloaderFrame(f.bytes);
        const QJsonObject line{
            {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("bytes"), framemeaning::hex(f.bytes)},
            {QStringLiteral("reply"), framemeaning::hex(f.reply)},
            {QStringLiteral("meaning"), meaning + QStringLiteral(" → ") +
                                            (tool ? framemeaning::toolReply(f.reply)
                                                  : framemeaning::bootloaderReply(f.reply))}};
        logFile.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    });
    if (!sim.start()) {
        std::fprintf(stderr, "novira-sim: could not create a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(sim.portName()));
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (simpowerkeys::start())
        std::fprintf(stderr,
                     "novira-sim: Enter (a line on standard input) or kill -USR1 %lld "
                     "power-cycles the drivers\n",
                     static_cast<long long>(QCoreApplication::applicationPid()));
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (simpowerkeys::takeRequests() > 0)
            power.cycle();
        power.poll();
    }
    sim.stop();
    return 0;
}
