#include "connectedwindow.h"

#include <QDir>
#include <QtTest>

ConnectedWindow::ConnectedWindow(Pace pace)
    : ConnectedWindow(QVector<std::shared_ptr<SimDriver>>{std::make_shared<SimDriver>()}, pace)
{
}

ConnectedWindow::ConnectedWindow(QVector<std::shared_ptr<SimDriver>> drivers, Pace pace)
    : local(pace == Pace::InProcess ? std::make_unique<SimInProcess>(drivers) : nullptr),
      pty(pace == Pace::Real ? std::make_unique<SimPtyServer>(drivers) : nullptr),
      tool(local ? static_cast<SimTool&>(*local) : static_cast<SimTool&>(*pty))
{
    QDir::setCurrent(dir.path());
    if (local) {
        local->start();
        portName = local->portName();
    } else {
        pty->start();
        portName = pty->portName();
    }
    ports.set({portName});
    window = std::make_unique<MainWindow>(ports.lister());
    window->show();
}

ConnectedWindow::~ConnectedWindow()
{
    window.reset();
    if (pty)
        pty->stop();
    if (local)
        local->stop();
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
