#pragma once

#include "sim/siminprocess.h"
#include "sim/simpty.h"
#include "support/fakeports.h"
#include "windows/main/mainwindow.h"

#include <QLabel>
#include <QTemporaryDir>

#include <memory>

// A main window connected to a simulated interface tool and driver, with its
// profile in a fresh temporary working directory. The tool is in this
// process, where the protocol's waits pass at once, or (Pace::Real) on a
// pseudo-terminal at the real pace.
struct ConnectedWindow
{
    enum class Pace
    {
        InProcess,
        Real
    };
    explicit ConnectedWindow(
        QVector<std::shared_ptr<SimDriver>> drivers = {std::make_shared<SimDriver>()},
        Pace pace = Pace::InProcess);
    explicit ConnectedWindow(Pace pace);
    ~ConnectedWindow();
    // True once the window shows "Connected".
    bool waitConnected(int timeoutMs = 5000);
    QString status() const { return window->findChild<QLabel*>("labelStatus")->text(); }
    int memory(int bank, int location)
    {
        return tool.withDriver([=](SimDriver& d) { return d.memory(bank, location); });
    }
    void setMemory(int bank, int location, int value)
    {
        tool.withDriver([=](SimDriver& d) {
            d.setMemory(bank, location, value);
            return 0;
        });
    }
    template <typename T> T* get(const char* name) const { return window->findChild<T*>(name); }

    QTemporaryDir dir;
    std::unique_ptr<SimInProcess> local;
    std::unique_ptr<SimPtyServer> pty;
    SimTool tool; // whichever of the two serves the window
    QString portName;
    FakePorts ports;
    std::unique_ptr<MainWindow> window;
};
