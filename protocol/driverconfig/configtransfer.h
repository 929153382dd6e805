#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/driverconfig.h"

// A whole driver configuration over the port: read, write, verify.
namespace driverops {

struct ConfigRead
{
    TransferResult transfer;
    driverconfig::DriverConfig config; // valid when ok()
    dalisettings::Outcome dali;        // the standard DALI settings' read (readWholeDriver)

    bool ok() const { return transfer.ok() && dali.ok(); }
};

// Reads every setting of the memory banks (readCellsOfOne, or its burst).
ConfigRead readConfig(FrameLink& link, const Control& control = {}, DaliTarget target = {},
                      AccessMode mode = AccessMode::PerLocation);

// Reads the whole document: the memory banks as readConfig does, then the
// standard DALI settings (config.dali). Progress runs over both, the
// locations first and then the queries, out of wholeDriverSteps().
ConfigRead readWholeDriver(FrameLink& link, const Control& control = {}, DaliTarget target = {},
                           AccessMode mode = AccessMode::PerLocation);
int wholeDriverSteps();

// Writes what the (valid) document holds, in the document's write order.
TransferResult writeConfig(FrameLink& link, const driverconfig::DriverConfig& config,
                           const Control& control = {}, DaliTarget target = {});

// Reads back every location that writeConfig writes and compares.
VerifyResult verifyConfig(FrameLink& link, const driverconfig::DriverConfig& config,
                          const Control& control = {}, DaliTarget target = {});

// Compares the driver with the (valid) document and writes nothing: reads
// exactly the locations the document writes (a broadcast first asks whether
// exactly one driver answers, as readCellsOfOne) and lists those whose byte
// differs, as the verification of a write of the document would (a burst
// reads a location that differs again location by location before it
// counts). The values read are in transfer.values.
VerifyResult compareConfig(AccessMode mode, FrameLink& link,
                           const driverconfig::DriverConfig& config, const Control& control = {},
                           DaliTarget target = {});

} // namespace driverops
