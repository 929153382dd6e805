#pragma once

#include "sim/simtool.h"

#include <QMutex>
#include <QString>

#include <functional>

// The mains switch of the simulated drivers, for rehearsing every firmware
// update path by hand (the power-up entry, the check of a new bootloader).
//
// cycle() switches every driver of the tool off at once (nothing answers,
// neither the bootloader nor the DALI side) and on again `offMs` later, into
// its bootloader's power-up window. With `automatic` on, frameSeen() does the
// same when the update asks for a power cycle:
//   - a CMDEnterBL that the running application ignores (a power-up entry
//     knocks while the driver still runs its firmware);
//   - the CMDEnterBL right after the last information item of a new
//     bootloader (the check after a power cycle).
// When the power comes back: while an update knocks (bootloader frames less
// than a second apart), just before its next CMDEnterBL, which the first
// driver's bootloader then takes in its power-up window, as a real one
// catches the knocks that come while it starts; a DALI frame finds it on as
// soon as it is due; otherwise poll() switches it on when due.
// The time comes from `now` (real milliseconds for novira-sim, the line's
// time in a test). Safe from any thread.
class SimPowerSwitch
{
public:
    SimPowerSwitch(SimTool tool, int offMs, bool automatic, std::function<qint64()> now);

    // Told of each switching ("off: the update asks for a power cycle", "on").
    void setReporter(std::function<void(const QString&)> report);

    void cycle(const QString& why = QStringLiteral("by hand"));
    void frameSeen(const SimFrame& frame);
    void poll();

    bool isOff() const;
    int cycles() const;

private:
    void switchOff(const QString& why); // m_lock held
    void switchOn();                    // m_lock held
    void setDrivers(bool on);

    SimTool m_tool;
    const int m_offMs;
    const bool m_automatic;
    const std::function<qint64()> m_now;
    std::function<void(const QString&)> m_report;
    mutable QMutex m_lock;
    qint64 m_onAt = -1; // when the power comes back; -1: it is on
    qint64 m_lastBootloaderFrameAt = -1;
    int m_cycles = 0;
    bool m_afterLastBootloaderItem = false;
};
