#pragma once

#include "fakeports.h"
#include "windows/main/mainwindow.h"
#include "sim/simpty.h"

#include <QLabel>
#include <QTemporaryDir>

#include <memory>

// A main window connected to a simulated interface tool and driver, with its
// profile in a fresh temporary working directory.
struct ConnectedWindow
{
    ConnectedWindow();
    // The same with a bus of several drivers behind the tool.
    explicit ConnectedWindow(QVector<std::shared_ptr<SimDriver>> drivers);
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
    SimPtyServer tool;
    FakePorts ports;
    std::unique_ptr<MainWindow> window;
};
