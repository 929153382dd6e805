#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memorycell.h"
#include "protocol/link/framelink.h"

#include <QVector>

// Memory bursts. Once a bank is selected (and, for writing, unlocked and
// write-enabled), a driver that follows IEC 62386-102 moves DTR0 on by one
// with each WRITE MEMORY LOCATION and READ MEMORY LOCATION, and keeps writing
// enabled across DTR0, DTR1 and further memory writes. A run of consecutive
// locations then takes one frame per location instead of a whole sequence.
//
// Per bank, a burst write sends DTR1 := bank, DTR0 := 2, the ENABLE WRITE
// MEMORY pair to the target, WRITE MEMORY LOCATION 0x55 (the unlock); then per
// run of consecutive locations DTR0 := its first location and one WRITE
// MEMORY LOCATION per location. Every reply is held to the strict test of the
// per-location write and every answer must echo its value. A bank whose
// writes ask for RECALL MAX LEVEL (the output currents) starts with it, and
// its first location is written no earlier than one second after it. An
// addressed burst ends each bank with QUERY STATUS to its driver, which
// clears the write enable.
//
// A burst read sends per bank DTR1 := bank, per run DTR0 := its first
// location and one READ MEMORY LOCATION per location.
//
// Both check the driver once: after their first run of two or more
// locations they ask QUERY CONTENT DTR0. A driver that has not moved DTR0 on
// by the run's length (an older kind), or does not answer, gets DTR0 before
// every location from there on (TransferResult::dtr0Stays tells): a read
// reads the run again so, a write writes the whole run again (its writes all
// landed on its first location), so the values are right either way. The
// query keeps memory writes enabled (IEC 62386-102); on a driver that ends
// them there, the next write goes unanswered, and it is written again after
// the ENABLE WRITE MEMORY pair, once, without counting as a retry.
//
// Retries (Control::retries, LocationRetry): a location that fails is tried
// again from a known state, a write from its bank selected and unlocked
// anew, a read from DTR1 and DTR0 sent anew, then with DTR0 set to it; the
// burst goes on from there.
//
// A burst holds the link for one bank at a time, so other operations may take
// turns between banks but never inside one, where DTR0 must not move. Control
// is asked before each location; progress counts locations, in burst order
// (a run written again counts again).
namespace driverops {

// How a transfer of many locations goes: one whole sequence per location
// (the default everywhere), or bursts.
enum class AccessMode
{
    PerLocation,
    Burst
};

// The order a burst takes: banks in the order of their first cell, locations
// ascending within a bank, each cell once.
QVector<MemoryCell> burstOrder(const QVector<MemoryCell>& cells);
// The same for writes: a cell written twice keeps its last value; a bank
// holding a write with recallMaxLevelFirst has the flag on its first write.
QVector<MemoryWrite> burstOrder(const QVector<MemoryWrite>& writes);

// Writes in burst order (burstOrder(writes)); a failure that is not tried
// again ends the write, and a broadcast the driver refused asks afterwards
// whether several drivers answer (as writeCells). failedCell and done follow
// the burst order.
TransferResult burstWriteCells(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control = {}, DaliTarget target = {});

// burstWriteCells to every driver of a bus at once (broadcast), where the
// answers of several drivers collide: a WRITE MEMORY LOCATION counts as sent
// when the tool replies at all, whatever the reply; only a tool that stays
// silent, a port failure or a stop ends it. No location is tried again and
// DTR0 is not asked (collided answers tell nothing): what each driver holds
// is read back from each (see writetoall.h).
TransferResult burstWriteToAll(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control = {});

// Reads the cells in burst order; a failure that is not tried again ends the
// read.
TransferResult burstReadCells(FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control = {}, DaliTarget target = {});

// burstReadCells after the presence check of readCellsOfOne.
TransferResult burstReadCellsOfOne(FrameLink& link, const QVector<MemoryCell>& cells,
                                   const Control& control = {}, DaliTarget target = {});

// Reads the written cells back with a burst read. A cell that reads back
// different is read again with the per-location sequence (readLocation), and
// only that reading counts: a driver that does not step on reading is never
// reported as wrongly programmed. Differences in the order of the writes.
VerifyResult burstVerifyWrites(FrameLink& link, const QVector<MemoryWrite>& writes,
                               const Control& control = {}, DaliTarget target = {});

// The per-location operation or its burst, by mode.
TransferResult readCellsOfOne(AccessMode mode, FrameLink& link, const QVector<MemoryCell>& cells,
                              const Control& control = {}, DaliTarget target = {});
TransferResult writeCells(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control = {}, DaliTarget target = {});
VerifyResult verifyWrites(AccessMode mode, FrameLink& link, const QVector<MemoryWrite>& writes,
                          const Control& control = {}, DaliTarget target = {});

// The writes in the order the mode sends them (for telling what a stopped
// write left behind).
QVector<MemoryWrite> sendingOrder(AccessMode mode, const QVector<MemoryWrite>& writes);

} // namespace driverops
