#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/framelink.h"

#include <QString>
#include <QVector>

#include <functional>

// Synchronous driver operations for a thread that may block on the port (a
// worker thread, the command line). Each memory location is one sequence that
// holds the port; between locations the caller hears of the progress and may
// cancel.
namespace driverops {

struct MemoryResult;

// Probe: QUERY STATUS to broadcast, then up to 0.5 s for a reply whose first
// byte is 1.
enum class ProbeResult
{
    Tool,
    Silent,
    OtherDevice,
    NotSent,    // the frame could not be sent (the port failed before it)
    PortFailure // the port failed while the reply was awaited
};
ProbeResult probe(FrameLink& link);

// DAPC to the target (level 0..254), as one exchange: the port is held
// until the tool has answered the frame (or its pace is over), so the frame
// is on the wire before anyone may close the port. To a short address or a
// group, QUERY CONTROL GEAR PRESENT goes there first (a group's answers may
// collide: any answer says someone is there).
enum class DimResult
{
    Sent,
    ToolSilent, // the tool did not answer the frame
    NoDriver,   // nobody answers at the short address, or in the group
    PortFailure
};
DimResult dimLevel(FrameLink& link, int level, DaliTarget target = {});
// GO TO SCENE s (0..15) to the target, the same way.
DimResult goToScene(FrameLink& link, int scene, DaliTarget target = {});

// Who answers QUERY CONTROL GEAR PRESENT at the target (broadcast: every
// driver on the bus). Several answers at once collide: the tool reports a
// failing status, or hands over a garbled byte with a good one.
enum class Presence
{
    Nobody,
    One,
    Several,
    PortFailure
};
Presence queryPresence(FrameLink& link, DaliTarget target = {});

// A location that failed on a broadcast with an unclean reply (see
// MemoryResult::unclean): did several drivers answer at once? One QUERY
// CONTROL GEAR PRESENT tells. False without a frame for an addressed
// target, a success, or a failure that was silence or a port failure.
bool severalDriversAnswered(FrameLink& link, const MemoryResult& failed, DaliTarget target);

// RECALL MAX LEVEL to the target, then the one-second wait before currents
// are written; false when the frame could not be sent.
bool recallMaxLevel(FrameLink& link, DaliTarget target = {});

// How many more times the command line and the windows' whole-driver
// transfers try a location whose sequence failed, and the most they may be
// told to.
constexpr int kDefaultRetries = 2;
constexpr int kMaxRetries = 5;

// Progress, cancellation and retries between locations.
struct Control
{
    std::function<void(int done, int total)> progress; // after each location
    std::function<bool()> cancelled;                   // asked before each location
    // How many more times a location is tried whose sequence got no reply, a
    // failing status or a wrong echo (0: the first failure ends the transfer).
    // A port failure, a cancel and several drivers answering a broadcast at
    // once are never tried again.
    int retries = 0;
};

struct TransferResult
{
    enum Outcome
    {
        Done,
        Failed,
        Cancelled
    };
    Outcome outcome = Done;
    int status = 1;            // memory status code of the failed location
    MemoryCell failedCell;     // where it failed, or the next location when cancelled
    bool recallFailed = false; // the failure was RECALL MAX LEVEL, not a location
    // A broadcast on a bus of several drivers: their answers collided (a
    // broadcast read stops before its first location; a failed broadcast
    // write found it out afterwards). noDriver: nobody answered at all.
    bool severalDrivers = false;
    bool noDriver = false;
    // A burst read found that the driver does not move DTR0 on by itself
    // (or could not tell) and read location by location from there.
    bool dtr0Stays = false;
    // Where the burst first found DTR0 staying (dtr0Stays): the first cell of
    // the run it checked.
    MemoryCell dtr0StaysAt;
    int done = 0;        // locations done
    MemoryValues values; // values read (reads)
    int retries = 0;     // locations tried again, all told
    int attempts = 0;    // failed: times the failed location was tried

    bool ok() const { return outcome == Done; }
};

// Reads the cells of the target in order; a failure that is not tried again
// (Control::retries) ends the read.
TransferResult readCells(FrameLink& link, const QVector<MemoryCell>& cells,
                         const Control& control = {}, DaliTarget target = {});

// readCells for a reading of one driver: a broadcast first asks every
// driver whether it is there, and anything but one clean answer (nobody, or
// several drivers at once, whose answers would be taken for values: a real
// tool may hand over a garbled byte with a good status) stops it before any
// location, with noDriver or severalDrivers set.
TransferResult readCellsOfOne(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control = {}, DaliTarget target = {});
// The check readCellsOfOne makes before its first location: true to go on,
// else `stopped` holds the failed result.
bool oneDriverAnswers(FrameLink& link, const QVector<MemoryCell>& cells, DaliTarget target,
                      TransferResult& stopped);

// Writes to the target in order, with RECALL MAX LEVEL and its wait where a
// write asks for it; a failure that is not tried again ends the write (a
// retry is the location's whole sequence). A broadcast write
// that the driver refused asks afterwards whether several drivers answer
// (severalDrivers).
TransferResult writeCells(FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control = {}, DaliTarget target = {});

// A written value that did not read back.
struct Difference
{
    MemoryCell cell;
    int written = 0;
    int readBack = 0;
};

// Reads every written cell back (the last write of a cell counts) and lists
// the differences.
struct VerifyResult
{
    TransferResult transfer;
    QVector<Difference> differences;
};
VerifyResult verifyWrites(FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control = {}, DaliTarget target = {});

// What a verification reads: every written cell once, in the order of its
// first write, and the value its last write left.
struct ReadBack
{
    QVector<MemoryCell> cells;
    MemoryValues expected;
};
ReadBack readBackOf(const QVector<MemoryWrite>& writes);

// Text of a memory status code, for people.
QString statusText(int status);

} // namespace driverops
