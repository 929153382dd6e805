#include "protocol/dali/writetoall.h"

#include "protocol/dali/memoryaccess.h"
#include "protocol/dali/toolframes.h"

namespace driverops {

namespace {

// The one-driver write sequence of one location, broadcast; any reply of
// the tool will do. The memory status: success, no reply, port error.
int writeOne(FrameLink& link, const MemoryWrite& w)
{
    using namespace toolframe;
    const int enable = DaliTarget::broadcast().commandByte();
    const struct
    {
        int address, data, mode;
    } steps[] = {{kSetDtr1, w.cell.bank, 1},      {kSetDtr0, kLockByteLocation, 1},
                 {enable, kEnableWriteMemory, 2}, {enable, kEnableWriteMemory, 1},
                 {kWriteMemory, kUnlockValue, 3}, {kSetDtr0, w.cell.location, 1},
                 {enable, kEnableWriteMemory, 2}, {enable, kEnableWriteMemory, 1},
                 {kWriteMemory, w.value, 3}};
    const FrameLink::Hold hold = link.hold();
    if (!hold || !link.isOpen())
        return memstatus::kPortError;
    for (const auto& s : steps) {
        QByteArray reply;
        switch (exchangeToolFrame(link, s.address, s.data, s.mode, reply)) {
        case Exchange::PortFailure:
            return memstatus::kPortError;
        case Exchange::NoReply:
            return memstatus::kNoReply;
        case Exchange::Reply:
            break;
        }
    }
    return memstatus::kSuccess;
}

TransferResult perLocation(FrameLink& link, const QVector<MemoryWrite>& writes,
                           const Control& control)
{
    TransferResult r;
    for (const MemoryWrite& w : writes) {
        if (control.cancelled && control.cancelled()) {
            r.outcome = TransferResult::Cancelled;
            r.failedCell = w.cell;
            return r;
        }
        if (w.recallMaxLevelFirst && !recallMaxLevel(link)) {
            r.outcome = TransferResult::Failed;
            r.status = memstatus::kPortError;
            r.failedCell = w.cell;
            r.recallFailed = true;
            return r;
        }
        const int status = writeOne(link, w);
        if (status != memstatus::kSuccess) {
            r.outcome = TransferResult::Failed;
            r.status = status;
            r.failedCell = w.cell;
            return r;
        }
        if (control.progress)
            control.progress(++r.done, writes.size());
    }
    return r;
}

} // namespace

TransferResult writeCellsToAll(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control)
{
    TransferResult r = mode == AccessMode::Burst ? burstWriteToAll(link, writes, control)
                                                 : perLocation(link, writes, control);
    if (r.status == memstatus::kPortError && !r.ok())
        return r;
    QByteArray reply;
    if (exchangeToolFrame(link, toolframe::kBroadcastCmd, toolframe::kQueryStatus, 1, reply) ==
        Exchange::PortFailure) {
        if (r.ok() && !writes.isEmpty())
            r.failedCell = sendingOrder(mode, writes).last().cell;
        r.outcome = TransferResult::Failed;
        r.status = memstatus::kPortError;
    }
    return r;
}

} // namespace driverops
