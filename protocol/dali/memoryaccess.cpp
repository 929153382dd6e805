#include "protocol/dali/memoryaccess.h"

#include "protocol/dali/toolframes.h"
#include "protocol/link/timing.h"

QByteArray memstatus::failure(int code)
{
    QByteArray b(5, '\0');
    b[0] = char(code);
    return b;
}

driverops::Exchange driverops::exchangeToolFrame(FrameLink& link, int address, int data, int mode,
                                                 QByteArray& reply)
{
    reply.clear();
    const auto frame = toolframe::make(address, data, mode);
    if (!frame)
        return Exchange::PortFailure; // cannot be sent; nothing reaches the port
    const Reply r = link.exchange(*frame, ReplyWait::pace(timing::kFramePaceMs));
    if (r.portFailed)
        return Exchange::PortFailure;
    reply = r.bytes;
    return reply.isEmpty() ? Exchange::NoReply : Exchange::Reply;
}

namespace driverops {

namespace {
struct Step
{
    int address, data, mode;
};

} // namespace

int strictExchange(FrameLink& link, int address, int data, int mode, QByteArray& reply)
{
    const Exchange r = exchangeToolFrame(link, address, data, mode, reply);
    if (r == Exchange::PortFailure)
        return memstatus::kPortError;
    if (r == Exchange::NoReply || quint8(reply.at(0)) != toolframe::kStatusOk)
        return memstatus::kNoReply;
    return memstatus::kSuccess;
}

MemoryResult readLocation(FrameLink& link, int bank, int location, DaliTarget target)
{
    using namespace toolframe;
    const FrameLink::Hold hold = link.hold();
    if (!hold || !link.isOpen())
        return {memstatus::failure(memstatus::kPortError)};
    const Step steps[] = {{kSetDtr1, bank, 1},
                          {kSetDtr0, location, 1},
                          {target.commandByte(), kReadMemoryLocation, 3}};
    QByteArray reply;
    for (const Step& s : steps) {
        const Exchange r = exchangeToolFrame(link, s.address, s.data, s.mode, reply);
        if (r == Exchange::PortFailure)
            return {memstatus::failure(memstatus::kPortError)};
        if (r == Exchange::NoReply)
            return {memstatus::failure(memstatus::kNoReply)};
    }
    // A success without the answer byte carries no value and counts as a
    // failed read, so no caller reads past its end.
    if (quint8(reply.at(0)) == kStatusOk && reply.size() < 2)
        return {memstatus::failure(memstatus::kNoReply)};
    MemoryResult result{reply};
    result.unclean = quint8(reply.at(0)) != kStatusOk;
    return result;
}

namespace {

// The write sequence itself, on a port already held.
MemoryResult writeSteps(FrameLink& link, int bank, int location, int value, DaliTarget target)
{
    using namespace toolframe;
    const int enable = target.commandByte();
    const Step steps[] = {{kSetDtr1, bank, 1},
                          {kSetDtr0, kLockByteLocation, 1},
                          {enable, kEnableWriteMemory, 2},
                          {enable, kEnableWriteMemory, 1},
                          {kWriteMemory, kUnlockValue, 3},
                          {kSetDtr0, location, 1},
                          {enable, kEnableWriteMemory, 2},
                          {enable, kEnableWriteMemory, 1},
                          {kWriteMemory, value, 3}};
    QByteArray reply;
    for (const Step& s : steps) {
        const int status = strictExchange(link, s.address, s.data, s.mode, reply);
        if (status != memstatus::kSuccess) {
            MemoryResult failed{memstatus::failure(status)};
            failed.unclean = status == memstatus::kNoReply && !reply.isEmpty();
            return failed;
        }
    }
    if (reply.size() < 2 || quint8(reply.at(1)) != value) {
        MemoryResult failed{memstatus::failure(memstatus::kNoReply)};
        failed.unclean = reply.size() >= 2; // an echo, but not of the value
        return failed;
    }
    return {reply};
}

} // namespace

MemoryResult writeLocation(FrameLink& link, int bank, int location, int value, DaliTarget target)
{
    const FrameLink::Hold hold = link.hold();
    if (!hold || !link.isOpen())
        return {memstatus::failure(memstatus::kPortError)};
    MemoryResult result = writeSteps(link, bank, location, value, target);
    if (target.isBroadcast() || result.status() == memstatus::kPortError)
        return result;
    // ENABLE WRITE MEMORY leaves the addressed driver write-enabled until some
    // other command reaches it. WRITE MEMORY LOCATION is a special command that
    // every driver on the bus hears, so the next write to another address
    // would also land in this driver. QUERY STATUS to the same address clears
    // the write enable and changes nothing; it goes out after a failed write
    // too, which may have left the driver enabled. Its answer is not needed:
    // only a port failure counts.
    QByteArray reply;
    if (exchangeToolFrame(link, target.commandByte(), toolframe::kQueryStatus, 1, reply) ==
        Exchange::PortFailure)
        return {memstatus::failure(memstatus::kPortError)};
    return result;
}

} // namespace driverops
