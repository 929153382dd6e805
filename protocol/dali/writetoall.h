#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/framelink.h"

#include <QVector>

// Writes that every driver of a bus takes at once (broadcast), where the
// answers of several drivers collide and tell nothing: a WRITE MEMORY
// LOCATION counts as sent when the tool replies at all. Location by location
// each write is the one-driver sequence (DTR1, DTR0 := 2, ENABLE WRITE MEMORY
// twice, the unlock, DTR0, ENABLE WRITE MEMORY twice, the value), RECALL MAX
// LEVEL and its second before the first current; in bursts as
// burstWriteToAll. Only a tool that stays silent, a port failure or a stop
// ends it. What each driver holds is to be read back from each by its
// address.
//
// It ends with QUERY STATUS to every driver (mode 1, as the probe), also
// after a failure or a stop: ENABLE WRITE MEMORY left every driver write
// enabled, and WRITE MEMORY LOCATION is a special command that a driver still
// enabled would take from the next write meant for another.
namespace driverops {

TransferResult writeCellsToAll(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control = {});

} // namespace driverops
