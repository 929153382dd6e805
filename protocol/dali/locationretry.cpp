#include "protocol/dali/locationretry.h"

#include "protocol/dali/memoryaccess.h"

namespace driverops {

bool LocationRetry::again(const MemoryCell& cell, int& status, const QString& operation)
{
    if (!(cell == m_cell)) {
        m_cell = cell;
        m_tries = 0;
    }
    ++m_tries;
    m_result.attempts = m_tries;
    m_presenceAsked = false;
    if (status == memstatus::kPortError || m_tries > m_control.retries ||
        (m_control.cancelled && m_control.cancelled()))
        return false;
    // A broadcast (or a group) may reach several drivers.
    if (!m_target.isShortAddress()) {
        m_presenceAsked = true;
        switch (queryPresence(m_link, m_target)) {
        case Presence::PortFailure:
            status = memstatus::kPortError;
            return false;
        case Presence::Several:
            m_result.severalDrivers = true;
            return false;
        case Presence::Nobody:
        case Presence::One:
            break;
        }
    }
    ++m_result.retries;
    m_link.note(QStringLiteral("retry %1 of %2: %3 of bank %4 location %5 (%6)")
                    .arg(m_tries)
                    .arg(m_control.retries)
                    .arg(operation)
                    .arg(cell.bank)
                    .arg(cell.location)
                    .arg(statusText(status)));
    return true;
}

} // namespace driverops
