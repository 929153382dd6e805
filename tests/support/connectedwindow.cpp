/*
 * Starts a simulated tool, lists its port and shows a main window that finds it there; teardown
 * runs the other way round.
 */
#include "connectedwindow.h"

#include <QDir>
#include <QtTest>

ConnectedWindow::ConnectedWindow()
    : ConnectedWindow(QVector<std::shared_ptr<SimDriver>>{std::make_shared<SimDriver>()})
{
}

ConnectedWindow::ConnectedWindow(QVector<std::shared_ptr<SimDriver>> drivers)
    : tool(std::move(drivers))
{
    QDir::setCurrent(dir.path());
    tool.start();
    ports.set({tool.portName()});
    window = std::make_unique<MainWindow>(ports.lister());
    window->show();
}

ConnectedWindow::~ConnectedWindow()
{
    // The window goes first, so that nothing of it uses the port while the tool stops.
    window.reset();
    tool.stop();
}

bool ConnectedWindow::waitConnected(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (status() == QLatin1String("Connected"))
            return true;
        QTest::qWait(10);
    }
    return false;
}
