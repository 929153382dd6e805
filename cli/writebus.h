#pragma once

#include "command.h"

#include "protocol/dali/memoryburst.h"
#include "protocol/dali/memorycell.h"
#include "protocol/dali/standardsettings.h"

#include <QVector>

#include <optional>
#include <vector>

namespace cli {

// write --address all on one bus: the document into every driver the scan
// heard alone at its address (driverops::programBus: the family check,
// every driver at once, each read back and written again by address where
// it does not hold the document), each driver's outcome in its report; the
// phases (frames, time) and what was refused on the bus's line. `control`:
// progress, Ctrl-C and --retries of the reads and writes by address.
void writeBus(SerialLink& port, UnitOutput& out, const driverops::Control& control,
              const BusDrivers& bus, UnitReport& busReport, std::vector<UnitReport>& drivers,
              const QVector<MemoryWrite>& writes,
              const std::optional<dalisettings::StandardSettings>& dali,
              driverops::AccessMode mode);

} // namespace cli
