#include "configtransfer.h"

#include "protocol/driverconfig/configmemory.h"

namespace driverops {

ConfigRead readConfig(FrameLink& link, const Control& control, DaliTarget target, AccessMode mode)
{
    ConfigRead r;
    r.transfer = readCellsOfOne(mode, link, driverconfig::readCells(), control, target);
    if (r.transfer.ok())
        r.config = driverconfig::configFromMemory(r.transfer.values);
    return r;
}

TransferResult writeConfig(FrameLink& link, const driverconfig::DriverConfig& config,
                           const Control& control, DaliTarget target)
{
    return writeCells(link, driverconfig::documentWrites(config), control, target);
}

VerifyResult verifyConfig(FrameLink& link, const driverconfig::DriverConfig& config,
                          const Control& control, DaliTarget target)
{
    return verifyWrites(link, driverconfig::documentWrites(config), control, target);
}

VerifyResult compareConfig(AccessMode mode, FrameLink& link,
                           const driverconfig::DriverConfig& config, const Control& control,
                           DaliTarget target)
{
    const QVector<MemoryWrite> writes = driverconfig::documentWrites(config);
    VerifyResult v;
    if (!oneDriverAnswers(link, readBackOf(writes).cells, target, v.transfer))
        return v;
    return verifyWrites(mode, link, writes, control, target);
}

} // namespace driverops
