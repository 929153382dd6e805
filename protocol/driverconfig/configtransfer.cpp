#include "configtransfer.h"

#include "protocol/driverconfig/configmemory.h"

namespace driverops {

ConfigRead readConfig(SerialLink& port, const Control& control, DaliTarget target)
{
    ConfigRead r;
    r.transfer = readCellsOfOne(port, driverconfig::readCells(), control, target);
    if (r.transfer.ok())
        r.config = driverconfig::configFromMemory(r.transfer.values);
    return r;
}

TransferResult writeConfig(SerialLink& port, const driverconfig::DriverConfig& config,
                           const Control& control, DaliTarget target)
{
    return writeCells(port, driverconfig::documentWrites(config), control, target);
}

VerifyResult verifyConfig(SerialLink& port, const driverconfig::DriverConfig& config,
                          const Control& control, DaliTarget target)
{
    return verifyWrites(port, driverconfig::documentWrites(config), control, target);
}

} // namespace driverops
