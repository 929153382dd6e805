#include "sim/siminprocess.h"

#include "sim/simportdevice.h"

#include <atomic>

namespace {
std::atomic<int> g_next{1};
} // namespace

SimInProcess::~SimInProcess()
{
    stop();
}

bool SimInProcess::start()
{
    // Not "sim:N": that is novira-cli's simulated bus with a driver at N.
    return startAs(QStringLiteral("sim-%1").arg(g_next.fetch_add(1)));
}

bool SimInProcess::startAs(const QString& name)
{
    if (!m_name.isEmpty())
        return true;
    m_name = name;
    const SimTool tool = *this;
    const bool realPace = m_pace == Pace::Real;
    registerPortDevice(
        m_name, [tool, realPace] { return std::make_unique<SimPortDevice>(tool, realPace); });
    return true;
}

void SimInProcess::stop()
{
    if (m_name.isEmpty())
        return;
    unregisterPortDevice(m_name);
    vanish();
    m_name.clear();
}
