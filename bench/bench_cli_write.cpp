// `novira-cli write` of a full configuration document with verification, as a
// process, on the simulated driver over a pseudo-terminal, at the real pace.
//
// Prints the measured time over the floor that the protocol's own waits set:
// 0.1 s after every tool frame on the wire (the probe's first poll counts as
// one) and the one second after RECALL MAX LEVEL, which is not followed by a
// frame pace. Target: at most 1.02. Also prints the time from the process
// start to the first frame on the wire (target: at most 50 ms). Each run is
// made twice: plain, and with --trace (every frame and reply appended to a
// file), which must not slow the pace either.
//
//   build/bench/bench_cli_write [runs] [--plain] [--cli COMMAND] [--port-link LINK --port-as NAME]
//
// --cli runs another novira-cli (a command line, e.g. the Windows build
// under Wine: "build-windows/wine-run.sh build-windows/novira-cli.exe");
// --port-link makes LINK a symbolic link to each run's pseudo-terminal and
// --port-as gives the port by NAME instead of its path (under Wine: LINK
// $WINEPREFIX/dosdevices/com12, NAME COM12). --plain leaves out the traced runs.
#include "benchcli.h"
#include "protocol/link/timing.h"
#include "sim/simpty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption plainOption(QStringLiteral("plain"),
                                         QStringLiteral("No --trace runs."));
    const QCommandLineOption cliOption(QStringLiteral("cli"), QStringLiteral("novira-cli to run."),
                                       QStringLiteral("COMMAND"));
    const QCommandLineOption linkOption(QStringLiteral("port-link"),
                                        QStringLiteral("A link to the pseudo-terminal."),
                                        QStringLiteral("LINK"));
    const QCommandLineOption asOption(QStringLiteral("port-as"),
                                      QStringLiteral("The port's name for novira-cli."),
                                      QStringLiteral("NAME"));
    parser.addOptions({plainOption, cliOption, linkOption, asOption});
    parser.addPositionalArgument(QStringLiteral("runs"), QStringLiteral("Runs of each kind."));
    parser.process(app);
    const int runs = std::max(1, parser.positionalArguments().value(0, "1").toInt());
    QStringList cli = parser.isSet(cliOption) ? QProcess::splitCommand(parser.value(cliOption))
                                              : QStringList{QStringLiteral(NOVIRA_CLI_PATH)};
    const QString program = cli.takeFirst();
    const QString link = parser.value(linkOption);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.json"));
    if (!writeFile(path, kFullDocument)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    std::printf("novira-cli write of a full document with verification, real pace (%s)\n",
                qPrintable(QStringList(QStringList{program} + cli).join(' ')));
    for (const bool traced : {false, true}) {
        if (traced && parser.isSet(plainOption))
            break;
        std::printf("%s\n", traced ? "with --trace" : "plain");
        double worstRatio = 0, worstFirstFrame = 0;
        for (int run = 0; run < runs; ++run) {
            const qint64 before = steadyMs();
            SimPtyServer server; // its clock starts here
            const qint64 simT0 = (before + steadyMs()) / 2;
            if (!server.start()) {
                std::fprintf(stderr, "no pseudo-terminal\n");
                return 1;
            }
            QString port = server.portName();
            if (!link.isEmpty()) {
                QFile::remove(link);
                if (!QFile::link(port, link)) {
                    std::fprintf(stderr, "cannot link %s to %s\n", qPrintable(link),
                                 qPrintable(port));
                    return 1;
                }
            }
            if (parser.isSet(asOption))
                port = parser.value(asOption);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const qint64 startMs = steadyMs();
            QStringList args = cli + QStringList{"write", path, "--port", port};
            if (traced)
                args << "--trace" << dir.filePath(QStringLiteral("run%1.trace").arg(run));
            p.start(program, args);
            if (!p.waitForFinished(10 * 60 * 1000) || p.exitCode() != 0) {
                std::fprintf(stderr, "novira-cli failed (exit %d)\n", p.exitCode());
                return 1;
            }
            const qint64 elapsedMs = steadyMs() - startMs;
            const QVector<SimFrame> log = server.frameLog();
            int recalls = 0;
            for (const SimFrame& fr : log)
                recalls += fr.bytes == QByteArray("\xFF\x05\x01", 3);
            const double floorMs = (log.size() - recalls) * double(timing::kFramePaceMs) +
                                   recalls * double(timing::kRecallToWriteMs);
            const double firstFrameMs =
                log.isEmpty() ? -1 : double(log.first().atMs - (startMs - simT0));
            const double ratio = elapsedMs / floorMs;
            worstRatio = std::max(worstRatio, ratio);
            worstFirstFrame = std::max(worstFirstFrame, firstFrameMs);
            std::printf("run %d: %d frames, measured %.3f s, floor %.3f s, ratio %.4f, "
                        "process start to first frame %.1f ms\n",
                        run + 1, int(log.size()), elapsedMs / 1000.0, floorMs / 1000.0, ratio,
                        firstFrameMs);
        }
        std::printf("worst%s: ratio %.4f (target <= 1.02), first frame %.1f ms (target <= 50 ms)\n",
                    traced ? " with --trace" : "", worstRatio, worstFirstFrame);
    }
    return 0;
}
