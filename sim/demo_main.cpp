// The tool's windows on a simulated interface tool and driver, in this
// process and at the real pace. The windows list the simulated tool's port
// and no other: the demo never sends a byte to a port of the machine, so it
// can run beside a real tool or another program's port.
#include "protocol/link/frametrace.h"
#include "sim/siminprocess.h"
#include "windows/main/mainwindow.h"

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <QFile>

#include <cstdio>
#include <cstring>

namespace {
// Peak resident memory of this process so far, in KiB (Linux), or -1.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QString traceError;
    if (!FrameTrace::traceFromEnvironment(&traceError))
        std::fprintf(stderr, "novira-tool-demo: %s\n", qPrintable(traceError));

    // --close-when-connected: close the main window once it is Connected
    // (used to check a whole start-up and shut-down from outside).
    // --report-startup: print a line when the window is shown, and the peak
    // resident memory once connected, then close (used by the benchmarks).
    // --bus A,B,...: a DALI bus of several drivers with these short
    // addresses ('-' for a driver without one) and different settings,
    // instead of one driver.
    bool closeWhenConnected = false;
    bool reportStartup = false;
    QVector<std::shared_ptr<SimDriver>> drivers{std::make_shared<SimDriver>()};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--close-when-connected") == 0)
            closeWhenConnected = true;
        if (std::strcmp(argv[i], "--report-startup") == 0)
            closeWhenConnected = reportStartup = true;
        if (std::strcmp(argv[i], "--bus") == 0 && i + 1 < argc) {
            const auto addresses = parseShortAddressList(QString::fromLocal8Bit(argv[++i]));
            if (!addresses) {
                std::fprintf(stderr, "novira-tool-demo: --bus takes short addresses 0..63 "
                                     "or '-' separated by commas\n");
                return 2;
            }
            drivers = makeSimDrivers(*addresses);
        }
    }

    SimInProcess sim(drivers);
    sim.setPace(SimInProcess::Pace::Real);
    sim.start();
    const QString simPort = sim.portName();
    std::printf("Simulated interface tool on %s\n", qPrintable(simPort));
    std::fflush(stdout);

    // Its own port alone: the machine's serial ports are never listed.
    MainWindow window([simPort] { return QStringList{simPort}; });
    window.show();
    if (reportStartup) {
        QTimer::singleShot(0, &window, [] {
            std::printf("window-shown\n");
            std::fflush(stdout);
        });
    }

    if (closeWhenConnected) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, reportStartup] {
            if (window.currentSerial() && window.currentSerial()->isOpen()) {
                if (reportStartup) {
                    std::printf("peak-rss-kib %ld\n", peakResidentKiB());
                    std::fflush(stdout);
                }
                window.close();
            }
        });
        poll->start(20);
    }
    app.exec();
    sim.stop();
    return 0;
}
