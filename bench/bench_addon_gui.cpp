// GUI-thread responsiveness of the add-on dialog while it reads the driver.
//
// A simulated interface tool and driver are served on a pseudo-terminal and
// the dialog reads them at the real protocol pace: a full constant lumen
// output read (20 locations) and a full smart timer dim parameter read (16
// locations), then both at once. The driver holds values that differ from
// the form, so every value received rebuilds a chart. A 1 ms timer on the GUI
// thread measures the longest time between two turns of its event loop.
// Then one chart rebuild is timed on its own, with and without painting.
//
// Target: no stall above 16 ms (one frame at 60 Hz). Each stall is also shown
// with the GUI thread's own CPU time within it: on a busy machine a long gap
// can be the scheduler's rather than the dialog's.
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/workerthread.h"
#include "sim/simpty.h"
#include "windows/addonfunctions/windowextrafunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// CPU time of the calling thread, in ns.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct StallStats
{
    double maxMs = 0;
    double maxCpuMs = 0;  // GUI-thread CPU time spent within the longest stall
    double maxBusyMs = 0; // longest GUI-thread CPU time between two turns
    double p99Ms = 0;
    int over16 = 0;
    int turns = 0;
    double elapsedMs = 0;
};

// Runs the event loop until done() holds, measuring the gaps between ticks of
// a 1 ms timer: each gap is the time the GUI thread spent away from its loop.
StallStats runAndMeasure(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    std::vector<double> gaps;
    std::vector<double> cpu;
    qint64 previous = -1;
    qint64 previousCpu = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 nowCpu = threadCpuNs();
        if (previous >= 0) {
            gaps.push_back((now - previous) / 1e6);
            cpu.push_back((nowCpu - previousCpu) / 1e6);
        }
        previous = now;
        previousCpu = nowCpu;
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    clock.start();
    tick.start();
    loop.exec();
    StallStats s;
    s.elapsedMs = clock.nsecsElapsed() / 1e6;
    s.turns = int(gaps.size());
    if (!gaps.empty()) {
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        s.maxMs = sorted.back();
        s.p99Ms = sorted[size_t(0.99 * (sorted.size() - 1))];
        s.over16 = int(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 16.0; }));
        const size_t worst = size_t(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
        s.maxCpuMs = cpu[worst];
        s.maxBusyMs = *std::max_element(cpu.begin(), cpu.end());
    }
    return s;
}

void print(const char* what, const StallStats& s, int rebuilds)
{
    std::printf("%-31s %6.0f ms, %d chart rebuilds\n"
                "    longest stall %6.2f ms (GUI thread on the CPU for %.2f ms of it)\n"
                "    p99 gap %5.2f ms, gaps over 16 ms: %d, longest GUI-thread work in one turn "
                "%.2f ms\n",
                what, s.elapsedMs, rebuilds, s.maxMs, s.maxCpuMs, s.p99Ms, s.over16, s.maxBusyMs);
}

void loadDriver(SimPtyServer& server)
{
    server.withDriver([](SimDriver& d) {
        d.setMemory(5, 3, 1);
        for (int k = 2; k <= 8; ++k)
            d.setMemory(5, 3 + k, 10 * (k - 1) + 5); // 15, 25, ... 75 kHours
        for (int k = 1; k <= 8; ++k)
            d.setMemory(5, 11 + k, 140 + 10 * k); // levels other than the form's
        const int counts[] = {10, 30, 60, 100, 150};
        for (int k = 1; k <= 5; ++k) {
            d.setMemory(6, 3 + k, counts[k - 1]);
            d.setMemory(6, 9 + k, 60 + 30 * k);
            d.setMemory(6, 16 + k, 2);
        }
        d.setMemory(6, 16, 30);
        return 0;
    });
}

