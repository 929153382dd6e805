/*
 * Sends single frames and collects their replies, and runs the read and write series for one
 * memory location on worker threads. Each worker takes the port for its whole series, sends the
 * frames through exchangeToolFrame and stops at the first one that fails. The outcome is left in
 * ACKBuffer, either the last reply or a failure code in the same status-first form. The completion
 * signal follows on every path, after the port has been freed, so the receiver must look at
 * ACKBuffer to tell success from failure.
 */
#include "memorylocation.h"

#include "timing.h"
#include "toolframes.h"

QByteArray memstatus::failure(int code)
{
    // The code takes the place of a reply's status byte and the other four bytes stay zero, so
    // readers of the buffer need no separate error path.
    QByteArray b(5, '\0');
    b[0] = char(code);
    return b;
}

Exchange exchangeToolFrame(SerialLink& port, int address, int data, int mode, QByteArray& reply)
{
    // Cleared before anything can fail, so the reply of an earlier step is never mistaken for this
    // one's.
    reply.clear();
    const auto frame = toolframe::make(address, data, mode);
    if (!frame)
        return Exchange::PortFailure; // cannot be sent; nothing reaches the port
    // Discarding first drops a late answer to the previous frame, which would otherwise count as
    // the answer to this one.
    if (!port.discard() || !port.write(*frame))
        return Exchange::PortFailure;
    // The reply gets this fixed time and is then fetched once. The wait also keeps successive
    // frames apart.
    timing::sleep(timing::kFramePaceMs);
    if (!port.takeAvailable(reply))
        return Exchange::PortFailure;
    // The length is not checked, but Exchange::Reply guarantees at least one byte, and callers
    // rely on that when they look at the first.
    return reply.isEmpty() ? Exchange::NoReply : Exchange::Reply;
}

// The worker keeps a share in the port object, so that object outlives a replacement elsewhere
// while the worker exists.
MemoryLocationWorker::MemoryLocationWorker(SerialPtr port, int bank, int location,
                                           QObject* parent)
    : WorkerThread(parent), MemIndex(bank), MemLocation(location), CurrentSerial(std::move(port))
{
}

SerialLink::Sequence MemoryLocationWorker::holdOpenPort()
{
    SerialLink::Sequence seq;
    if (CurrentSerial)
        seq = CurrentSerial->lockSequence();
    if (!CurrentSerial || !CurrentSerial->isOpen()) {
        // Giving the lock back here makes the returned Sequence empty, so the callers' single test
        // covers both a missing and a closed port. The failure is already in ACKBuffer by then.
        seq.release();
        ACKBuffer = memstatus::failure(memstatus::kPortError);
    }
    return seq;
}

ThreadReadMemoryLocation::ThreadReadMemoryLocation(SerialPtr port, int bank, int location,
                                                   QObject* parent)
    : MemoryLocationWorker(std::move(port), bank, location, parent)
{
}

ThreadReadMemoryLocation::~ThreadReadMemoryLocation()
{
    waitForRunEnd();
}

void ThreadReadMemoryLocation::run()
{
    using namespace toolframe;
    {
        // The inner block ends the hold before the signal is emitted, so whoever reacts to it
        // finds the port free of this series.
        SerialLink::Sequence seq = holdOpenPort();
        if (seq) {
            struct Step { int a, d, m; };
            const Step steps[] = {{kSetDtr1, MemIndex, 1},
                                  {kSetDtr0, MemLocation, 1},
                                  {kBroadcastCmd, kReadMemoryLocation, 3}};
            QByteArray reply;
            // Empty means no failure so far. The test after the loop depends on it, and would also
            // see the result of an earlier run without this.
            ACKBuffer.clear();
            for (const Step& s : steps) {
                const Exchange r = exchangeToolFrame(*CurrentSerial, s.a, s.d, s.m, reply);
                if (r == Exchange::PortFailure) {
                    ACKBuffer = memstatus::failure(memstatus::kPortError);
                    break;
                }
                if (r == Exchange::NoReply) {
                    ACKBuffer = memstatus::failure(memstatus::kNoReply);
                    break;
                }
            }
            if (ACKBuffer.isEmpty()) {
                // The reply to READ MEMORY LOCATION goes to the caller as received;
                // a success without the answer byte carries no value and counts
                // as a failed read, so no caller reads past its end.
                if (quint8(reply.at(0)) == kStatusOk && reply.size() < 2)
                    ACKBuffer = memstatus::failure(memstatus::kNoReply);
                else
                    ACKBuffer = reply;
            }
        }
    }
    emit ReadState();
}

ThreadWriteMemoryLocation::ThreadWriteMemoryLocation(SerialPtr port, int bank, int location,
                                                     int data, QObject* parent)
    : MemoryLocationWorker(std::move(port), bank, location, parent), MemData(data)
{
}

ThreadWriteMemoryLocation::~ThreadWriteMemoryLocation()
{
    waitForRunEnd();
}

int ThreadWriteMemoryLocation::SerialWrite(int address, int data, int mode)
{
    // The reply goes into a member because run() needs the last one for its echo check after the
    // loop.
    const Exchange r = exchangeToolFrame(*CurrentSerial, address, data, mode, m_lastReply);
    if (r == Exchange::PortFailure) {
        ACKBuffer = memstatus::failure(memstatus::kPortError);
        return 0;
    }
    // Silence is tested first, as the first byte exists only when something was received.
    if (r == Exchange::NoReply || quint8(m_lastReply.at(0)) != toolframe::kStatusOk) {
        ACKBuffer = memstatus::failure(memstatus::kNoReply);
        return 0;
    }
    return 1;
}

void ThreadWriteMemoryLocation::run()
{
    using namespace toolframe;
    {
        SerialLink::Sequence seq = holdOpenPort();
        if (seq) {
            struct Step { int a, d, m; };
            // The first five steps write the unlock value to the lock byte, the last four the data
            // to the target. Both memory writes need the location set and writing enabled directly
            // before them.
            const Step steps[] = {
                {kSetDtr1, MemIndex, 1},           {kSetDtr0, kLockByteLocation, 1},
                {kBroadcastCmd, kEnableWriteMemory, 2}, {kBroadcastCmd, kEnableWriteMemory, 1},
                {kWriteMemory, kUnlockValue, 3},   {kSetDtr0, MemLocation, 1},
                {kBroadcastCmd, kEnableWriteMemory, 2}, {kBroadcastCmd, kEnableWriteMemory, 1},
                {kWriteMemory, MemData, 3}};
            bool ok = true;
            for (const Step& s : steps) {
                if (!SerialWrite(s.a, s.d, s.m)) {
                    ok = false;
                    break;
                }
            }
            if (ok) {
                // The driver must send the written value back in the second byte; a success status
                // without that echo counts as a failed write.
                if (m_lastReply.size() < 2 || quint8(m_lastReply.at(1)) != MemData)
                    ACKBuffer = memstatus::failure(memstatus::kNoReply);
                else
                    ACKBuffer = m_lastReply;
            }
        }
    }
    emit WriteState();
}
