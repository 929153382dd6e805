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

int wholeDriverSteps()
{
    return driverconfig::readCells().size() + dalisettings::readAllQueries();
}

ConfigRead readWholeDriver(FrameLink& link, const Control& control, DaliTarget target,
                           AccessMode mode)
{
    const int cells = driverconfig::readCells().size();
    const int total = wholeDriverSteps();
    Control memory = control;
    Control dali = control;
    if (control.progress) {
        memory.progress = [&control, total](int done, int) { control.progress(done, total); };
        dali.progress = [&control, cells, total](int done, int) {
            control.progress(cells + done, total);
        };
    }
    ConfigRead r = readConfig(link, memory, target, mode);
    if (!r.transfer.ok())
        return r;
    const dalisettings::ReadResult d = dalisettings::readAll(link, target, dali);
    r.dali = d.outcome;
    if (d.outcome.ok())
        r.config.dali = d.settings;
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
