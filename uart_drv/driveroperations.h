#pragma once

#include "memorycell.h"
#include "seriallink.h"

#include <QString>
#include <QVector>

#include <functional>

// Synchronous driver operations for a thread that may block on the port (a
// worker thread, the command line). Each memory location is one sequence that
// holds the port; between locations the caller hears of the progress and may
// cancel.
namespace driverops {

// Probe: QUERY STATUS to broadcast, then up to 0.5 s for a reply whose first
// byte is 1.
enum class ProbeResult
{
    Tool,
    Silent,
    OtherDevice,
    PortFailure
};
ProbeResult probe(SerialLink& port);

// DAPC to broadcast (level 0..254); the reply is not awaited.
bool sendDimLevel(SerialLink& port, int level);

// RECALL MAX LEVEL to broadcast, then the one-second wait before currents are
// written; false when the frame could not be sent.
bool recallMaxLevel(SerialLink& port);

// Progress and cancellation between locations.
struct Control
{
    std::function<void(int done, int total)> progress; // after each location
    std::function<bool()> cancelled;                   // asked before each location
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
    MemoryCell failedCell;     // where it failed
    bool recallFailed = false; // the failure was RECALL MAX LEVEL, not a location
    int done = 0;              // locations done
    MemoryValues values;       // values read (reads)

    bool ok() const { return outcome == Done; }
};

// Reads the cells in order; the first failure ends the read.
TransferResult readCells(SerialLink& port, const QVector<MemoryCell>& cells,
                         const Control& control = {});

// Writes in order, with RECALL MAX LEVEL and its wait where a write asks for
// it; the first failure ends the write.
TransferResult writeCells(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control = {});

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
VerifyResult verifyWrites(SerialLink& port, const QVector<MemoryWrite>& writes,
                          const Control& control = {});

// Text of a memory status code, for people.
QString statusText(int status);

} // namespace driverops
