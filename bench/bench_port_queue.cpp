// Everything at once on one port: the nine port operations of the main window
// (its twelve controls but the lamp and the two dialog buttons) and the
// add-on dialog's CLO read and STD parameter read, pressed together at the
// real pace on the simulated tool over a pseudo-terminal. Prints the total
// time against the sum of each operation's floor (0.1 s per frame, plus the
// one second after RECALL MAX LEVEL) and the longest stall of the GUI thread.
#include "protocol/uart_drv/workerthread.h"
#include "sim/simpty.h"
#include "windows/addonfunctions/windowextrafunctions.h"
#include "windows/main/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
// Spins the event loop until pred holds or ms have passed.
bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    SimPtyServer sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot create a pseudo-terminal\n");
        return 1;
    }
    const QString name = sim.portName();
    auto window = std::make_unique<MainWindow>([name] { return QStringList{name}; });
    window->show();
    auto* status = window->findChild<QLabel*>("labelStatus");
    if (!waitFor([&] { return status->text() == QLatin1String("Connected"); }, 10000)) {
        std::fprintf(stderr, "the simulated tool was not found\n");
        return 1;
    }
    WindowExtraFunctions addon(window->currentSerial());
    addon.show();
    sim.clearLog();

    // The GUI thread's pulse: a 1 ms timer; the longest gap between two ticks.
    QElapsedTimer pulse;
    qint64 lastTick = 0, longestStall = 0;
    int stallsOver16 = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = pulse.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        stallsOver16 += now - lastTick > 16;
        lastTick = now;
    });

    // Baseline: the same pulse for 3 s with nothing queued (the machine's own delays).
    pulse.start();
    ticker.start();
    waitFor([] { return false; }, 3000);
    ticker.stop();
    const qint64 idleStall = longestStall;
    const int idleStalls = stallsOver16;
    longestStall = 0;
    stallsOver16 = 0;
    lastTick = 0;

    window->findChild<QLineEdit*>("lineEditCurrent")->setText("1500");
    const char* const mainButtons[] = {"btnAddressModeWrite",
                                       "btnAddressModeRead",
                                       "btnDALIPowerWrite",
                                       "btnDALIPowerRead",
                                       "btnOTPWrite",
                                       "btnOTPRead",
                                       "btnCurrentPrgrammingWrite",
                                       "btnCurrentPrgrammingRead",
                                       "btnDimming"};
    QElapsedTimer total;
    pulse.start();
    ticker.start();
    total.start();
    // Both buttons of a group are off while one of them runs: press each
    // group's second button as soon as it answers again, like a user would.
    QList<QPushButton*> pending;
    for (const char* b : mainButtons)
        pending << window->findChild<QPushButton*>(b);
    pending << addon.findChild<QPushButton*>("btnReadCLO")
            << addon.findChild<QPushButton*>("btnReadSTD");
    while (!pending.isEmpty()) {
        for (int i = 0; i < pending.size();) {
            if (pending[i]->isEnabled()) {
                pending[i]->click();
                pending.removeAt(i);
            } else {
                ++i;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const bool done = waitFor(
        [&] {
            for (const char* b : mainButtons)
                if (!window->findChild<QPushButton*>(b)->isEnabled())
                    return false;
            return addon.findChild<QPushButton*>("btnReadCLO")->text() == QLatin1String("Read") &&
                   addon.findChild<QPushButton*>("btnReadSTD")->isEnabled() &&
                   window->currentSerial()->queuedCount() == 0 && !window->currentSerial()->inUse();
        },
        120000);
    const qint64 totalMs = total.elapsed();
    ticker.stop();

    int frames = 0;
    for (const SimFrame& f : sim.frameLog())
        frames += f.kind == SimFrame::Tool;
    const double floorMs = frames * 100.0 + 1000.0; // every frame's pace, and RECALL's second
    std::printf("operations done:        %s\n", done ? "all" : "NOT ALL (timed out)");
    std::printf("tool frames sent:       %d\n", frames);
    std::printf("total time:             %lld ms\n", (long long)totalMs);
    std::printf("sum of the floors:      %.0f ms\n", floorMs);
    std::printf("total / floor:          %.4f (target <= 1.02)\n", totalMs / floorMs);
    std::printf("total / frame pace only: %.4f (the second after RECALL MAX LEVEL overlaps "
                "other operations)\n",
                totalMs / (frames * 100.0));
    std::printf("longest GUI stall:      %lld ms (target <= 16)\n", (long long)longestStall);
    std::printf("stalls over 16 ms:      %d\n", stallsOver16);
    std::printf("idle baseline (3 s):    longest %lld ms, %d over 16 ms\n", (long long)idleStall,
                idleStalls);
    std::printf("lamp green at the end:  %s\n",
                window->findChild<QPushButton*>("btnState")->isEnabled() ? "yes" : "no");
    WorkerThread::waitForAll(5000);
    return done ? 0 : 1;
}
