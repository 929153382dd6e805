#pragma once

#include "protocol/link/portdevice.h"
#include "sim/simtool.h"

#include <atomic>

// A port device on a simulated tool in this process. The line's time is the
// tool's: it passes when the host waits (sleep, a read's time-out, a window's
// timer), at once. At the real pace it is a steady clock instead, and the
// waits take their time, as on a serial port.
class SimPortDevice : public PortDevice
{
public:
    explicit SimPortDevice(SimTool tool, bool realPace = false)
        : m_tool(std::move(tool)), m_realPace(realPace)
    {
    }

    bool open(const QString& name, QString& failure) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open.load() && !m_tool.vanished(); }

    bool discard(QByteArray& dropped) override;
    bool write(const QByteArray& bytes) override;
    bool takeAvailable(QByteArray& out) override;
    bool read(int maxBytes, int timeoutMs, QByteArray& out) override;

    qint64 now() const override;
    void sleep(int ms) override;
    int timerMs(int ms) override;

private:
    SimTool m_tool;
    bool m_realPace;
    std::atomic<bool> m_open{false};
    QByteArray m_unread; // received, not yet read (a read takes at most its count)
};
