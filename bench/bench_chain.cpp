// Pace of memory-location chains on the simulated tool over a pseudo-terminal,
// against the floor the protocol sets (0.3 s a read, 0.9 s a write), and the
// start-up time and peak memory of the demo.
#include "protocol/uart_drv/memorylocation.h"
#include "sim/simpty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {
// Runs a chain of `links` runs on one worker, one location after the other.
template <typename W, typename Sig>
qint64 runChain(W* worker, Sig signal, int links, const std::function<void(W*)>& next)
{
    QEventLoop loop;
    int done = 0;
    bool failed = false;
    QObject::connect(worker, signal, &loop, [&] {
        ++done;
        if (!worker->succeeded())
            failed = true;
        if (done == links || failed) {
            worker->wait();
            loop.quit();
            return;
        }
        next(worker);
        worker->restart();
    });
    QElapsedTimer t;
    t.start();
    worker->start();
    loop.exec();
    if (failed)
        std::printf("  (a link failed)\n");
    return t.elapsed();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SimPtyServer sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot create a pseudo-terminal\n");
        return 1;
    }
    auto port = std::make_shared<SerialLink>(sim.portName());
    if (!port->open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sim.portName()));
        return 1;
    }

    ThreadReadMemoryLocation reader(port, 5, 4);
    const qint64 readMs = runChain<ThreadReadMemoryLocation>(
        &reader, &ThreadReadMemoryLocation::ReadState, 10,
        [](ThreadReadMemoryLocation* w) { w->MemLocation += 1; });
    ThreadWriteMemoryLocation writer(port, 6, 4, 20);
    const qint64 writeMs = runChain<ThreadWriteMemoryLocation>(
        &writer, &ThreadWriteMemoryLocation::WriteState, 10, [](ThreadWriteMemoryLocation* w) {
            w->MemLocation += 1;
            w->MemData += 1;
        });
    const double floorMs = 10 * 300.0 + 10 * 900.0;
    std::printf("chain of 10 reads:  %lld ms (floor 3000 ms)\n", (long long)readMs);
    std::printf("chain of 10 writes: %lld ms (floor 9000 ms)\n", (long long)writeMs);
    std::printf("measured / floor:   %.4f (target <= 1.02)\n", (readMs + writeMs) / floorMs);
    port->close();
    sim.stop();

    const QString demo = QCoreApplication::applicationDirPath() + "/../novira-tool-demo";
    if (!QFileInfo::exists(demo)) {
        std::printf("start-up: novira-tool-demo not found next to the benchmarks\n");
        return 0;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(demo, {"--report-startup"});
    qint64 shownMs = -1;
    QByteArray peak;
    while (p.state() != QProcess::NotRunning || p.canReadLine()) {
        if (!p.canReadLine() && !p.waitForReadyRead(10000))
            break;
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line == "window-shown")
                shownMs = t.elapsed();
            else if (line.startsWith("peak-rss-kib"))
                peak = line.mid(13);
        }
    }
    p.waitForFinished(10000);
    std::printf("process start to main window shown: %lld ms (%s platform)\n", (long long)shownMs,
                env.value("QT_QPA_PLATFORM", "default").toLocal8Bit().constData());
    std::printf("peak resident memory once connected: %s KiB\n", peak.constData());
    std::printf("demo exit code: %d\n", p.exitCode());
    return 0;
}
