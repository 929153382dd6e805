/*
 * Translates a driver configuration to or from a list of memory cells and leaves the port
 * exchange, cancellation and stop at the first failure to the generic cell operations.
 */
#include "configtransfer.h"

#include "driverconfig/configmemory.h"

namespace driverops {

ConfigRead readConfig(SerialLink& port, const Control& control)
{
    ConfigRead r;
    r.transfer = readCells(port, driverconfig::readCells(), control);
    // An incomplete read is not decoded: r.config then keeps its initial state and r.transfer
    // holds the reason.
    if (r.transfer.ok())
        r.config = driverconfig::configFromMemory(r.transfer.values);
    return r;
}

TransferResult writeConfig(SerialLink& port, const driverconfig::DriverConfig& config,
                           const Control& control)
{
    return writeCells(port, driverconfig::documentWrites(config), control);
}

VerifyResult verifyConfig(SerialLink& port, const driverconfig::DriverConfig& config,
                          const Control& control)
{
    return verifyWrites(port, driverconfig::documentWrites(config), control);
}

} // namespace driverops
