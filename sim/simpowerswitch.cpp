#include "sim/simpowerswitch.h"

#include "sim/simbootloader.h"

namespace {
constexpr quint8 kStart = 0xFA, kWriteInfo = 0x05, kEnter = 0x07;
constexpr quint8 kLastBootloaderItem = 0x24; // the version byte of a bootloader image
// Bootloader frames closer together than this: an update is knocking.
constexpr qint64 kKnockingMs = 1000;

bool isBootloaderCommand(const SimFrame& f, quint8 command)
{
    return f.kind == SimFrame::Bootloader && f.bytes.size() >= 4 && quint8(f.bytes[0]) == kStart &&
           quint8(f.bytes[2]) == command;
}
} // namespace

SimPowerSwitch::SimPowerSwitch(SimTool tool, int offMs, bool automatic, std::function<qint64()> now)
    : m_tool(std::move(tool)), m_offMs(offMs), m_automatic(automatic), m_now(std::move(now))
{
}

void SimPowerSwitch::setReporter(std::function<void(const QString&)> report)
{
    QMutexLocker lock(&m_lock);
    m_report = std::move(report);
}

void SimPowerSwitch::cycle(const QString& why)
{
    QMutexLocker lock(&m_lock);
    switchOff(why);
}

void SimPowerSwitch::frameSeen(const SimFrame& frame)
{
    QMutexLocker lock(&m_lock);
    const qint64 now = m_now();
    if (frame.kind != SimFrame::Bootloader) {
        // The DALI side is asked: the power is back, if it is due.
        if (m_onAt >= 0 && now >= m_onAt)
            switchOn();
        return;
    }
    m_lastBootloaderFrameAt = now;
    const bool enter = isBootloaderCommand(frame, kEnter);
    if (m_onAt >= 0) {
        // While the update knocks, the power comes back just before a
        // knock, which the bootloader then takes in its power-up window.
        if (enter && now >= m_onAt) {
            switchOn();
            m_tool.withDriver([&frame](SimDriver& d) {
                if (SimBootloader* bl = d.bootloader())
                    bl->handleFrame(frame.bytes);
                return 0;
            });
        }
        m_afterLastBootloaderItem = false;
        return;
    }
    const bool afterLastItem = m_afterLastBootloaderItem;
    m_afterLastBootloaderItem = isBootloaderCommand(frame, kWriteInfo) && frame.bytes.size() > 3 &&
                                quint8(frame.bytes[3]) == kLastBootloaderItem;
    if (!m_automatic || !enter)
        return;
    if (afterLastItem) {
        switchOff(QStringLiteral("the new bootloader is checked after a power cycle"));
        return;
    }
    // The frame went by the application unanswered: a power-up entry.
    const bool applicationRan = m_tool.withDriver([](SimDriver& d) {
        auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader());
        return bl && bl->mode() == SimFlashBootloader::Mode::Application;
    });
    if (applicationRan)
        switchOff(QStringLiteral("the update waits for the driver to be switched on"));
}

void SimPowerSwitch::poll()
{
    QMutexLocker lock(&m_lock);
    // Nobody knocks (the operator reads a box, or no update runs): the power
    // comes back when due.
    const qint64 now = m_now();
    if (m_onAt >= 0 && now >= m_onAt &&
        (m_lastBootloaderFrameAt < 0 || now - m_lastBootloaderFrameAt >= kKnockingMs))
        switchOn();
}

bool SimPowerSwitch::isOff() const
{
    QMutexLocker lock(&m_lock);
    return m_onAt >= 0;
}

int SimPowerSwitch::cycles() const
{
    QMutexLocker lock(&m_lock);
    return m_cycles;
}

void SimPowerSwitch::switchOff(const QString& why)
{
    if (m_onAt >= 0)
        return; // already off: the power comes back as planned
    setDrivers(false);
    m_onAt = m_now() + m_offMs;
    ++m_cycles;
    if (m_report)
        m_report(QStringLiteral("power off (%1); on again in %2 s").arg(why).arg(m_offMs / 1000.0));
}

void SimPowerSwitch::switchOn()
{
    m_onAt = -1;
    setDrivers(true);
    if (m_report)
        m_report(QStringLiteral("power on"));
}

void SimPowerSwitch::setDrivers(bool on)
{
    for (int i = 0; i < m_tool.driverCount(); ++i) {
        m_tool.withDriverAt(i, [on](SimDriver& d) {
            if (auto* bl = dynamic_cast<SimFlashBootloader*>(d.bootloader()))
                on ? bl->powerCycle() : bl->switchOff();
            return 0;
        });
    }
}
