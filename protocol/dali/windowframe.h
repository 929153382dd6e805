#pragma once

#include "protocol/link/framelink.h"

#include <QByteArray>

namespace driverops {

// A single frame that a window sends on its own (a dimming level, RECALL MAX
// LEVEL): it is one exchange like any other, run in the port's queue.
struct SentFrame
{
    bool ok = false;      // discarded and written; false only when the port failed
    qint64 writtenAt = 0; // the link's time at the moment the frame had been written
};

// Discards what has arrived, writes the frame and then keeps the port for one
// frame pace, so that the tool's reply is taken with it and never taken as
// the next exchange's reply. Runs in the holder's turn.
SentFrame sendWindowFrame(FrameLink& link, const QByteArray& frame);

} // namespace driverops
