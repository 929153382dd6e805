/*
 * Reads or writes one memory location on the calling thread, as a fixed series of frames under a
 * single hold of the port. The frames build on each other: bank and location are set first, and
 * the command that follows acts on them. Every path ends in a MemoryResult, made either from the
 * last reply or from a failure buffer. Reading asks only that each frame is answered, while
 * writing goes through strictExchange and needs a success status for each frame.
 */
#include "memoryaccess.h"

#include "memorylocation.h"
#include "toolframes.h"

#include <QThread>

namespace {
struct Step
{
    int address, data, mode;
};

// A worker whose window went away is asked to stop: it sends no further
// frame, and the sequence ends as if the port had failed.
bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}
} // namespace

int strictExchange(SerialLink& port, int address, int data, int mode, QByteArray& reply)
{
    const Exchange r = exchangeToolFrame(port, address, data, mode, reply);
    // The order of the tests matters: reply may be empty after the first two outcomes, and only a
    // real reply has a first byte to look at.
    if (r == Exchange::PortFailure)
        return memstatus::kPortError;
    if (r == Exchange::NoReply || quint8(reply.at(0)) != toolframe::kStatusOk)
        return memstatus::kNoReply;
    return memstatus::kSuccess;
}

MemoryResult readLocation(SerialLink& port, int bank, int location)
{
    using namespace toolframe;
    SerialLink::Sequence seq = port.lockSequence();
    // Asked after the lock is taken, since the port may have been closed during the wait for it.
    if (!seq || !port.isOpen())
        return {memstatus::failure(memstatus::kPortError)};
    const Step steps[] = {
        {kSetDtr1, bank, 1}, {kSetDtr0, location, 1}, {kBroadcastCmd, kReadMemoryLocation, 3}};
    QByteArray reply;
    for (const Step& s : steps) {
        if (stopRequested())
            return {memstatus::failure(memstatus::kPortError)};
        const Exchange r = exchangeToolFrame(port, s.address, s.data, s.mode, reply);
        if (r == Exchange::PortFailure)
            return {memstatus::failure(memstatus::kPortError)};
        if (r == Exchange::NoReply)
            return {memstatus::failure(memstatus::kNoReply)};
    }
    // A success without the answer byte carries no value and counts as a
    // failed read, so no caller reads past its end.
    if (quint8(reply.at(0)) == kStatusOk && reply.size() < 2)
        return {memstatus::failure(memstatus::kNoReply)};
    // Each exchange clears the buffer first, so this is the reply to the last frame alone. One
    // with a status other than success is passed on as received.
    return {reply};
}

MemoryResult writeLocation(SerialLink& port, int bank, int location, int value)
{
    using namespace toolframe;
    SerialLink::Sequence seq = port.lockSequence();
    if (!seq || !port.isOpen())
        return {memstatus::failure(memstatus::kPortError)};
    // The lock byte is written first, in the same bank, and only then is the target location set.
    // Setting that location replaces the lock byte's, and the write is enabled anew before each of
    // the two memory writes.
    const Step steps[] = {{kSetDtr1, bank, 1},
                          {kSetDtr0, kLockByteLocation, 1},
                          {kBroadcastCmd, kEnableWriteMemory, 2},
                          {kBroadcastCmd, kEnableWriteMemory, 1},
                          {kWriteMemory, kUnlockValue, 3},
                          {kSetDtr0, location, 1},
                          {kBroadcastCmd, kEnableWriteMemory, 2},
                          {kBroadcastCmd, kEnableWriteMemory, 1},
                          {kWriteMemory, value, 3}};
    QByteArray reply;
    for (const Step& s : steps) {
        if (stopRequested())
            return {memstatus::failure(memstatus::kPortError)};
        const int status = strictExchange(port, s.address, s.data, s.mode, reply);
        if (status != memstatus::kSuccess)
            return {memstatus::failure(status)};
    }
    // The second byte must echo the value: writing 200 succeeds only if 200 comes back. A value
    // outside 0..255 can never match a single byte.
    if (reply.size() < 2 || quint8(reply.at(1)) != value)
        return {memstatus::failure(memstatus::kNoReply)};
    return {reply};
}