// Mean time of f(), and of f() with the event processing that paints its result.
template <typename F> QPair<double, double> meanMs(int n, F&& f)
{
    QElapsedTimer t;
    qint64 alone = 0;
    qint64 painted = 0;
    for (int i = 0; i < n; ++i) {
        t.start();
        f();
        alone += t.nsecsElapsed();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        painted += t.nsecsElapsed();
    }
    return {alone / 1e6 / n, painted / 1e6 / n};
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SimPtyServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the simulated device\n");
        return 1;
    }
    auto port = std::make_shared<SerialLink>(server.portName());
    if (!port->open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(server.portName()));
        return 1;
    }

    std::printf("Add-on dialog, GUI thread during transfers at the real pace (target: longest "
                "stall <= 16 ms)\nload average at start: %s\n",
                loadAverage().constData());
    {
        WindowExtraFunctions dialog(port);
        dialog.show();
        runAndMeasure([] { return false; }, 300); // let the first paint settle
        loadDriver(server);
        auto* readClo = dialog.findChild<QPushButton*>("btnReadCLO");
        auto* readStd = dialog.findChild<QPushButton*>("btnReadSTD");

        int before = dialog.cloChartBuilds();
        readClo->click();
        StallStats clo = runAndMeasure([&] { return readClo->text() == "Read"; }, 30000);
        print("full CLO read (20 locations)", clo, dialog.cloChartBuilds() - before);

        // The timer dim tab in front, so its chart is painted as it changes.
        dialog.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
        runAndMeasure([] { return false; }, 300);
        before = dialog.stdChartBuilds();
        readStd->click();
        StallStats std_ = runAndMeasure([&] { return readStd->text() == "Read"; }, 30000);
        print("full STD read (16 locations)", std_, dialog.stdChartBuilds() - before);
        WorkerThread::waitForAll(5000);
    }
    {
        // Both tabs at once, from a fresh dialog so every value changes again.
        server.withDriver([](SimDriver& d) {
            for (int k = 1; k <= 8; ++k)
                d.setMemory(5, 11 + k, 130 + 10 * k);
            return 0;
        });
        WindowExtraFunctions dialog(port);
        dialog.show();
        runAndMeasure([] { return false; }, 300);
        auto* readClo = dialog.findChild<QPushButton*>("btnReadCLO");
        auto* readStd = dialog.findChild<QPushButton*>("btnReadSTD");
        const int before = dialog.cloChartBuilds() + dialog.stdChartBuilds();
        readClo->click();
        readStd->click();
        StallStats both = runAndMeasure(
            [&] { return readClo->text() == "Read" && readStd->text() == "Read"; }, 60000);
        print("CLO and STD reads side by side", both,
              dialog.cloChartBuilds() + dialog.stdChartBuilds() - before);
        WorkerThread::waitForAll(5000);
    }

    std::printf("\nOne chart rebuild, mean of 200\n");
    {
        WindowExtraFunctions dialog(nullptr);
        dialog.show();
        runAndMeasure([] { return false; }, 300);
        const auto clo = meanMs(200, [&] { dialog.CreatCLOChart(); });
        std::printf("%-34s %6.3f ms   with its paint %6.3f ms\n", "lumen chart (CreatCLOChart)",
                    clo.first, clo.second);
        auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        const auto stdc = meanMs(200, [&] { dialog.CreatSTDChart(); });
        std::printf("%-34s %6.3f ms   with its paint %6.3f ms\n", "timer dim chart (CreatSTDChart)",
                    stdc.first, stdc.second);

        // A mode change puts five new times in: five rebuilds in one turn.
        auto* mode = dialog.findChild<QComboBox*>("ComBoxSTDMode");
        int before = dialog.stdChartBuilds();
        QElapsedTimer t;
        t.start();
        mode->setCurrentIndex(2);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::printf("%-34s %6.3f ms   (%d rebuilds and one paint)\n",
                    "mode change to midnight centric", t.nsecsElapsed() / 1e6,
                    dialog.stdChartBuilds() - before);

        // The rising-hours rule at its worst: hour point 1 raised above all
        // others rebuilds once for the edit and once for each box it pushes.
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        auto* hour1 = dialog.findChild<QSpinBox*>("spinBoxCLOHour1");
        before = dialog.cloChartBuilds();
        t.start();
        hour1->setValue(200);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::printf("%-34s %6.3f ms   (%d rebuilds and one paint)\n",
                    "hour point 1 pushing all 7 others", t.nsecsElapsed() / 1e6,
                    dialog.cloChartBuilds() - before);
    }
    port->close();
    server.stop();
    return 0;
}
