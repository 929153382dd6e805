#pragma once

#include "protocol/dali/busread.h"
#include "protocol/dali/driveridentity.h"

#include <QVector>

// What the drivers of one bus tell of themselves before a job on all of them
// (a document written into every driver): memory bank 0 from its location 2
// to the hardware version (last memory bank, GTIN, firmware version,
// identification number, hardware version: 19 locations) and QUERY DEVICE
// TYPE, each driver by its short address. The bank is read with
// readCellsOfEach, DTR1 and DTR0 once for a group of drivers; a burst takes a
// bank 0 that reads one value throughout as a driver that keeps DTR0 (no
// real bank 0 holds one value there) and reads it again location by
// location, so no frame goes to QUERY CONTENT DTR0. The identities have
// unitFieldsOnly set.
namespace driverops {

struct UnitIdentity
{
    IdentityRead identity;
    // Whether the driver moves DTR0 on when read, as bank 0 showed (a
    // burst's bank 0 of several values: it does).
    Dtr0Stepping stepping = Dtr0Stepping::Unknown;
};

// The drivers' unit identities, in the order of `addresses`. A driver whose
// bank 0 is silent at its first location has none (NoBank0); one that fails
// later, Failed. Cancelling stops before the next location (Cancelled).
QVector<UnitIdentity> readUnitIdentities(FrameLink& link, const QVector<int>& addresses,
                                         AccessMode mode = AccessMode::PerLocation,
                                         const Control& control = {},
                                         int driversPerHold = kDriversPerHold);

} // namespace driverops
