#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/framelink.h"

#include <QVector>

// The same memory locations read from several drivers of one bus, sharing
// the selection. DTR1 and DTR0 are special commands that every driver on the
// bus takes, and a READ MEMORY LOCATION to one short address moves the DTR0
// of that driver alone. So, per bank and group of drivers, DTR1 := bank goes
// out once; per run of consecutive locations DTR0 := its first location goes
// out once, and then each driver of the group is read through the run with
// one READ MEMORY LOCATION per location, the others' DTR0 still at the run's
// start. Location by location (AccessMode::PerLocation) every location is a
// run of its own: DTR0 once, then one READ per driver, which needs no DTR0
// that moves.
//
// A burst asks each driver whose stepping is not known QUERY CONTENT DTR0
// after its first run of two or more locations (or, with OneValueRereads,
// takes a run that reads one value throughout as a sign that DTR0 stayed);
// a driver that does not move DTR0 on has that run read again, and the rest
// of its reads done, location by location, with DTR0 := location before
// each READ (and DTR0 := the run's start again for the next driver).
//
// The link is held for one bank of one group of drivers at a time, so other
// operations take turns between them but never where the drivers' DTR0 must
// not move. A bigger group shares more of the selection frames and keeps the
// others waiting longer (a bank of 17 locations of 8 drivers: 14 s at the
// real pace); a job with the port to itself (the command line) takes the
// whole bus as one group. One driver's failure (no answer, a
// failing status) ends its read alone; the others go on. A port failure ends
// every read; cancelling stops every read before its next location.
namespace driverops {

// How a driver's DTR0 behaves on a memory read, as far as known.
enum class Dtr0Stepping
{
    Unknown,
    Moves,
    Stays
};

// How a burst finds a driver that does not move DTR0 on.
enum class StepCheck
{
    QueryDtr0,      // QUERY CONTENT DTR0 after the first run of several locations
    OneValueRereads // a run that reads one value throughout is read again location by location
};

struct DriverRead
{
    DaliTarget target;
    // In: what is known already (a read before); out: what was found.
    Dtr0Stepping stepping = Dtr0Stepping::Unknown;
    TransferResult result; // values read; dtr0Stays when it was found not to move DTR0
};

// Drivers read together while the link is held, by default.
constexpr int kDriversPerHold = 8;

// Reads `cells` (burst order) of every driver in `drivers`. Progress counts
// locations of all drivers together (cells × drivers).
void readCellsOfEach(AccessMode mode, FrameLink& link, const QVector<MemoryCell>& cells,
                     QVector<DriverRead>& drivers, const Control& control = {},
                     StepCheck check = StepCheck::QueryDtr0, int driversPerHold = kDriversPerHold);

} // namespace driverops
