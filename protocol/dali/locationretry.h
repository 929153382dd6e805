#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/framelink.h"

#include <QString>

namespace driverops {

// Whether a location whose sequence failed is tried again, for one transfer
// of many locations (Control::retries more tries per location).
//
// Tried again: no reply, a failing tool status, a wrong echo or value. Never:
// a port failure, a transfer the caller cancelled, or a broadcast (or group)
// that several drivers answer at once (their answers collide every time, so
// one QUERY CONTROL GEAR PRESENT is asked before such a frame is tried again).
// Each retry is counted in the result and noted in the link's trace.
class LocationRetry
{
public:
    LocationRetry(FrameLink& link, const Control& control, DaliTarget target, TransferResult& r)
        : m_link(link), m_control(control), m_target(target), m_result(r)
    {
    }

    // `cell` failed with `status` in `operation` ("read", "write"): true when
    // it goes again. False leaves r.attempts set, and r.severalDrivers when
    // the presence query found a collision; `status` becomes a port failure
    // when the query met one.
    bool again(const MemoryCell& cell, int& status, const QString& operation);

    // Whether a false again() had already asked who answers a broadcast.
    bool presenceAsked() const { return m_presenceAsked; }

private:
    FrameLink& m_link;
    const Control& m_control;
    DaliTarget m_target;
    TransferResult& m_result;
    MemoryCell m_cell{-1, -1};
    int m_tries = 0; // of m_cell
    bool m_presenceAsked = false;
};

} // namespace driverops
