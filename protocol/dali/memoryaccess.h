#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/link/framelink.h"

#include <QByteArray>

// Status codes that a memory-location worker leaves in ACKBuffer[0].
namespace memstatus {
constexpr int kSuccess = 1;
constexpr int kNoReply = 5;    // no or failing reply, or a write that was not echoed
constexpr int kPortError = 10; // port not open, port failure, or a frame byte outside 0..255
QByteArray failure(int code);  // the five-element buffer code, 0, 0, 0, 0
} // namespace memstatus

namespace driverops {
// One tool-frame exchange: discard what has arrived, write the frame, wait one
// frame pace, take what has arrived by then.
enum class Exchange
{
    Reply,
    NoReply,
    PortFailure
};
Exchange exchangeToolFrame(FrameLink& link, int address, int data, int mode, QByteArray& reply);
} // namespace driverops

// The memory-location sequences, on a link (the memory-location workers, the
// command line, the whole-driver transfers). Each holds the link for its
// whole sequence and never throws: every outcome is a status code (memstatus)
// and the reply.
namespace driverops {

struct MemoryResult
{
    // What a worker leaves in ACKBuffer: the tool reply to the last frame on
    // success, else the five-element failure buffer.
    QByteArray buffer;
    // A reply came but no clean answer in it: a failing tool status, or a
    // write not echoed as sent. This is what the answers of several drivers
    // at once look like (a silent driver gives no reply at all).
    bool unclean = false;

    int status() const { return buffer.isEmpty() ? 0 : quint8(buffer.at(0)); }
    bool ok() const { return status() == 1; }
    // The driver's answer byte, or -1 when there is none.
    int value() const { return buffer.size() > 1 ? quint8(buffer.at(1)) : -1; }
};

// Reads one location: DTR1 := bank, DTR0 := location, READ MEMORY LOCATION
// to the target. The last reply is passed on unexamined, except that a
// success without an answer byte counts as no reply.
MemoryResult readLocation(FrameLink& link, int bank, int location, DaliTarget target = {});

// Writes one location: unlocks the bank (0x55 to location 2), then writes the
// value and checks that the driver echoes it. ENABLE WRITE MEMORY goes to the
// target; an addressed write ends with QUERY STATUS to the same driver, which
// clears its write enable.
MemoryResult writeLocation(FrameLink& link, int bank, int location, int value,
                           DaliTarget target = {});

// One exchange with the strict reply test of the write sequence: status 1 when
// a reply with status byte 1 came back, else 5 (no or failing reply) or 10
// (port failure, frame byte out of range). The reply is left in `reply`.
int strictExchange(FrameLink& link, int address, int data, int mode, QByteArray& reply);

} // namespace driverops
