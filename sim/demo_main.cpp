// The tool's windows on a simulated interface tool and driver. The simulated
// tool is served on a pseudo-terminal and offered as one more serial port, so
// the real serial code talks to it.
#include "main/mainwindow.h"
#include "sim/simpty.h"

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    // --close-when-connected: close the main window once it is Connected
    // (used to check a whole start-up and shut-down from outside).
    bool closeWhenConnected = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--close-when-connected") == 0)
            closeWhenConnected = true;

    SimPtyServer sim;
    if (!sim.start()) {
        std::fprintf(stderr, "novira-tool-demo: could not create a pseudo-terminal for the "
                             "simulated interface tool\n");
        return 1;
    }
    const QString simPort = sim.portName();
    std::printf("Simulated interface tool on %s\n", qPrintable(simPort));
    std::fflush(stdout);

    MainWindow window([simPort] { return systemPortNames() << simPort; });
    window.show();

    if (closeWhenConnected) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window] {
            if (window.currentSerial() && window.currentSerial()->isOpen())
                window.close();
        });
        poll->start(20);
    }
    app.exec();
    sim.stop();
    return 0;
}
